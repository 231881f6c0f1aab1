#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>
#include <vector>

#include "config/ImageLayout.h"

class ConfigImage;

// Which sections an upload sends, in which order, how long each reply may take, which ones leave
// the device waiting for a reboot, and the texts an upload shows. Pure functions.
namespace UploadPlan {

// One box per setup page, in the order of the steps below.
constexpr int kBoxCount = kPageCount;
constexpr int kMaxUserRecords = 16;

inline constexpr const char* kUploadComplete = "Upload Complete";
inline constexpr const char* kOkLabel = "Ok";
inline constexpr const char* kFailedLabel = "Failed";

// The ticked boxes of the upload dialog.
class Selection {
  public:
    static Selection all();
    static Selection none() { return Selection(); }

    // Box 1..13; anything else is ignored by tickBox and reads as unticked.
    void tickBox(int box, bool ticked = true);
    bool boxTicked(int box) const;
    // Section 2..14, through its step's box; anything else is ignored and reads as unticked.
    void tickSection(int section, bool ticked = true);
    bool sectionTicked(int section) const;
    bool isEmpty() const;

  private:
    std::array<bool, kBoxCount> boxes_{};
};

// The question asked before an upload that would leave the device without an administrator.
constexpr const char* kNoAdminQuestion =
    "No user of this configuration has the Admin role.\rAfter this upload nobody could change the "
    "device's settings any more.\r\rUpload anyway?";

// True when the selection sends the Users section and none of the configuration's users (the
// used slots only) has the Admin role: such an upload locks every administrator out.
bool LeavesNoAdmin(const ConfigImage& image, const Selection& selection);

// A section that needs a device restart to take effect marks the device for a reboot.
enum class RebootRule {
    Never,
    Always,             // IP Address, Web Server, Telnet Server, SNMP Agent, AutoPing
    IfBaudRateChanged,  // Device: only a new serial baud rate needs the restart
};

struct Step {
    int section;
    int box;
    int replyLimitMs;
    RebootRule reboot;
    const char* labelName;  // the result label beside the box
    // The box's caption in the upload dialog where it is not the section's title; see BoxCaption.
    const char* caption = nullptr;
};

// The step of a section 2..14; throws AssertionFailure for any other number.
const Step& StepOfSection(int section);
// The step of upload box 1..13, in the order the dialog shows them; throws AssertionFailure for
// any other number.
const Step& StepOfBox(int box);
// The caption of upload box 1..13: its section's title, but "Autoping" for the AutoPing box.
QString BoxCaption(int box);
// The upload box of setup page 0..12 (the box of the section the page edits).
int BoxOfPage(int page);
// The ticked sections in the order they travel (ascending section numbers).
std::vector<int> Sections(const Selection& selection);
// The user records an upload sends: slots 0..userCount-1, never beyond slot 15.
int UserRecordCount(int userCount);
// Whether a successful upload of the section leaves the device waiting for a reboot.
bool NeedsReboot(int section, bool baudRateChanged);

// The reply limit of the Header exchange.
int HeaderReplyLimitMs();

// The error box text for the Header reply's result code; empty for 0 (accepted). A code
// without a defined message, or a reply too short to hold one, stops the upload too.
QString HeaderRefusalMessage(std::optional<quint16> code);
// The texts for a silent device and the time-out title are in protocol/ResultMessages.h.

}  // namespace UploadPlan
