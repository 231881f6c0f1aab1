#include "ui/setup/AutoPingPage.h"

#include <QComboBox>

#include "config/ConfigImage.h"
#include "ui/setup/ApplyToList.h"

namespace {

const RecordList kAutoPings{
    kAutoPingSection, "autopingSelect", "autopingSelectLabel", "Select AutoPing:", 65,
};

// Entry i of "Action:" is the stored action i.
const char* const kActions[] = {"None",       "On-Latch", "On-Follow", "Off-Latch",
                                "Off-Follow", "Cycle",    "Cycle Once"};

const FieldRow kRows[] = {
    // A stored text that is no address is refused when shown, and the rest is not shown.
    FieldRow::address("autopingIPAddress", "autopingIPAddressLabel", "IP Address:", 1,
                      &AutoPingFields::address)
        .badStoredAddressStops()
        .ofRecord(),
    FieldRow::pick("autopingActionSelect", "autopingActionSelectLabel", "Action:", 2,
                   &AutoPingFields::action, 97, kActions)
        .ofRecord(),
    // Three digits, so that every frequency of the range can be typed and a stored one shows
    // whole. Both numbers are refused as they are typed; a stored one out of range is shown as
    // it is.
    FieldRow::number("autopingFrequency", "autopingFrequencyLabel", "Frequency:", 3,
                     &AutoPingFields::frequency, 41, 3)
        .digits()
        .range(0, 999, "Frequency must be between 0 and 999")
        .checkedWhileTyping()
        .focusStaysAway()
        .ofRecord(),
    FieldRow::number("autopingFailCount", "autopingFailCountLabel", "Fail Count:", 4,
                     &AutoPingFields::failCount, 41, 2)
        .digits()
        .range(1, 99, "Fail Count must be between 1 and 99")
        .checkedWhileTyping()
        .focusStaysAway()
        .ofRecord(),
    FieldRow::choice("autopingControl", "autopingControlLabel", "Apply To:", 5,
                     &AutoPingFields::applyTo, 145)
        .ofRecord(),
};

}  // namespace

AutoPingPage::AutoPingPage(SetupContext& context) : RecordListPage(kIndex, context, kAutoPings) {
    setColumn({16, 120, 36, 32, 4});
    addRecordFields(kRows);
    autopingControl = fieldControl<QComboBox>("autopingControl");
}

void AutoPingPage::fillOwnFields() {
    FillApplyToList(autopingControl, working());
}
