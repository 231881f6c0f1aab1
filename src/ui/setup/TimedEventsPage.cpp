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
#include "widgets/FormBuilder.h"
#include "widgets/MessageBox.h"

using namespace FormBuilder;

namespace {

const QString kSeparator = QStringLiteral("--");
const QString kAddEvent = QStringLiteral("Add Event");
const QString kDeleteEvent = QStringLiteral("Delete Event");

// Entry i of each list is the stored value i.
const char* const kRepeats[] = {"Never", "Daily", "Weekly", "Monthly", "Annually"};
const char* const kActions[] = {"Off", "On", "Cycle", "None"};
constexpr quint8 kActionNone = 3;
constexpr quint8 kRepeatNever = 0;
constexpr quint8 kFirstOutlet = 0;

// A stored year is the year - 1900 in one byte: the picker offers no date it cannot store.
const QDate kFirstDate(1900, 1, 1);
const QDate kLastDate(1900 + 255, 12, 31);

int eventSlots() {
    return Section(kTimedEventsSection).recordCount;
}

QComboBox* fixedList(QWidget* parent, const char* name, int x, int y, int w,
                     const char* const* texts, int count) {
    QComboBox* list = pickList(parent, name, x, y, w);
    for (int i = 0; i < count; ++i)
        list->addItem(QLatin1String(texts[i]));
    list->setCurrentIndex(-1);
    return list;
}

}  // namespace

TimedEventsPage::TimedEventsPage(SetupContext& context) : SetupPage(kIndex, context) {
    buildFields();
    connectHandlers();
}

void TimedEventsPage::buildFields() {
    label(this, "timedEventSelectLabel", QStringLiteral("Select Event:"), 16, 40);
    timedEventSelect = pickList(this, "timedEventSelect", 120, 36, 145);
    label(this, "timedEventNameLabel", QStringLiteral("Event Name:"), 16, 72);
    timedEventName = edit(this, "timedEventName", 120, 68, 145, 21, 20);
    label(this, "timedEventDateLabel", QStringLiteral("Start Date:"), 16, 104);
    timedEventDate = new QDateEdit(this);
    timedEventDate->setObjectName(QStringLiteral("timedEventDate"));
    timedEventDate->setGeometry(120, 100, 145, 21);
    timedEventDate->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    timedEventDate->setDateRange(kFirstDate, kLastDate);
    timedEventDate->setCalendarPopup(true);
    label(this, "timedEventTimeLabel", QStringLiteral("Time:"), 16, 136);
    timedEventTime = new QTimeEdit(this);
    timedEventTime->setObjectName(QStringLiteral("timedEventTime"));
    timedEventTime->setGeometry(120, 132, 81, 21);
    timedEventTime->setDisplayFormat(QStringLiteral("HH:mm"));
    label(this, "timedEventRepeatLabel", QStringLiteral("Repeats Every:"), 16, 168);
    timedEventRepeat = fixedList(this, "timedEventRepeat", 120, 164, 97, kRepeats,
                                 static_cast<int>(std::size(kRepeats)));
    label(this, "timedEventActionLabel", QStringLiteral("Action:"), 16, 200);
    timedEventAction = fixedList(this, "timedEventAction", 120, 196, 97, kActions,
                                 static_cast<int>(std::size(kActions)));
    label(this, "timedEventControlLabel", QStringLiteral("Apply To:"), 16, 232);
    timedEventControl = pickList(this, "timedEventControl", 120, 228, 145);
}

