/*
 * Edits one timed event at a time in the working copy. The inherited record list handles the
 * picker, and row tables describe the name and the three lists, while the date and time pickers
 * are built, filled and stored here. A user's change to a picker goes straight into the chosen
 * event and the page mark is refreshed. When the program sets a picker its signals are blocked, so
 * showing an event does not write to it.
 */
#include "ui/setup/TimedEventsPage.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLineEdit>
#include <QTimeEdit>
#include <utility>

#include "config/ConfigImage.h"
#include "config/RecordLists.h"
#include "core/VtrError.h"
#include "ui/setup/ApplyToList.h"
#include "widgets/MessageBox.h"

namespace {

// The name row entry has to match the control name in kNameRow. There is no delete prompt here
// because deleteRecord asks its own question.
const RecordList kEvents{
    kTimedEventsSection,                                // section
    "timedEventSelect",                                 // picker
    "timedEventSelectLabel",                            // caption name
    "Select Event:",                                    // caption
    145,                                                // width
    "--",                                               // separator
    "Add Event",                                        // add
    "Delete Event",                                     // delete
    false,                                              // delete always
    nullptr,                                            // separator error
    "Too many events",                                  // too many
    nullptr,                                            // none chosen
    nullptr,                                            // delete prompt
    "timedEventName",                                   // name row
    "Timed Event ",                                     // name kind
    " is already used\rPlease select a different one",  // duplicate
};

// Entry i of each list is the stored value i.
const char* const kRepeats[] = {"Never", "Daily", "Weekly", "Monthly", "Annually"};
const char* const kActions[] = {"Off", "On", "Cycle", "None"};
// The position of "Never" in kRepeats; the two must change together.
constexpr int kRepeatNever = 0;

// A stored year is the year - 1900 in one byte: the picker offers no date it cannot store.
const QDate kFirstDate(1900, 1, 1);
// The largest byte, 255, gives the year 2155.
const QDate kLastDate(1900 + 255, 12, 31);

// Rows 2 and 3, the date and the time, are the page's own.
const FieldRow kNameRow[] = {
    // An empty or another event's name is refused on leaving and never stored.
    FieldRow::text("timedEventName", "timedEventNameLabel", "Event Name:", 1,
                   &TimedEventFields::name, 145, 20)
        .required("Timed Event Name")
        .checkedInRecordOnly()
        .ofRecord(),
};
// Kept apart from kNameRow so that the date and time can come between the two tables, both when
// the controls are created and when showFields fills them.
const FieldRow kChoiceRows[] = {
    FieldRow::pick("timedEventRepeat", "timedEventRepeatLabel", "Repeats Every:", 4,
                   &TimedEventFields::repeat, 97, kRepeats)
        .ofRecord(),
    FieldRow::pick("timedEventAction", "timedEventActionLabel", "Action:", 5,
                   &TimedEventFields::action, 97, kActions)
        .ofRecord(),
    FieldRow::choice("timedEventControl", "timedEventControlLabel", "Apply To:", 6,
                     &TimedEventFields::applyTo, 145)
        .ofRecord(),
};

}  // namespace

// Controls are created from the top row down, which is also the order in which Qt moves the focus
// by default. Each table is added before fieldControl looks up its controls by name.
TimedEventsPage::TimedEventsPage(SetupContext& context) : RecordListPage(kIndex, context, kEvents) {
    setColumn({16, 120, 36, 32, 4});
    addRecordFields(kNameRow);
    timedEventName = fieldControl<QLineEdit>("timedEventName");

    caption("timedEventDateLabel", QStringLiteral("Start Date:"), 2);
    timedEventDate = new QDateEdit(this);
    timedEventDate->setObjectName(QStringLiteral("timedEventDate"));
    timedEventDate->setGeometry(120, rowTop(2), 145, 21);
    timedEventDate->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    timedEventDate->setDateRange(kFirstDate, kLastDate);
    timedEventDate->setCalendarPopup(true);
    caption("timedEventTimeLabel", QStringLiteral("Time:"), 3);
    timedEventTime = new QTimeEdit(this);
    timedEventTime->setObjectName(QStringLiteral("timedEventTime"));
    timedEventTime->setGeometry(120, rowTop(3), 81, 21);
    timedEventTime->setDisplayFormat(QStringLiteral("HH:mm"));
    // Only the user's changes arrive: the program sets the pickers with their signals blocked.
    connect(timedEventDate, &QDateEdit::dateChanged, this,
            [this] { guarded([this] { timedEventDateChange(); }); });
    connect(timedEventTime, &QTimeEdit::timeChanged, this,
            [this] { guarded([this] { timedEventTimeChange(); }); });

    addRecordFields(kChoiceRows);
    timedEventRepeat = fieldControl<QComboBox>("timedEventRepeat");
    timedEventControl = fieldControl<QComboBox>("timedEventControl");
}

