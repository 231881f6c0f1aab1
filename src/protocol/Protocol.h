#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

#include "config/ConfigImage.h"
#include "crypto/BlockCipher.h"
#include "devices/DeviceRecord.h"

// The device protocol as bytes: request builders and reply parsers for the program, and the
// device side of the same records for the simulator. Pure functions, no sockets.
//
// Every request begins with a 45-byte header:
//
//   offset  width  field
//        0      1  command letter 'C', 'G' or 'S'
//        1     21  user name, at most 20 characters, zero-terminated, rest zero
//       22     21  password, same form
//       43      1  action ('C') or section number ('G', 'S')
//       44      1  outlet mask ('C') or entry index ('G', 'S')
//
// followed by the command's payload. A request of n bytes travels zero-filled to the next
// multiple of 16 and encrypted; replies to 'C' and result codes travel in clear, section
// replies encrypted.
namespace Protocol {

// Command letters.
constexpr char kCommandControl = 'C';
constexpr char kCommandGet = 'G';
constexpr char kCommandSet = 'S';

// Actions of the 'C' command.
enum Action : quint8 {
    kActionQuery = 1,
    kActionOn = 2,
    kActionOff = 3,
    kActionCycle = 4,
};

// Request header layout.
constexpr int kCommandOffset = 0;
constexpr int kUserNameOffset = 1;
constexpr int kPasswordOffset = 22;
constexpr int kCredentialWidth = 21;
constexpr int kMaxCredentialChars = kCredentialWidth - 1;
constexpr int kActionOffset = 43;  // also the section number
constexpr int kMaskOffset = 44;    // also the entry index
constexpr int kHeaderSize = 45;
constexpr int kPayloadOffset = kHeaderSize;

// Outlet command: the header and two times.
constexpr int kDelayOffset = 45;
constexpr int kCycleOffset = 46;
constexpr int kOutletCommandSize = 47;

// The reboot is an 'S' request for this section, carrying the Header section.
constexpr int kRebootSectionNumber = kRebootSection;
constexpr int kHeaderSectionLength = 14;
constexpr int kRebootRequestSize = kHeaderSize + kHeaderSectionLength;  // 59

// Limits of the exchanges.
constexpr int kMaxRequestSize = 1024;
constexpr int kMainReplyCap = 256;
constexpr int kDialogReplyCap = 1024;

// Reply and datagram sizes.
constexpr int kStatusReplySize = 222;
constexpr int kResultCodeSize = 2;
constexpr int kDiscoveryReplySize = 43;
constexpr int kHelloSize = 37;
constexpr const char* kHelloText = "Vtr-Hello-Ident";

// The 2-byte result codes of the Header upload, the reboot and the refusals of a download.
enum ResultCode : quint16 {
    kResultAccepted = 0,
    kResultTypeMismatch = 1,
    kResultBadCredentials = 2,
    kResultNoRights = 3,
};

// Status reply layout.
namespace StatusLayout {
constexpr int kResult = 0;
constexpr int kState = 1;    // 8 bytes, outlet 1 first
constexpr int kPresent = 9;  // 8 bytes; exactly 1 = the outlet exists
constexpr int kNames = 17;   // 8 x 21 bytes
constexpr int kNameWidth = 21;
constexpr int kCurrentA = 185;
constexpr int kCurrentB = 189;
constexpr int kDelay = 193;
constexpr int kCycle = 194;
constexpr int kDeviceName = 195;
constexpr int kDeviceNameWidth = 21;
constexpr int kIdentity = 216;
}  // namespace StatusLayout

// The shortest status reply that says which outlets exist and what state each is in: the result,
// the eight state bytes and the eight present bytes. Anything shorter that does not refuse would
// show a device without outlets, so it counts as incomplete, never as accepted.
constexpr int kStatusReplyMinSize = StatusLayout::kNames;  // 17

// Discovery reply layout.
namespace DiscoveryLayout {
constexpr int kName = 0;
constexpr int kNameWidth = 21;
constexpr int kAddress = 21;
constexpr int kAddressWidth = 16;
constexpr int kIdentity = 37;
}  // namespace DiscoveryLayout

constexpr int kOutletCount = 8;
// The value of input B's current that means the device has only one input.
constexpr float kNoInputBCurrent = 9999.0f;

struct Credentials {
    QString userName;
    QString password;
};

// ---- Requests (plaintext) ------------------------------------------------------------------

// The 45-byte header. User name and password are cut to 20 characters.
QByteArray BuildRequestHeader(char command, const Credentials& credentials, quint8 actionOrSection,
                              quint8 maskOrIndex);
// 'C' action 1, 45 bytes.
QByteArray BuildStatusQuery(const Credentials& credentials);
// 'C' with action 2, 3 or 4, 47 bytes. Delay and cycle travel as their low 8 bits.
QByteArray BuildOutletCommand(const Credentials& credentials, Action action, quint8 outletMask,
                              int delaySeconds, int cycleSeconds);
// 'G' for one section (1..14) and entry index, 45 bytes.
QByteArray BuildGetRequest(const Credentials& credentials, int section, int index);
// 'S' for a section number with a payload; throws AssertionFailure beyond 1,024 bytes.
QByteArray BuildSetRequest(const Credentials& credentials, int section, const QByteArray& payload);
// 'S' section 1 with the image's 14-byte Header section, 59 bytes.
QByteArray BuildHeaderUpload(const Credentials& credentials, const ConfigImage& image);
// 'S' section 15 with the image's Header section, 59 bytes.
QByteArray BuildRebootRequest(const Credentials& credentials, const ConfigImage& image);
// 'S' for one whole section 2, 3 or 5..14 as the device expects it (timed events with their
// year counted from 2000); the image is not changed. Throws AssertionFailure for 1, 4 and 15.
QByteArray BuildSectionUpload(const Credentials& credentials, const ConfigImage& image,
                              int section);
// 'S' section 4 for user slot s (0..15): first stores s into the record's slot byte of the
// image, as the device expects a record to carry its own slot number. 168 bytes.
QByteArray BuildUserUpload(const Credentials& credentials, ConfigImage& image, int slot);

// Framing: the request zero-filled to its rounded length and encrypted; exactly what travels.
QByteArray FrameRequest(const QByteArray& request);
QByteArray FrameRequest(const QByteArray& request, const CipherKey& key);
// The length a request of n bytes has on the wire.
int FramedLength(int requestSize);

// ---- Device side ---------------------------------------------------------------------------

struct DecodedRequest {
    char command = 0;
    QString userName;
    QString password;
    quint8 actionOrSection = 0;
    quint8 maskOrIndex = 0;
    // Everything after the header, framing zeros included.
    QByteArray payload;

