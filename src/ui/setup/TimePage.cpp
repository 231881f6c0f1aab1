#include "ui/setup/TimePage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <utility>

#include "config/ConfigImage.h"
#include "ui/setup/ChangeTracker.h"
#include "widgets/UEditIPAddr.h"

namespace {

struct TimeField {
    const char* name;
    const char* captionName;
    const char* caption;
    int width;
    int maxLength;  // 0: no limit
    bool digitsOnly;
    int min;
    int max;
    const char* message;
    int (*load)(const TimeViewT<const quint8>&);
    void (*store)(const ConfigImage::TimeView&, int);
    const FieldDef* field;
};

// In the order of TimePage::Field; the texts are the ones the device's users know.
const TimeField kFields[TimePage::kFieldCount] = {
    {"timeZone", "Label38", "Time Zone:", 33, 3, false, -12, 12,
     "Time Zone must be between -12 and 12",
     [](const TimeViewT<const quint8>& t) { return int(t.zone()); },
     [](const ConfigImage::TimeView& t, int v) { t.setZone(static_cast<qint16>(v)); },
     &TimeFields::zone},
    {"timeHour", "Label39", "Hour:", 25, 2, false, 0, 23, "Hour must be between 0 and 23",
     [](const TimeViewT<const quint8>& t) { return int(t.hour()); },
     [](const ConfigImage::TimeView& t, int v) { t.setHour(static_cast<quint16>(v)); },
     &TimeFields::hour},
    {"timeMinute", "Label40", "Minute:", 25, 0, true, 0, 59, "Minute muste be between 0 and 59",
     [](const TimeViewT<const quint8>& t) { return int(t.minute()); },
     [](const ConfigImage::TimeView& t, int v) { t.setMinute(static_cast<quint16>(v)); },
     &TimeFields::minute},
    {"timeDay", "Label41", "Day:", 25, 2, false, 1, 31, "Day must be between 1 and 31",
     [](const TimeViewT<const quint8>& t) { return int(t.day()); },
     [](const ConfigImage::TimeView& t, int v) { t.setDay(static_cast<quint16>(v)); },
     &TimeFields::day},
    {"timeMonth", "Label42", "Month:", 25, 2, true, 1, 12, "Month must be between 1 and 12",
     [](const TimeViewT<const quint8>& t) { return int(t.month()); },
     [](const ConfigImage::TimeView& t, int v) { t.setMonth(static_cast<quint16>(v)); },
     &TimeFields::month},
    {"timeYear", "Label43", "Year:", 41, 4, false, 2007, 2048, "Yead must be between 2007 and 2048",
     [](const TimeViewT<const quint8>& t) { return int(t.year()); },
     [](const ConfigImage::TimeView& t, int v) { t.setYear(static_cast<quint16>(v)); },
     &TimeFields::year},
};

// The zone row comes after the server and the enable box.
constexpr int kFirstFieldRow = 2;

}  // namespace

TimePage::TimePage(SetupContext& context) : NetworkPage(kIndex, context) {
    caption("Label36", QStringLiteral("Server IP Address:"), 0);
    timeIPAddress = addressEntry("timeIPAddress", 0);
    caption("Label37", QStringLiteral("Enable:"), 1);
    timeEnable = box("timeEnable", 1);
    useFocusColour(timeEnable);
    for (int f = 0; f < kFieldCount; ++f) {
        const TimeField& def = kFields[f];
        const int row = kFirstFieldRow + f;
        captions_[static_cast<size_t>(f)] =
            caption(def.captionName, QLatin1String(def.caption), row);
        QLineEdit* field = textField(def.name, row, def.width, def.maxLength);
        if (def.digitsOnly)
            digitsOnly(field);
        fields_[static_cast<size_t>(f)] = field;
        const auto which = static_cast<Field>(f);
        onText(field, [this, which] { fieldChange(which); });
        keepLastGood(field, [def = &def] { return bytesOf(*def->field); });
        onExit(field, [this, which] { fieldExit(which); });
    }
    // Stored at every key as well as on leaving: a menu command (a save) takes no focus.
    onAddressKey(timeIPAddress, [this] { timeIPAddressChange(); });
    onAddressExit(timeIPAddress, [this] { timeIPAddressChange(); });
    onToggle(timeEnable, [this] { timeEnableClick(); });
}

void TimePage::fill() {
    const auto section = std::as_const(working()).time();
    showAddress(timeIPAddress, section.server());
    timeEnable->setChecked(section.enabled() == 1);
    // The box's handler sets the fields' enabled state also when the box did not change.
    enableManualFields(section.enabled() == 1);
    for (int f = 0; f < kFieldCount; ++f)
        fields_[static_cast<size_t>(f)]->setText(QString::number(kFields[f].load(section)));
}

bool TimePage::isActivePage() const {
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(up))
            return tabs->currentWidget() == this;
    }
    return false;
}

void TimePage::enableManualFields(bool followsServer) {
    // The zone stays: the device needs it with the server too.
    for (int f = Hour; f < kFieldCount; ++f) {
        captions_[static_cast<size_t>(f)]->setEnabled(!followsServer);
        fields_[static_cast<size_t>(f)]->setEnabled(!followsServer);
    }
}

void TimePage::timeIPAddressChange() {
    working().time().setServer(timeIPAddress->text());
    // An address alone is an edit too: the page is marked for the upload.
    RefreshPageMark();
}

void TimePage::timeEnableClick() {
    const bool follows = timeEnable->isChecked();
    if (storing())
        working().time().setEnabled(follows ? 1 : 0);
    enableManualFields(follows);
    RefreshPageMark();
    // A click always asks for the Time section to be uploaded, even when clicked back.
    if (storing())
        context().tracker.MarkPageChanged(kIndex);
}

void TimePage::fieldChange(Field field) {
    // The year is stored only while the page shows; anything else that sets it is not the user.
    // A value outside the field's range is refused on leaving and never stored.
    const TimeField& def = kFields[field];
    QLineEdit* edit = fields_[static_cast<size_t>(field)];
    int value = 0;
    // A text that is no number is ignored here and reported on leaving.
    if (storing() && (field != Year || isActivePage()) && numberIn(edit, value)) {
        if (value >= def.min && value <= def.max)
            def.store(working().time(), value);
        else
            restoreLastGood(edit);
    }
    RefreshPageMark();
}

void TimePage::fieldExit(Field field) {
    const TimeField& def = kFields[field];
    checkRange(fields_[static_cast<size_t>(field)], def.min, def.max, QLatin1String(def.message));
}

void TimePage::timeZoneChange() {
    fieldChange(Zone);
}
void TimePage::timeHourChange() {
    fieldChange(Hour);
}
void TimePage::timeMinuteChange() {
    fieldChange(Minute);
}
void TimePage::timeDayChange() {
    fieldChange(Day);
}
void TimePage::timeMonthChange() {
    fieldChange(Month);
}
void TimePage::timeYearChange() {
    fieldChange(Year);
}
void TimePage::timeZoneExit() {
    fieldExit(Zone);
}
void TimePage::timeHourExit() {
    fieldExit(Hour);
}
void TimePage::timeMinuteExit() {
    fieldExit(Minute);
}
void TimePage::timeDayExit() {
    fieldExit(Day);
}
void TimePage::timeMonthExit() {
    fieldExit(Month);
}
void TimePage::timeYearExit() {
    fieldExit(Year);
}