void TimedEventsPage::connectHandlers() {
    const auto onPick = [this](QComboBox* list, void (TimedEventsPage::*handler)()) {
        connect(list, qOverload<int>(&QComboBox::activated), this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    onPick(timedEventSelect, &TimedEventsPage::timedEventSelectChange);
    connect(timedEventName, &QLineEdit::textChanged, this,
            [this] { guarded([this] { timedEventNameChange(); }); });
    onExit(timedEventName, [this] { timedEventNameExit(); });
    keepLastGood(timedEventName, [this]() -> ImageBytes {
        return slot_ < 0 ? ImageBytes{}
                         : bytesOf(TimedEventFields::name,
                                   Section(kTimedEventsSection).recordBase(slot_));
    });
    // Only the user's changes arrive: the program sets the pickers with their signals blocked.
    connect(timedEventDate, &QDateEdit::dateChanged, this,
            [this] { guarded([this] { timedEventDateChange(); }); });
    connect(timedEventTime, &QTimeEdit::timeChanged, this,
            [this] { guarded([this] { timedEventTimeChange(); }); });
    onPick(timedEventRepeat, &TimedEventsPage::timedEventRepeatChange);
    onPick(timedEventAction, &TimedEventsPage::timedEventActionChange);
    onPick(timedEventControl, &TimedEventsPage::timedEventControlChange);
}

QList<int> TimedEventsPage::namedSlots() {
    QList<int> named;
    for (int s = 0; s < eventSlots(); ++s) {
        if (!working().timedEvent(s).name().isEmpty())
            named << s;
    }
    return named;
}

int TimedEventsPage::rowOf(int slot) {
    return slot < 0 ? -1 : static_cast<int>(namedSlots().indexOf(slot));
}

void TimedEventsPage::showEventNames(int row) {
    // Setting the entries from the program is not a pick by the user.
    const QSignalBlocker quiet(timedEventSelect);
    timedEventSelect->clear();
    const QList<int> named = namedSlots();
    for (int s : named)
        timedEventSelect->addItem(working().timedEvent(s).name());
    timedEventSelect->addItem(kSeparator);
    if (named.size() < eventSlots())
        timedEventSelect->addItem(kAddEvent);
    if (!named.isEmpty())
        timedEventSelect->addItem(kDeleteEvent);
    timedEventSelect->setCurrentIndex(row);
}

void TimedEventsPage::showDateTime(const QDate& date, const QTime& time) {
    const QSignalBlocker quietDate(timedEventDate);
    const QSignalBlocker quietTime(timedEventTime);
    timedEventDate->setDate(date);
    timedEventTime->setTime(time);
}

void TimedEventsPage::fill() {
    slot_ = -1;
    {
        const QSignalBlocker quiet(timedEventSelect);
        timedEventSelect->setCurrentIndex(-1);
    }
    // With no event picked the name's handler stores nothing.
    timedEventName->clear();
    eventCount_ = static_cast<int>(namedSlots().size());
    showEventNames(-1);
    FillApplyToList(timedEventControl, working());
    const QDateTime now = QDateTime::currentDateTime();
    showDateTime(now.date(), now.time());
    ShowListEntry(timedEventAction, -1);
    ShowListEntry(timedEventRepeat, kRepeatNever);
}

void TimedEventsPage::showTimedEvent(int slot) {
    slot_ = slot;
    {
        const QSignalBlocker quiet(timedEventSelect);
        timedEventSelect->setCurrentIndex(rowOf(slot));
    }
    // Another event's choices must not look like this one's if its date cannot be shown.
    ShowListEntry(timedEventAction, -1);
    ShowListEntry(timedEventControl, -1);
    ShowListEntry(timedEventRepeat, -1);
    const auto event = std::as_const(working()).timedEvent(slot);
    const QString name = event.name();
    {
        const Showing showing(*this);
        timedEventName->setText(name);
    }

    // A month of 0: the event has no start date yet.
    QDate date = QDate::currentDate();
    if (event.month() != 0) {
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
        const QSignalBlocker quiet(timedEventDate);
        timedEventDate->setDate(date);
    }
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
    ShowListEntry(timedEventAction, event.action());
    ShowListEntry(timedEventControl, event.applyTo());
    ShowListEntry(timedEventRepeat, event.repeat());
}

void TimedEventsPage::timedEventSelectChange() {
    const int row = timedEventSelect->currentIndex();
    if (row < 0)
        return;
    const QList<int> named = namedSlots();
    if (row < named.size()) {
        showTimedEvent(named[row]);
        return;
    }
    // The commands follow the events; an event may well be called "Add Event".
    const QString command = timedEventSelect->itemText(row);
    if (command == kAddEvent) {
        addEvent();
    } else if (command == kDeleteEvent) {
        deleteEvent();
    } else {
        // The separator edits no event: an empty name shows that typing there stores nothing.
        slot_ = -1;
        {
            const QSignalBlocker quiet(timedEventSelect);
            timedEventSelect->setCurrentIndex(-1);
        }
        timedEventName->clear();
    }
}

void TimedEventsPage::addEvent() {
    const int c = eventCount_;
    // The events normally fill the first slots; a gap left by a file or a device is used first
    // rather than writing over an event.
    int slot = -1;
    for (int s = 0; s < eventSlots() && slot < 0; ++s) {
        if (working().timedEvent(s).name().isEmpty())
            slot = s;
    }
    if (c >= eventSlots() || slot < 0) {
        MessageBox::error(QStringLiteral("Too many events"), MessageBox::Beep::No, this);
        showEventNames(rowOf(slot_));
        return;
    }
    const QString name = QStringLiteral("NewEvent") + QString::number(c + 1);
    // A new event starts from a zeroed slot: nothing of an earlier configuration's event there.
    RecordLists::ZeroRecord(working(), kTimedEventsSection, slot);
    auto event = working().timedEvent(slot);
    event.setName(name);
    slot_ = slot;
    showEventNames(rowOf(slot));
    {
        const Showing showing(*this);
        timedEventName->setText(name);
    }

    const QDateTime now = QDateTime::currentDateTime();
    showDateTime(now.date(), now.time());
    event.setDay(static_cast<quint8>(now.date().day()));
    event.setMonth(static_cast<quint8>(now.date().month()));
    event.setYear(static_cast<quint8>(now.date().year() - 1900));
    event.setHour(static_cast<quint8>(now.time().hour()));
    event.setMinute(static_cast<quint8>(now.time().minute()));
    event.setAction(kActionNone);
    event.setApplyTo(kFirstOutlet);
    event.setRepeat(kRepeatNever);
    ShowListEntry(timedEventAction, kActionNone);
    ShowListEntry(timedEventControl, kFirstOutlet);
    ShowListEntry(timedEventRepeat, kRepeatNever);
    eventCount_ = c + 1;
    RefreshPageMark();
}

void TimedEventsPage::deleteEvent() {
    const QString name = timedEventName->text();
    if (MessageBox::confirm(QStringLiteral("Delete event ") + name, MessageBox::Beep::No, this)) {
        // A free slot is no event, so an empty name removes nothing.
        for (int s = 0; s < eventSlots() && !name.isEmpty(); ++s) {
            if (working().timedEvent(s).name() == name) {
                RecordLists::CloseRecordGap(working(), kTimedEventsSection, s, eventSlots());
                break;
            }
        }
    }
    fill();
}

bool TimedEventsPage::nameTaken(const QString& name) {
    for (int s : namedSlots()) {
        if (s != slot_ && working().timedEvent(s).name() == name)
            return true;
    }
    return false;
}

void TimedEventsPage::timedEventNameChange() {
    if (slot_ < 0)
        return;
    // An empty or another event's name is refused on leaving and never stored.
    const QString name = timedEventName->text();
    storeEdit(timedEventName, !name.isEmpty() && !nameTaken(name),
              [&] { working().timedEvent(slot_).setName(name); });
    if (storing())
        showEventNames(rowOf(slot_));
}

void TimedEventsPage::timedEventNameExit() {
    if (slot_ < 0)
        return;
    if (!RequireValue(QStringLiteral("Timed Event Name"), timedEventName))
        return;
    const QString name = timedEventName->text();
    if (nameTaken(name))
        refuse(QStringLiteral("Timed Event ") + name + QStringLiteral(" is already used") +
                   QStringLiteral("\r") + QStringLiteral("Please select a different one"),
               timedEventName, true, true);
}

void TimedEventsPage::timedEventDateChange() {
    if (slot_ < 0)
        return;
    const QDate date = timedEventDate->date();
    auto event = working().timedEvent(slot_);
    event.setDay(static_cast<quint8>(date.day()));
    event.setMonth(static_cast<quint8>(date.month()));
    event.setYear(static_cast<quint8>(date.year() - 1900));
    RefreshPageMark();
}

void TimedEventsPage::timedEventTimeChange() {
    if (slot_ < 0)
        return;
    const QTime time = timedEventTime->time();
    auto event = working().timedEvent(slot_);
    event.setMinute(static_cast<quint8>(time.minute()));
    event.setHour(static_cast<quint8>(time.hour()));
    RefreshPageMark();
}

void TimedEventsPage::timedEventActionChange() {
    const int row = timedEventAction->currentIndex();
    if (slot_ < 0 || row < 0)
        return;
    working().timedEvent(slot_).setAction(static_cast<quint8>(row));
    RefreshPageMark();
}

void TimedEventsPage::timedEventControlChange() {
    const int row = timedEventControl->currentIndex();
    if (slot_ < 0 || row < 0)
        return;
    working().timedEvent(slot_).setApplyTo(static_cast<quint8>(row));
    RefreshPageMark();
}

void TimedEventsPage::timedEventRepeatChange() {
    const int row = timedEventRepeat->currentIndex();
    if (slot_ < 0 || row < 0)
        return;
    working().timedEvent(slot_).setRepeat(static_cast<quint8>(row));
    RefreshPageMark();
}
