#include "ui/setup/TimePage.h"

#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <utility>

#include "config/ConfigImage.h"
#include "ui/setup/ChangeTracker.h"

namespace {

// The texts are the ones the device's users know. A value outside a field's range is refused
// on leaving and never stored; a text that is no number waits for that check.
const FieldRow kRows[] = {
    // Stored at every key as well as on leaving: a menu command (a save) takes no focus. An
    // address alone is an edit too: the page is marked for the upload.
    FieldRow::address("timeIPAddress", "Label36", "Server IP Address:", 0, &TimeFields::server)
        .alsoOnExit(),
    FieldRow::box("timeEnable", "Label37", "Enable:", 1, &TimeFields::enabled).coloured(),
    FieldRow::number("timeZone", "Label38", "Time Zone:", 2, &TimeFields::zone, 33, 3)
        .range(-12, 12, "Time Zone must be between -12 and 12")
        .waitsForNumber(),
    FieldRow::number("timeHour", "Label39", "Hour:", 3, &TimeFields::hour, 25, 2)
        .range(0, 23, "Hour must be between 0 and 23")
        .waitsForNumber(),
    FieldRow::number("timeMinute", "Label40", "Minute:", 4, &TimeFields::minute, 25, 0)
        .digits()
        .range(0, 59, "Minute muste be between 0 and 59")
        .waitsForNumber(),
    FieldRow::number("timeDay", "Label41", "Day:", 5, &TimeFields::day, 25, 2)
        .range(1, 31, "Day must be between 1 and 31")
        .waitsForNumber(),
    FieldRow::number("timeMonth", "Label42", "Month:", 6, &TimeFields::month, 25, 2)
        .digits()
        .range(1, 12, "Month must be between 1 and 12")
        .waitsForNumber(),
    FieldRow::number("timeYear", "Label43", "Year:", 7, &TimeFields::year, 41, 4)
        .range(2007, 2048, "Yead must be between 2007 and 2048")
        .waitsForNumber(),
};

// The rows of the hand-set clock; the zone stays, the device needs it with the server too.
const char* const kManualRows[] = {"timeHour", "timeMinute", "timeDay", "timeMonth", "timeYear"};

}  // namespace

TimePage::TimePage(SetupContext& context) : NetworkPage(kIndex, context) {
    addFields(kRows);
    auto* timeEnable = fieldControl<QCheckBox>("timeEnable");
    connect(timeEnable, &QCheckBox::toggled, this, [this](bool follows) {
        enableManualFields(follows);
        // A click always asks for the Time section to be uploaded, even when clicked back.
        if (storing())
            this->context().tracker.MarkPageChanged(kIndex);
    });
}

void TimePage::fill() {
    fillFields();
    // The box's handler sets the fields' enabled state also when the box did not change.
    enableManualFields(std::as_const(working()).time().enabled() == 1);
}

bool TimePage::mayStore(const FieldRow& row) const {
    return row.field != &TimeFields::year || isActivePage();
}

bool TimePage::isActivePage() const {
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(up))
            return tabs->currentWidget() == this;
    }
    return false;
}

void TimePage::enableManualFields(bool followsServer) {
    for (const char* name : kManualRows) {
        captionOf(name)->setEnabled(!followsServer);
        controlOf(name)->setEnabled(!followsServer);
    }
}
