/*
 * Answers what an upload sends, how long each step may wait and whether a reboot must follow, all
 * from one constant table with a row per checkbox. Selection stores its ticks by box number and
 * translates section numbers through that table, and Sections turns the ticks back into the
 * sections to send. HeaderRefusalMessage and LeavesNoAdmin stand apart from it: one words the
 * device's answer to the Header, the other checks the image's users.
 */
#include "protocol/UploadPlan.h"

#include <algorithm>

#include "config/ConfigImage.h"
#include "config/ImageLayout.h"
#include "core/VtrError.h"
#include "protocol/LinkTimings.h"
#include "protocol/Protocol.h"
#include "protocol/ResultMessages.h"

namespace UploadPlan {

namespace {

using LinkTimings::kUploadLongReplyMs;
using LinkTimings::kUploadShortReplyMs;

// Row order matters: StepOfBox and StepOfSection compute the index instead of searching, so boxes
// must run from 1 and sections from kDeviceSection, both without gaps. Box 3 is kSteps[2].
const Step kSteps[] = {
    {kDeviceSection, 1, kUploadShortReplyMs, RebootRule::IfBaudRateChanged, "Label1"},
    {kOutletsSection, 2, kUploadShortReplyMs, RebootRule::Never, "Label2"},
    {kUsersSection, 3, kUploadLongReplyMs, RebootRule::Never, "Label3"},
    {kGroupsSection, 4, kUploadLongReplyMs, RebootRule::Never, "Label4"},
    {kIpAddressSection, 5, kUploadLongReplyMs, RebootRule::Always, "Label5"},
    {kWebServerSection, 6, kUploadLongReplyMs, RebootRule::Always, "Label6"},
    {kTelnetServerSection, 7, kUploadLongReplyMs, RebootRule::Always, "Label7"},
    {kSnmpAgentSection, 8, kUploadLongReplyMs, RebootRule::Always, "Label8"},
    {kEmailSection, 9, kUploadLongReplyMs, RebootRule::Never, "Label9"},
    {kTimeSection, 10, kUploadLongReplyMs, RebootRule::Never, "Label10"},
    {kSyslogSection, 11, kUploadLongReplyMs, RebootRule::Never, "Label11"},
    {kTimedEventsSection, 12, kUploadLongReplyMs, RebootRule::Never, "timedEventLBL"},
    {kAutoPingSection, 13, kUploadLongReplyMs, RebootRule::Always, "Label14", "Autoping"},
};

}  // namespace

Selection Selection::all() {
    Selection s;
    s.boxes_.fill(true);
    return s;
}

// A box number out of range is ignored here, whereas StepOfBox throws for it.
void Selection::tickBox(int box, bool ticked) {
    if (box >= 1 && box <= kBoxCount)
        boxes_[static_cast<size_t>(box - 1)] = ticked;
}

void Selection::tickSection(int section, bool ticked) {
    // The range is tested first because StepOfSection throws for a section without a box; here
    // such a section simply has no effect.
    if (section >= kDeviceSection && section <= kLastSection)
        tickBox(StepOfSection(section).box, ticked);
}

bool Selection::sectionTicked(int section) const {
    return section >= kDeviceSection && section <= kLastSection &&
           boxTicked(StepOfSection(section).box);
}

bool Selection::boxTicked(int box) const {
    return box >= 1 && box <= kBoxCount && boxes_[static_cast<size_t>(box - 1)];
}

bool Selection::isEmpty() const {
    return std::none_of(boxes_.begin(), boxes_.end(), [](bool b) { return b; });
}

const Step& StepOfBox(int box) {
    if (box < 1 || box > kBoxCount)
        throw AssertionFailure(QStringLiteral("There is no upload box %1.").arg(box));
    return kSteps[box - 1];
}

QString BoxCaption(int box) {
    const Step& step = StepOfBox(box);
    return QLatin1String(step.caption ? step.caption : Section(step.section).title);
}

int BoxOfPage(int page) {
    return StepOfSection(SectionOfPage(page).number).box;
}

const Step& StepOfSection(int section) {
    if (section < kDeviceSection || section > kLastSection)
        throw AssertionFailure(QStringLiteral("Section %1 has no upload box.").arg(section));
    return kSteps[section - kDeviceSection];
}

// The result follows the table, not the order of ticking: box 5 ticked before box 2 still puts the
// outlets ahead of the IP address.
std::vector<int> Sections(const Selection& selection) {
    std::vector<int> sections;
    for (const Step& step : kSteps) {
        if (selection.boxTicked(step.box))
            sections.push_back(step.section);
    }
    return sections;
}

int UserRecordCount(int userCount) {
    return std::clamp(userCount, 0, kMaxUserRecords);
}

// Throws through StepOfSection for a section that has no box. The flag baudRateChanged matters
// only to the device section.
bool NeedsReboot(int section, bool baudRateChanged) {
    switch (StepOfSection(section).reboot) {
        case RebootRule::Always:
            return true;
        case RebootRule::IfBaudRateChanged:
            return baudRateChanged;
        case RebootRule::Never:
            break;
    }
    return false;
}

int HeaderReplyLimitMs() {
    return kUploadShortReplyMs;
}

// An empty string means accepted. A missing code gets its own message, so an unreadable reply
// never passes for success, and a code without a text, such as 7, is named by its number.
QString HeaderRefusalMessage(std::optional<quint16> code) {
    if (!code)
        return QStringLiteral("The device sent an unreadable reply to the upload.");
    if (*code == Protocol::kResultAccepted)
        return QString();
    if (const auto message = ResultMessages::ForCode(*code))
        return *message;
    return QStringLiteral("The device refused the upload with code %1.").arg(*code);
}

bool LeavesNoAdmin(const ConfigImage& image, const Selection& selection) {
    // Without the users section the image's users are not sent, so this upload cannot remove the
    // last admin.
    if (!selection.sectionTicked(kUsersSection))
        return false;
    constexpr quint8 kAdminRole = 1;
    // Only slots below the header's user count are looked at, so an admin record in slot 3 does
    // not help when the count is 3. The cap keeps a count that is too large from reading past the
    // last record; a count of 0 skips the loop and yields true.
    const int used = std::min<int>(image.header().userCount(), Section(kUsersSection).recordCount);
    for (int s = 0; s < used; ++s) {
        if (image.user(s).role() == kAdminRole)
            return false;
    }
    return true;
}

}  // namespace UploadPlan