    // The outlet command's times (0 when the payload is too short).
    quint8 delaySeconds() const;
    quint8 cycleSeconds() const;
};

// Decrypts received wire bytes; a trailing partial block stays as received.
QByteArray UnframeRequest(const QByteArray& wire);
QByteArray UnframeRequest(const QByteArray& wire, const CipherKey& key);
// Decodes a decrypted request; nullopt when it is shorter than the header.
std::optional<DecodedRequest> DecodeRequest(const QByteArray& plain);

// ---- Replies -------------------------------------------------------------------------------

// Whether the bytes received so far hold the whole reply to `request` (plaintext, as built
// above). Replies carry no length and TCP may deliver one in pieces, so an exchange reads until
// this holds or its time limit passes (then what came is the reply):
//   "C": the 222-byte status reply, or a refusal (its result byte alone decides);
//   "G": the section's bytes in whole encrypted blocks; the Header's 2-byte refusal cannot be
//        told from the first bytes of the Header itself, so it is taken when the limit passes;
//   "S": the 2-byte result code.
bool IsWholeReply(const QByteArray& request, const QByteArray& received);

// A status reply as values.
struct StatusReply {
    quint8 result = 0;
    std::array<quint8, kOutletCount> state{};
    std::array<quint8, kOutletCount> present{};
    std::array<QString, kOutletCount> outletNames;
    float currentA = 0.0f;
    float currentB = 0.0f;
    quint8 delaySeconds = 0;
    quint8 cycleSeconds = 0;
    QString deviceName;
    DeviceIdentity identity;

    bool accepted() const { return result == 0; }
    bool outletPresent(int i) const { return present[static_cast<size_t>(i)] == 1; }
    bool hasInputB() const { return currentB != kNoInputBCurrent; }
};

// True for a reply that can be neither shown nor taken as a refusal: nothing at all, or a
// non-refusing reply shorter than kStatusReplyMinSize. A refusal needs only its result byte.
bool IsIncompleteStatusReply(const QByteArray& reply);
// Parses the reply as the 222-byte record: shorter replies are zero-filled, longer ones cut.
// Outlet names are read up to their first zero byte; the device name keeps at most 20 characters.
StatusReply ParseStatusReply(const QByteArray& reply);
// The 222 bytes a device sends (texts cut to fit their fields with a terminating zero).
QByteArray EncodeStatusReply(const StatusReply& reply);

// The first two bytes as a little-endian code; nullopt when the reply holds fewer than two bytes
// (an unrecognised answer, never taken for "accepted").
std::optional<quint16> ParseResultCode(const QByteArray& reply);
QByteArray EncodeResultCode(quint16 code);

// ---- Section replies -----------------------------------------------------------------------

// What a device sends for a section or record: the bytes zero-filled to the rounded length and
// encrypted.
QByteArray EncodeSectionReply(const QByteArray& sectionBytes);
QByteArray EncodeSectionReply(const QByteArray& sectionBytes, const CipherKey& key);
// Decrypts a section reply over the byte count received (a trailing partial block stays as
// received).
QByteArray DecryptSectionReply(const QByteArray& reply);
QByteArray DecryptSectionReply(const QByteArray& reply, const CipherKey& key);

// ---- Discovery -----------------------------------------------------------------------------

// The 37-byte hello: "Vtr-Hello-Ident", a zero byte, 21 zero bytes.
QByteArray BuildHello();
// True when a datagram begins with the hello text and its terminating zero.
bool IsHello(const QByteArray& datagram);

struct DiscoveryReply {
    QString name;     // at most 20 characters
    QString address;  // dotted IPv4 text, at most 15 characters
    DeviceIdentity identity;
};

// Each datagram is parsed on its own; nothing carries over from an earlier one. A datagram
// shorter than 43 bytes is incomplete and ignored (nullopt), as is one whose address is not a
// valid dotted IPv4 text; a longer one is cut to 43 bytes.
std::optional<DiscoveryReply> ParseDiscoveryReply(const QByteArray& datagram);
QByteArray EncodeDiscoveryReply(const DiscoveryReply& reply);

}  // namespace Protocol
