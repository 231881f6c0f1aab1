#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

#include "config/ConfigImage.h"
#include "crypto/BlockCipher.h"

// The series of "G" requests that fetches a whole configuration, and what each reply does to the
// image. Pure functions: the download engine drives them over a connection, tests call them
// directly.
namespace DownloadPlan {

// The gauge runs to the image size; a full download ends at 3818 because the Header reply
// advances it by 1 instead of its 14 bytes.
constexpr int kGaugeMaximum = ConfigImage::kSize;
constexpr int kMaxUserRecords = 16;
// A download needs this firmware; any other makes the device's sections unreadable for us.
constexpr int kRequiredFirmwareMajor = 1;
constexpr int kRequiredFirmwareMinor = 3;

// Texts shown when a download stops.
inline constexpr const char* kBadCredentialsMessage = "Invalid user name or password";
inline constexpr const char* kNoRightsMessage = "Invalid user rights";
inline constexpr const char* kFirmwareMessage =
    "Cannot get data from an Vtr v1.20.xxx\nVtrTool v1.00.98 is required";

struct Request {
    int section = 0;
    int index = 0;

    friend bool operator==(const Request& a, const Request& b) {
        return a.section == b.section && a.index == b.index;
    }
};

// The entry indexes requested for a section, ascending: outlets 1..8; users 0..userCount, at
// most 0..15 (the record after the last user lands in the first free slot); one index 0 for a
// single-record section; every slot of the other repeated sections.
std::vector<int> Indexes(int section, int userCount);
// Every request of a download in order, for a device that reports `userCount` in its Header.
std::vector<Request> Requests(int userCount);

// The image slot a reply of (section, index) lands in: outlets count from 1 on the wire.
int SlotOfIndex(int section, int index);
// Bytes stored from one reply of the section (the record size).
int StoredLength(int section);
// Bytes of a whole reply for the section: the stored bytes in whole encrypted blocks.
int ReplySize(int section);
// How far one stored reply advances the gauge.
int GaugeStep(int section);

bool FirmwareAccepted(const ConfigImage& image);

// What one reply did.
enum class ReplyKind {
    Stored,    // decrypted, stored, mapped; the gauge moves
    Refused,   // the 2-byte refusal of the Header request: nothing stored, the download stops
    TooShort,  // fewer bytes than the section stores: nothing stored, handled like no reply
};

struct ReplyEffect {
    ReplyKind kind = ReplyKind::Stored;
    quint16 refusalCode = 0;  // for Refused
};

// Applies the reply to a request: the 2-byte refusal is recognised only for the Header section;
// any other reply is decrypted over its byte count and, when it holds the section's bytes in
// whole blocks (ReplySize), stored at its place (the Header's 14 bytes cleared first) followed by
// the section's wire mapping. A shorter reply would leave part of the region undefined or
// undecrypted, so it stores nothing.
ReplyEffect ApplyReply(ConfigImage& image, const Request& request, const QByteArray& reply,
                       const CipherKey& key = ActiveCipherKey());

// The message for a refusal code, empty for a code without one.
QString RefusalMessage(quint16 code);

// "Outlets 3/8" and the like, for progress displays.
QString RequestLabel(const Request& request, int userCount);

}  // namespace DownloadPlan