// Both blockers last until the method returns. Without them setDate and setTime would run the
// change handlers, which store the pickers' values in whichever event is chosen.
void TimedEventsPage::showDateTime(const QDate& date, const QTime& time) {
    const QSignalBlocker quietDate(timedEventDate);
    const QSignalBlocker quietTime(timedEventTime);
    timedEventDate->setDate(date);
    timedEventTime->setTime(time);
}

void TimedEventsPage::fillOwnFields() {
    FillApplyToList(timedEventControl, working());
    // The clock is read once, so the date and the time belong to the same moment even around
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    showDateTime(now.date(), now.time());
    ShowListEntry(timedEventRepeat, kRepeatNever);
}

// Works from the top row down and stops at the first stored value that cannot be shown. A bad date
// therefore leaves the name already filled but both pickers untouched, and a bad time leaves the
// new date showing.
void TimedEventsPage::showFields() {
    fillFields(kNameRow);
    const auto event = std::as_const(working()).timedEvent(chosenSlot());
    const QString name = event.name();
    // A month of 0: the event has no start date yet.
    QDate date = QDate::currentDate();
    if (event.month() != 0) {
        // Year byte 124, month 2, day 29 is 29 February 2024 and is shown; with year byte 125 the
        // same day does not exist, and the error names the stored parts.
        date = QDate(1900 + event.year(), event.month(), event.day());
        if (!date.isValid())
            throw ValidationError(QStringLiteral("The start date of event %1 is not a valid date "
                                                 "(day %2, month %3, year %4)")
                                      .arg(name)
                                      .arg(event.day())
                                      .arg(event.month())
                                      .arg(1900 + event.year()));
    }
    {
        // Blocking matters most for an event without a start date: today's date is only displayed,
        // and the event keeps its month of 0 until the user changes the picker.
        const QSignalBlocker quiet(timedEventDate);
        timedEventDate->setDate(date);
    }
    // QTime accepts hours 0 to 23 and minutes 0 to 59, so a stored hour of 24 ends up in the error
    // below.
    const QTime time(event.hour(), event.minute());
    if (!time.isValid())
        throw ValidationError(
            QStringLiteral("The time of event %1 is not a valid time (hour %2, minute %3)")
                .arg(name)
                .arg(event.hour())
                .arg(event.minute()));
    {
        const QSignalBlocker quiet(timedEventTime);
        timedEventTime->setTime(time);
    }
    // The lists come last, so they are filled only once the date and the time have both proved
    // valid.
    fillFields(kChoiceRows);
}

// Replaces the inherited deletion, because the event is looked up by the text in the name field
// and not by the chosen slot.
void TimedEventsPage::deleteRecord() {
    // The event named as the field shows; a free slot is no event, so an empty name removes
    // nothing.
    const QString name = timedEventName->text();
    if (MessageBox::confirm(QStringLiteral("Delete event ") + name, MessageBox::Beep::No, this))
        RecordLists::DeleteRecord(working(), kTimedEventsSection,
                                  RecordLists::SlotNamed(working(), kTimedEventsSection, name));
    // Refills the page whether the user agreed or not.
    fill();
}

// Stores all three parts whichever one changed: stepping the day or the month can alter the
// others, and an event whose month was 0 needs a complete date.
void TimedEventsPage::timedEventDateChange() {
    const int slot = chosenSlot();
    // A negative slot means no event is chosen; the pickers can still be changed then, but there
    // is nothing to store into.
    if (slot < 0)
        return;
    const QDate date = timedEventDate->date();
    auto event = working().timedEvent(slot);
    event.setDay(static_cast<quint8>(date.day()));
    event.setMonth(static_cast<quint8>(date.month()));
    // 2024 is stored as 124. The picker's range of 1900 to 2155 keeps the difference within 0 to
    // 255, so the cast loses nothing.
    event.setYear(static_cast<quint8>(date.year() - 1900));
    RefreshPageMark();
}

// Works like the date handler. Only the hour and the minute are stored, and seconds are dropped.
void TimedEventsPage::timedEventTimeChange() {
    const int slot = chosenSlot();
    if (slot < 0)
        return;
    const QTime time = timedEventTime->time();
    auto event = working().timedEvent(slot);
    event.setMinute(static_cast<quint8>(time.minute()));
    event.setHour(static_cast<quint8>(time.hour()));
    // The mark is refreshed after both setters, so it reflects the complete new time.
    RefreshPageMark();
}
