// The Timed Events and AutoPing pages and the Apply To list they share, driven with keys and
// mouse, and a round trip of both sections through a simulated device.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <functional>

#include "SetupFixture.h"
#include "sim/SimFixture.h"
#include "ui/TdownloadDLG.h"
#include "ui/TuploadDLG.h"

namespace {

// Position of the tab, counted from 0 as QTabWidget does. The tests pass it to setCurrentIndex()
// and caption(), so a tab inserted before these pages shifts both page constants.
constexpr int kEventsPage = 11;
constexpr int kAutoPingPage = 12;
// Upload boxes are numbered from 1, as the loop in the round trip test shows, so the box of a page
// is its tab index plus one: page 11 has box 12.
constexpr int kEventsUploadBox = 12;
constexpr int kAutoPingUploadBox = 13;
// Both sections have this many slots, so the AutoPing tests use it too. Slots run from 0 to 15,
// while the AutoPing list shows them as 1 to 16.
constexpr int kEventSlots = 16;

// Helpers shared by the tests of both pages. The set-up methods write straight into the working
// image and then refill the page; the tests act on the widgets and compare the image with a copy
// taken beforehand. Cases in a table share one window, so each must put back the sections it
// depends on before it acts.
class EventPagesTest : public SetupTest {
  protected:
    // Events named `names` in slots 0.., each with its own valid date, time and choices; the
    // rest of the section zero. The page is filled again, as a page switch does.
    void setEvents(const QStringList& names) {
        // Clearing first matters because cases run one after another in the same window: a case
        // with 3 events after one with 15 would otherwise keep the old slots 3 to 14.
        zeroSection(kTimedEventsSection);
        // Slot 13, for example, gets 14 February 2025 (13 % 12 + 1 = 2), 13:26, repeat 3, action 1
        // and apply-to 5. Up to slot 15 the days end at 16 and the minutes at 30, so every date
        // and time is valid. A list longer than 16 names would run past the section.
        for (int s = 0; s < names.size(); ++s) {
            // The accessor is a handle onto the working image, not a copy of the record: the
            // setters below change the image although the variable is a plain local.
            auto event = working().timedEvent(s);
            event.setName(names[s]);
            event.setDay(static_cast<quint8>(s + 1));
            event.setMonth(static_cast<quint8>(s % 12 + 1));
            // Years are stored as an offset from 1900, so this is 2025.
            event.setYear(125);
            event.setHour(static_cast<quint8>(s));
            event.setMinute(static_cast<quint8>(2 * s));
            event.setRepeat(static_cast<quint8>(s % 5));
            event.setAction(static_cast<quint8>(s % 4));
            event.setApplyTo(static_cast<quint8>(s % 8));
        }
        // The setters went past the page, so its lists have to be filled again before a test can
        // pick one of the new names.
        refill();
    }
    // Group slots named as given ("" leaves a slot without a name).
    void setGroups(const QStringList& names) {
        zeroSection(kGroupsSection);
        // The count covers the slots without a name too: {"", "Lab", "Bench"} gives 3 although two
        // groups have a name to list.
        working().header().setGroupCount(static_cast<quint8>(names.size()));
        for (int g = 0; g < names.size(); ++g)
            working().group(g).setName(names[g]);
        refill();
    }
    // Overwrites the whole section with zero bytes, taking the length from the section table. A
    // zeroed event record has an empty name and counts as a free slot. The page is not refilled
    // here; callers do that once their values are in.
    void zeroSection(int section) {
        working().setSection(section, QByteArray(Section(section).length, '\0'));
    }
    QStringList eventNames(int count) {
        QStringList names;
        // Padded to two digits, so slot 2 is "Event02". The name test relies on this when it types
        // "Event2" as a name that is still free.
        for (int s = 0; s < count; ++s)
            names << QStringLiteral("Event%1").arg(s, 2, 10, QLatin1Char('0'));
        return names;
    }
    // Gives an empty string when the list has no current entry, which is why "" in the case tables
    // means that nothing is shown as picked.
    QString shownEntry(const char* name) { return find<QComboBox>(name)->currentText(); }
    QDate shownDate() { return find<QDateEdit>("timedEventDate")->date(); }
    QTime shownTime() { return find<QTimeEdit>("timedEventTime")->time(); }
    // Enters the address octet by octet with key events, so the control reacts as it does to a
    // user. The text must have four parts separated by dots, since four are indexed without a
    // check.
    void typeAddress(const QString& dotted) {
        CEditIPAddr* control = find<CEditIPAddr>("autopingIPAddress");
        const QStringList octets = dotted.split('.');
        for (int k = 0; k < 4; ++k) {
            QLineEdit* octet = control->octetField(k);
            // Focus is set explicitly for each octet, so the result does not depend on the control
            // moving on by itself after a full octet.
            octet->setFocus();
            // Selecting and deleting the old digits first makes the typed ones replace them;
            // without it 172 typed into a field holding 10 would be mixed with the old digits.
            octet->selectAll();
            QTest::keyClick(octet, Qt::Key_Delete);
            QTest::keyClicks(octet, octets[k]);
        }
    }
    // Text for a failure message where no box was expected: it names the boxes that did appear,
    // separated by bars.
    QString noBoxes() { return shownTexts().join('|'); }
};

}  // namespace

TEST_F(EventPagesTest, AddEventWritesTheNextSlotWithTodayAndMarksThePage) {
    // The new name carries the number of events there will be, so 3 events lead to "NewEvent4".
    // With 15 events the new one takes the last slot, and the list must then stop offering "Add
    // Event".
    const struct {
        int before;
        QString added;
        bool addStaysOffered;
    } cases[] = {
        {0, "NewEvent1", true},
        {3, "NewEvent4", true},
        {15, "NewEvent16", false},
    };
    openWithModel("Vtr-U15", kEventsPage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added.toStdString());
        // The events fill slots 0 to before - 1 without a gap, so the new one belongs in slot
        // number c.before, which is also its row in the list.
        setEvents(eventNames(c.before));
        // Shown boxes are remembered across cases, so the check for no boxes below needs a clean
        // start.
        MessageBox::clearShown();
        choose("timedEventSelect", QStringLiteral("Add Event"));

        const auto event = working().timedEvent(c.before);
        EXPECT_EQ(event.name(), c.added);
        // With 3 events this builds Event00, Event01, Event02, NewEvent4, the separator, "Add
        // Event" and "Delete Event". The commands come after the separator, and the order is part
        // of the check.
        QStringList expected = eventNames(c.before);
        expected << c.added << "--";
        if (c.addStaysOffered)
            expected << "Add Event";
        expected << "Delete Event";
        EXPECT_EQ(entries("timedEventSelect"), expected);
        EXPECT_EQ(find<QComboBox>("timedEventSelect")->currentIndex(), c.before);
        EXPECT_EQ(text("timedEventName"), c.added);
        // The record holds what the pickers show: today's date and the time of the click.
        const QDate today = QDate::currentDate();
        EXPECT_EQ(shownDate(), today);
        EXPECT_EQ(QDate(1900 + event.year(), event.month(), event.day()), shownDate());
        // The record holds hours and minutes, so the seconds of the shown time are dropped before
        // comparing.
        EXPECT_EQ(QTime(event.hour(), event.minute()),
                  QTime(shownTime().hour(), shownTime().minute()));
        // The choices are stored as positions in their lists: action 3 is the fourth entry,
        // "None", and apply-to 0 is the first outlet, which the list numbers 1.
        EXPECT_EQ(event.action(), 3);
        EXPECT_EQ(event.applyTo(), 0);
        EXPECT_EQ(event.repeat(), 0);
        EXPECT_EQ(shownEntry("timedEventAction"), QStringLiteral("None"));
        EXPECT_EQ(shownEntry("timedEventControl"),
                  QStringLiteral("1 - ") + working().outlet(1).name());
        EXPECT_EQ(shownEntry("timedEventRepeat"), QStringLiteral("Never"));
        // The asterisk marks a page whose section differs from the reference image; the matching
        // upload box is ticked along with it.
        EXPECT_EQ(caption(kEventsPage), QStringLiteral("* Timed Events"));
        EXPECT_TRUE(uploadBox(kEventsUploadBox));
        EXPECT_TRUE(MessageBox::shown().isEmpty()) << noBoxes().toStdString();
        // Only the new slot was written.
        for (int s = c.before + 1; s < kEventSlots; ++s)
            EXPECT_EQ(working().record(kTimedEventsSection, s), QByteArray(31, '\0')) << s;
    }
}

// Slot 1 is free between two events, so the next free slot is not the one after the last event.
// The expected name still follows the number of events: two exist, so the new one is "NewEvent3"
// although it lands in slot 1. Writing to slot 2, the slot matching the event count, would destroy
// "Third".
TEST_F(EventPagesTest, AddEventFillsAGapLeftByADeviceRatherThanWriteOverAnEvent) {
    openWithModel("Vtr-U15", kEventsPage);
    setEvents({"First", "Gone", "Third"});
    // The record is cleared in the image itself, because deleting through the page moves the later
    // events down and leaves no gap.
    working().setRecord(kTimedEventsSection, 1, QByteArray(31, '\0'));
    refill();
    // Kept as raw bytes, so a change to any part of the neighbouring record is noticed, not just
    // to its name.
    const QByteArray third = working().record(kTimedEventsSection, 2);
    // With a gap, row and slot part ways: "Third" is in row 1 but in slot 2. Code that takes the
    // row for the slot would edit the wrong record.
    EXPECT_EQ(entries("timedEventSelect"),
              (QStringList{"First", "Third", "--", "Add Event", "Delete Event"}));

    choose("timedEventSelect", QStringLiteral("Add Event"));

    EXPECT_EQ(working().timedEvent(1).name(), QStringLiteral("NewEvent3"));
    EXPECT_EQ(working().record(kTimedEventsSection, 2), third);
    EXPECT_EQ(entries("timedEventSelect"),
              (QStringList{"First", "NewEvent3", "Third", "--", "Add Event", "Delete Event"}));
    EXPECT_EQ(find<QComboBox>("timedEventSelect")->currentText(), QStringLiteral("NewEvent3"));
    // The fields edit the new event.
    choose("timedEventRepeat", QStringLiteral("Monthly"));
    // "Monthly" is position 3 in the repeat list. It must reach slot 1, the one just filled.
    EXPECT_EQ(working().timedEvent(1).repeat(), 3);
    EXPECT_EQ(working().record(kTimedEventsSection, 2), third);
}

// A full section is the largest shift there is: 15 records move down by one and the last slot has
// to be cleared. Both answers to the question run from the same starting image.
TEST_F(EventPagesTest, DeletingTheFirstOfSixteenClosesTheGapOnlyWhenConfirmed) {
    const struct {
        MessageBox::Button answer;
        bool removed;
    } cases[] = {{MessageBox::No, false}, {MessageBox::Yes, true}};
    openWithModel("Vtr-U15", kEventsPage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        const QStringList names = eventNames(kEventSlots);
        setEvents(names);
        // A copy of the whole image, unaffected by later edits, for comparing every section after
        // the deletion.
        const ConfigImage before = working();
        QStringList full = names;
        // All 16 slots are taken, so the list has no "Add Event" entry here.
        full << "--"
             << "Delete Event";
        EXPECT_EQ(entries("timedEventSelect"), full);

        // The deletion applies to the event picked at that moment, so one has to be picked before
        // the command.
        choose("timedEventSelect", names[0]);
        MessageBox::clearShown();
        // The answer has to be set before the command is chosen, because the question is put and
        // answered while choose() runs.
        MessageBox::setNextAnswer(c.answer);
        choose("timedEventSelect", QStringLiteral("Delete Event"));

        // Comparing the whole list of texts also proves that exactly one box appeared.
        EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Delete event ") + names[0]});
        EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Confirmation);
        // Either way the page is filled again: nothing picked, no name.
        EXPECT_EQ(find<QComboBox>("timedEventSelect")->currentIndex(), -1);
        EXPECT_EQ(text("timedEventName"), QString());
        if (!c.removed) {
            // After "No" the complete image must be as it was, not just the event in question.
            EXPECT_EQ(working(), before);
            EXPECT_EQ(entries("timedEventSelect"), full);
            continue;
        }
        // Slot 0 now holds the old slot 1, and so on up to slot 14 with the old slot 15. Whole
        // records are compared, so dates and choices must move together with the names.
        for (int s = 0; s + 1 < kEventSlots; ++s)
            EXPECT_EQ(working().record(kTimedEventsSection, s),
                      before.record(kTimedEventsSection, s + 1))
                << s;
        EXPECT_EQ(working().record(kTimedEventsSection, 15), QByteArray(31, '\0'));
        // Dropping the first name gives the remaining 15 in order, and the freed slot brings "Add
        // Event" back.
        QStringList after = names.mid(1);
        after << "--"
              << "Add Event"
              << "Delete Event";
        EXPECT_EQ(entries("timedEventSelect"), after);
        // Nothing outside the section moved.
        for (int n = kFirstSection; n <= kLastSection; ++n) {
            if (n != kTimedEventsSection) {
                EXPECT_TRUE(working().sectionEquals(before, n)) << n;
            }
        }
    }
}

TEST_F(EventPagesTest, PickedEntriesStoreTheirIndexAndMarkUntilPickedBack) {
    // The stored number is the position of the entry in its list, counted from 0. "8 - " is just
    // the start of an entry; the outlet's name is added in the loop, once the window is open and
    // the image can supply it. Outlet 8 is stored as 7.
    const struct {
        const char* list;
        QString picked;
        int stored;
    } cases[] = {
        {"timedEventRepeat", "Weekly", 2},
        {"timedEventRepeat", "Annually", 4},
        {"timedEventAction", "Cycle", 2},
        {"timedEventControl", "8 - ", 7},
    };
    openWithModel("Vtr-U15", kEventsPage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        setEvents(eventNames(3));
        // Event00 has repeat, action and apply-to all 0, so each pick in the table is a real
        // change.
        choose("timedEventSelect", QStringLiteral("Event00"));
        const QString original = shownEntry(c.list);
        QString picked = c.picked;
        if (picked.endsWith(QStringLiteral(" - ")))
            picked += working().outlet(8).name();
        // Reads the record anew at each call, from the field that belongs to the list under test.
        // The casts give all three returns the same type, which a lambda without a declared return
        // type needs.
        const auto stored = [&] {
            const auto event = working().timedEvent(0);
            const QString list = QLatin1String(c.list);
            if (list == QLatin1String("timedEventRepeat"))
                return static_cast<int>(event.repeat());
            if (list == QLatin1String("timedEventAction"))
                return static_cast<int>(event.action());
            return static_cast<int>(event.applyTo());
        };
        choose(c.list, picked);
        EXPECT_EQ(stored(), c.stored);
        EXPECT_EQ(caption(kEventsPage), QStringLiteral("* Timed Events"));
        EXPECT_TRUE(uploadBox(kEventsUploadBox));

        // The mark has to follow from comparing with the reference image rather than from the fact
        // that something was edited: once the old value is back, the asterisk and the tick must
        // both go.
        choose(c.list, original);
        EXPECT_EQ(caption(kEventsPage), QStringLiteral("Timed Events"));
        EXPECT_FALSE(uploadBox(kEventsUploadBox));
        EXPECT_EQ(working(), form().referenceImage());
    }
}

TEST_F(EventPagesTest, BothPagesListTheOutletsThenTheNamedGroupsInSlotOrder) {
    // Eight outlets take indices 0 to 7, so the first named group is 8. In the last case "Lab" is
    // 8 and "Bench" is 9 although "Bench" sits in group slot 2: what is stored is the row in the
    // list, not the group's slot.
    const struct {
        QStringList groups;
        QString picked;
        int stored;
    } cases[] = {
        {{"Rack", "Lab"}, "G - Rack", 8},
        {{"Rack", "Lab"}, "G - Lab", 9},
        // A slot without a name has no entry, so the next named group takes its index.
        {{"", "Lab", "Bench"}, "G - Bench", 9},
    };
    openWithModel("Vtr-U15", kEventsPage);
    // Outlets are addressed from 1 here, unlike groups, events and AutoPing entries, which start
    // at 0.
    for (int k = 1; k <= 8; ++k)
        working().outlet(k).setName(QStringLiteral("Out%1").arg(k));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked.toStdString());
        // The previous case ended on the AutoPing page, and the helpers below fill the page again
        // for the events list to be read.
        tabs()->setCurrentIndex(kEventsPage);
        // The second and third cases both store 9. Without clearing, the third would find the 9
        // left by the second and prove nothing about its own pick.
        zeroSection(kAutoPingSection);
        setGroups(c.groups);
        setEvents(eventNames(1));
        QStringList expected;
        // The same argument replaces both markers, giving "3 - Out3" for outlet 3.
        for (int k = 1; k <= 8; ++k)
            expected << QStringLiteral("%1 - Out%1").arg(k);
        for (const QString& group : c.groups) {
            if (!group.isEmpty())
                expected << QStringLiteral("G - ") + group;
        }
        EXPECT_EQ(entries("timedEventControl"), expected);
        choose("timedEventSelect", QStringLiteral("Event00"));
        choose("timedEventControl", c.picked);
        EXPECT_EQ(working().timedEvent(0).applyTo(), c.stored);

        // The switch fills the page, which is how its list takes in the groups set while the other
        // page was showing.
        tabs()->setCurrentIndex(kAutoPingPage);
        EXPECT_EQ(entries("autopingControl"), expected);
        choose("autopingSelect", QStringLiteral("2"));
        choose("autopingControl", c.picked);
        EXPECT_EQ(working().autoPing(1).applyTo(), c.stored);
        EXPECT_EQ(caption(kAutoPingPage), QStringLiteral("* AutoPing"));
    }
}

TEST_F(EventPagesTest, APickedEventShowsItsValuesAndAStoredDateThatIsNoDateIsReported) {
    const QDate today = QDate::currentDate();
    // Year 124 is 2024, a leap year, so 29 February is a date and 30 February is not. A bad date
    // stops the display before the time, so 7:05 is not shown either; a bad time is found after
    // the date has been shown. A date of all zeros counts as not yet set: today appears, without
    // an error, and the time is still shown.
    const struct {
        const char* name;
        quint8 day, month, year, hour, minute;
        QDate date;         // shown; invalid: left as it was
        QTime time;         // shown; invalid: left as it was
        const char* error;  // nullptr: nothing reported
    } cases[] = {
        {"valid", 29, 2, 124, 23, 59, QDate(2024, 2, 29), QTime(23, 59), nullptr},
        {"no date yet", 0, 0, 0, 7, 5, today, QTime(7, 5), nullptr},
        {"impossible day", 30, 2, 124, 7, 5, QDate(), QTime(),
         "The start date of event Odd is not a valid date (day 30, month 2, year 2024)"},
        {"month 13", 1, 13, 124, 7, 5, QDate(), QTime(),
         "The start date of event Odd is not a valid date (day 1, month 13, year 2024)"},
        {"hour 24", 1, 1, 124, 24, 0, QDate(2024, 1, 1), QTime(),
         "The time of event Odd is not a valid time (hour 24, minute 0)"},
        {"minute 60", 1, 1, 124, 0, 60, QDate(2024, 1, 1), QTime(),
         "The time of event Odd is not a valid time (hour 0, minute 60)"},
    };
    openWithModel("Vtr-U15", kEventsPage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "Odd" goes into slot 1 with valid values first; the lines below then overwrite every
        // field except its name.
        setEvents({"Fine", "Odd"});
        auto odd = working().timedEvent(1);
        odd.setDay(c.day);
        odd.setMonth(c.month);
        odd.setYear(c.year);
        odd.setHour(c.hour);
        odd.setMinute(c.minute);
        odd.setAction(1);
        odd.setApplyTo(2);
        odd.setRepeat(3);
        refill();
        const ConfigImage before = working();
        // Another event first, so that what was shown before is known.
        choose("timedEventSelect", QStringLiteral("Fine"));
        // "Fine" is slot 0, so these are 1 January 2025 and 0:00. They are what the pickers must
        // still show when the record of "Odd" has nothing usable for them.
        const QDate fineDate = shownDate();
        const QTime fineTime = shownTime();
        MessageBox::clearShown();

        choose("timedEventSelect", QStringLiteral("Odd"));

        EXPECT_EQ(text("timedEventName"), QStringLiteral("Odd"));
        // An invalid date in the table stands for a picker that was not touched, so the value from
        // "Fine" is expected instead.
        EXPECT_EQ(shownDate(), c.date.isValid() ? c.date : fineDate);
        EXPECT_EQ(shownTime(), c.time.isValid() ? c.time : fineTime);
        if (c.error) {
            EXPECT_EQ(shownTexts(), QStringList{QLatin1String(c.error)});
            EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Error);
            // The lists after the failing field show nothing rather than the other event's.
            EXPECT_EQ(find<QComboBox>("timedEventAction")->currentIndex(), -1);
            EXPECT_EQ(find<QComboBox>("timedEventRepeat")->currentIndex(), -1);
        } else {
            EXPECT_TRUE(MessageBox::shown().isEmpty()) << noBoxes().toStdString();
            // The values set above, read back as entries: action 1 is "On", apply-to 2 is the
            // third outlet and repeat 3 is "Monthly".
            EXPECT_EQ(shownEntry("timedEventAction"), QStringLiteral("On"));
            EXPECT_EQ(find<QComboBox>("timedEventControl")->currentIndex(), 2);
            EXPECT_EQ(shownEntry("timedEventRepeat"), QStringLiteral("Monthly"));
        }
        // Showing changes nothing, not even a month of 0.
        EXPECT_EQ(working(), before);
        EXPECT_EQ(caption(kEventsPage), QStringLiteral("Timed Events"));
    }
}

TEST_F(EventPagesTest, ThePickersStoreTheDateAndTimeTheUserSets) {
    openWithModel("Vtr-U15", kEventsPage);
    setEvents(eventNames(2));
    choose("timedEventSelect", QStringLiteral("Event01"));
    // Event01 starts at 2 February 2025, 1:02, so both calls change the picker. That matters
    // because Qt's date and time editors signal a change only when the value differs.
    find<QDateEdit>("timedEventDate")->setDate(QDate(2031, 12, 24));
    find<QTimeEdit>("timedEventTime")->setTime(QTime(18, 45));
    const auto event = working().timedEvent(1);
    EXPECT_EQ(event.day(), 24);
    EXPECT_EQ(event.month(), 12);
    // 2031 less the base year 1900.
    EXPECT_EQ(event.year(), 131);
    EXPECT_EQ(event.hour(), 18);
    EXPECT_EQ(event.minute(), 45);
    EXPECT_EQ(caption(kEventsPage), QStringLiteral("* Timed Events"));
    // The other event is untouched.
    EXPECT_EQ(working().record(kTimedEventsSection, 0),
              form().referenceImage().record(kTimedEventsSection, 0));
}

// Picking the separator must detach the fields from the event picked before. Event01 has repeat 1
// and action 1, so if its slot were still being edited, "Weekly" (2) and "Off" (0) would show up
// as changes in the image.
TEST_F(EventPagesTest, AfterTheSeparatorNoEditWritesAnything) {
    openWithModel("Vtr-U15", kEventsPage);
    setEvents(eventNames(3));
    choose("timedEventSelect", QStringLiteral("Event01"));
    choose("timedEventSelect", QStringLiteral("--"));
    EXPECT_EQ(text("timedEventName"), QString());
    // Taken after the separator is picked, so that the comparison covers the edits below and
    // nothing else.
    const ConfigImage before = working();

    retype("timedEventName", QStringLiteral("Sneaky"));
    choose("timedEventRepeat", QStringLiteral("Weekly"));
    choose("timedEventAction", QStringLiteral("Off"));
    choose("timedEventControl", QStringLiteral("2 - ") + working().outlet(2).name());
    find<QDateEdit>("timedEventDate")->setDate(QDate(2030, 1, 2));
    find<QTimeEdit>("timedEventTime")->setTime(QTime(3, 4));
    // Leaving the name field is what triggers the name check, so this also shows that the check
    // stays quiet when no event is picked.
    leave();

    EXPECT_EQ(working(), before);
    EXPECT_EQ(caption(kEventsPage), QStringLiteral("Timed Events"));
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << noBoxes().toStdString();
}

TEST_F(EventPagesTest, LeavingTheNameRefusesAnEmptyOrUsedName) {
    // "Event02" belongs to slot 2 and is refused for slot 0. "Event2" differs by one character and
    // is accepted, so the names are compared in full. The carriage return in the message is part
    // of the expected text.
    const struct {
        QString typed;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"", "Timed Event Name requires a value"},
        {"Event02", "Timed Event Event02 is already used\rPlease select a different one"},
        {"Event2", nullptr},
    };
    openWithModel("Vtr-U15", kEventsPage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        setEvents(eventNames(3));
        choose("timedEventSelect", QStringLiteral("Event00"));
        retype("timedEventName", c.typed);
        // Cleared between typing and leaving, so the boxes counted below come from leaving the
        // field.
        MessageBox::clearShown();
        leave();
        // A refused name is never stored; the event keeps its name.
        EXPECT_EQ(working().timedEvent(0).name(), c.error ? QStringLiteral("Event00") : c.typed);
        if (c.error) {
            EXPECT_EQ(shownTexts(), QStringList{QLatin1String(c.error)});
            // After a refusal the user is put back in the field to correct the name.
            EXPECT_TRUE(hasFocus("timedEventName"));
        } else {
            EXPECT_TRUE(MessageBox::shown().isEmpty()) << noBoxes().toStdString();
        }
        // Typing a name again edits the same event.
        retype("timedEventName", QStringLiteral("Again"));
        EXPECT_EQ(working().timedEvent(0).name(), QStringLiteral("Again"));
        EXPECT_EQ(entries("timedEventSelect").first(), QStringLiteral("Again"));
        leave();
    }
}

TEST_F(EventPagesTest, TheNumbersAreCheckedWhileTyping) {
    // Fail Count has a lower limit of 1 while Frequency accepts 0. An empty field is not an error,
    // as it occurs whenever a user clears the text to type anew; the stored value simply stays.
    // Since no accepted value is negative, -1 can stand for "unchanged".
    const struct {
        const char* field;
        QString typed;
        int stored;         // -1: the stored value stays
        const char* error;  // nullptr: nothing reported
    } cases[] = {
        {"autopingFailCount", "0", -1, "Fail Count must be between 1 and 99"},
        {"autopingFailCount", "1", 1, nullptr},
        {"autopingFailCount", "99", 99, nullptr},
        {"autopingFailCount", "", -1, nullptr},
        {"autopingFrequency", "0", 0, nullptr},
        {"autopingFrequency", "999", 999, nullptr},
        {"autopingFrequency", "", -1, nullptr},
    };
    openWithModel("Vtr-U15", kAutoPingPage);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed.toStdString());
        // Slot 4 is the entry listed as "5". Its 30 and 5 appear nowhere among the typed values,
        // so a value that stayed cannot be mistaken for one that was stored.
        auto entry = working().autoPing(4);
        entry.setAddress(QStringLiteral("10.0.0.4"));
        entry.setFrequency(30);
        entry.setFailCount(5);
        refill();
        choose("autopingSelect", QStringLiteral("5"));
        const ConfigImage before = working();
        MessageBox::clearShown();
        // The field is not left afterwards, so a reported error can come only from the typing
        // itself.
        retype(c.field, c.typed);

        // Wrapped so that the characters are compared; comparing the two plain pointers would
        // compare addresses.
        const bool failCount = QLatin1String(c.field) == QLatin1String("autopingFailCount");
        const int now =
            failCount ? working().autoPing(4).failCount() : working().autoPing(4).frequency();
        const int was = failCount ? 5 : 30;
        EXPECT_EQ(now, c.stored < 0 ? was : c.stored);
        if (c.error) {
            EXPECT_EQ(shownTexts(), QStringList{QLatin1String(c.error)});
            EXPECT_TRUE(MessageBox::last().beeped);
        } else {
            EXPECT_TRUE(MessageBox::shown().isEmpty()) << noBoxes().toStdString();
        }
        // The typed text stays for the user to correct.
        EXPECT_EQ(text(c.field), c.typed);
        if (c.stored < 0) {
            // Compares the full image, so a refused or empty number must not disturb any other
            // field either.
            EXPECT_EQ(working(), before);
        }
    }
}

TEST_F(EventPagesTest, APickedEntryShowsItsRecordAndEditsOnlyItsSlot) {
    // The action numbers are rows of the AutoPing list: 6 is "Cycle Once" and 1 is "On-Latch".
    // With one group the Apply To list has rows 0 to 8, so 8 is the group, while 40 and -1 match
    // no row and leave the list without a pick.
    const struct {
        const char* entry;
        int slot;
        QString address;
        quint8 action;
        qint16 frequency;
        quint8 failCount;
        qint16 applyTo;
        QString shownAction;
        int shownApplyTo;
    } cases[] = {
        {"16", 15, "192.168.1.200", 6, 60, 3, -1, "Cycle Once", -1},
        {"1", 0, "10.0.0.1", 1, 5, 99, 8, "On-Latch", 8},
        // An unused entry: values out of range are shown as they are, neither refused nor
        // changed; values the lists cannot show are shown as no entry.
        {"7", 6, "", 9, 0, 0, 40, "", -1},
    };
    openWithModel("Vtr-U15", kAutoPingPage);
    // Gives the Apply To list its ninth entry, which the second case needs for index 8.
    setGroups({"Rack"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        zeroSection(kAutoPingSection);
        auto entry = working().autoPing(c.slot);
        entry.setAddress(c.address);
        entry.setAction(c.action);
        entry.setFrequency(c.frequency);
        entry.setFailCount(c.failCount);
        entry.setApplyTo(c.applyTo);
        refill();
        // Serves twice: right after the pick to show that displaying writes nothing, and at the
        // end to show that the other slots kept their bytes.
        const ConfigImage before = working();
        MessageBox::clearShown();
        choose("autopingSelect", QLatin1String(c.entry));

        EXPECT_EQ(find<CEditIPAddr>("autopingIPAddress")->text(), c.address);
        EXPECT_EQ(shownEntry("autopingActionSelect"), c.shownAction);
        EXPECT_EQ(text("autopingFrequency"), QString::number(c.frequency));
        EXPECT_EQ(text("autopingFailCount"), QString::number(c.failCount));
        EXPECT_EQ(find<QComboBox>("autopingControl")->currentIndex(), c.shownApplyTo);
        EXPECT_EQ(working(), before);
        EXPECT_TRUE(MessageBox::shown().isEmpty()) << noBoxes().toStdString();
        EXPECT_EQ(caption(kAutoPingPage), QStringLiteral("AutoPing"));

        typeAddress(QStringLiteral("172.16.0.9"));
        // "Off-Follow" is row 4, a value none of the cases starts with, so the check below proves
        // that the pick was stored.
        choose("autopingActionSelect", QStringLiteral("Off-Follow"));
        EXPECT_EQ(working().autoPing(c.slot).address(), QStringLiteral("172.16.0.9"));
        EXPECT_EQ(working().autoPing(c.slot).action(), 4);
        EXPECT_EQ(caption(kAutoPingPage), QStringLiteral("* AutoPing"));
        EXPECT_TRUE(uploadBox(kAutoPingUploadBox));
        for (int a = 0; a < kEventSlots; ++a) {
            if (a != c.slot) {
                EXPECT_EQ(working().record(kAutoPingSection, a), before.record(kAutoPingSection, a))
                    << a;
            }
        }
    }
}

// An octet of 300 cannot be shown. The page reports it and leaves the remaining fields blank,
// including the record's own 45 and 6, and the bad text stays in the image until the user replaces
// it.
TEST_F(EventPagesTest, AStoredAddressThatIsNoAddressIsReportedAndTheRestNotShown) {
    openWithModel("Vtr-U15", kAutoPingPage);
    zeroSection(kAutoPingSection);
    auto good = working().autoPing(0);
    good.setAddress(QStringLiteral("10.0.0.1"));
    good.setFrequency(12);
    good.setFailCount(4);
    good.setAction(2);
    auto bad = working().autoPing(1);
    bad.setAddress(QStringLiteral("300.1.2.3"));
    bad.setFrequency(45);
    bad.setFailCount(6);
    refill();
    const ConfigImage before = working();
    // Entry 1 puts real values in the fields first; otherwise the blanks expected later could
    // merely be left over from filling the page.
    choose("autopingSelect", QStringLiteral("1"));
    MessageBox::clearShown();

    choose("autopingSelect", QStringLiteral("2"));

    // An assertion that ends the test, because the checks below read the last box and need one to
    // exist.
    ASSERT_EQ(MessageBox::shown().size(), 1) << noBoxes().toStdString();
    EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Error);
    // Just the start of the message is fixed by this test; what follows it is left open.
    EXPECT_TRUE(MessageBox::last().text.startsWith(
        QStringLiteral("Bad IP address string given to component")))
        << MessageBox::last().text.toStdString();
    // Entry 1's values are gone rather than passing for entry 2's.
    EXPECT_EQ(find<CEditIPAddr>("autopingIPAddress")->text(), QString());
    EXPECT_EQ(text("autopingFrequency"), QString());
    EXPECT_EQ(text("autopingFailCount"), QString());
    EXPECT_EQ(find<QComboBox>("autopingActionSelect")->currentIndex(), -1);
    EXPECT_EQ(working(), before);
    // The page still works: a typed address replaces the bad one.
    typeAddress(QStringLiteral("10.9.8.7"));
    EXPECT_EQ(working().autoPing(1).address(), QStringLiteral("10.9.8.7"));
}

// Filling drops the pick, so an entry chosen before a page switch is not chosen afterwards. All 16
// entries are listed whether used or not, unlike the events list, which shows just the slots with
// a name.
TEST_F(EventPagesTest, FillingShowsNoEntryAndTheFieldsEmpty) {
    openWithModel("Vtr-U15", kAutoPingPage);
    working().autoPing(0).setAddress(QStringLiteral("10.0.0.1"));
    refill();
    choose("autopingSelect", QStringLiteral("1"));
    tabs()->setCurrentIndex(kEventsPage);
    tabs()->setCurrentIndex(kAutoPingPage);
    EXPECT_EQ(find<QComboBox>("autopingSelect")->currentIndex(), -1);
    EXPECT_EQ(entries("autopingSelect").size(), kEventSlots);
    EXPECT_EQ(entries("autopingSelect").last(), QStringLiteral("16"));
    EXPECT_EQ(find<CEditIPAddr>("autopingIPAddress")->text(), QString());
    EXPECT_EQ(text("autopingFrequency"), QString());
    EXPECT_EQ(find<QComboBox>("autopingActionSelect")->currentIndex(), -1);
    // With no entry picked, typing stores nothing.
    const ConfigImage before = working();
    // 7 is within the allowed 1 to 99, so the range check cannot be the reason that nothing is
    // stored.
    retype("autopingFailCount", QStringLiteral("7"));
    typeAddress(QStringLiteral("1.2.3.4"));
    EXPECT_EQ(working(), before);
}

namespace {

// A device on loopback whose configuration goes to the window and back.
class EventRoundTripTest : public EventPagesTest {
  protected:
    // Adds a simulated device and seeds the store with a record carrying its address, identity and
    // admin login, then opens the windows, so that the entry is there to be clicked. The returned
    // reference lets a test look at the image the device holds.
    SimulatedDevice& openWithDevice() {
        SimulatedDevice& device = addDevice(2, QStringLiteral("Rack 3"));
        DeviceRecord r = record(QStringLiteral("Rack 3"), device.address().toString(), kAdminName,
                                kAdminPassword);
        r.setIdentity(device.identity());
        seedStore({r});
        openWindows();
        return device;
    }
    // Downloads the selected device's configuration through the download dialog.
    void download() {
        // Selecting the device logs in at once (saved credentials); the dialog comes after.
        clickItem(QStringLiteral("Rack 3"));
        TdownloadDLG& dialog = windows->downloadDLG();
        // Queued before the click that opens the dialog: that click does not return until the
        // dialog closes, so the button has to be pressed from the event loop.
        QTimer::singleShot(0, &dialog, [&dialog] { press(dialog, "Button1"); });
        // Keeps a stuck download from hanging the run: at the bound the failure is recorded and
        // the dialog is closed as rejected. The timer is local, so it stops when this method
        // returns.
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &dialog, [&dialog] {
            ADD_FAILURE() << "the download dialog was still shown at the bound";
            dialog.done(QDialog::Rejected);
        });
        bound.start(4 * kBoundMs);
        click("ConnectButton");
        click("downloadBtn");
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
};

}  // namespace

TEST_F(EventRoundTripTest, AnEventAndAnAutoPingEntryComeBackFromTheDevice) {
    SimulatedDevice& device = openWithDevice();
    download();
    // An assertion that fails inside download() ends that method but not the test, so the test
    // itself checks that the setup view was reached before going on.
    ASSERT_EQ(view(), QStringLiteral("Setup"));

    tabs()->setCurrentIndex(kEventsPage);
    // The rows before the separator are the events the device already had. Their number is the
    // slot the new event takes, provided the device's events have no gap, and it is used again
    // after the second download.
    const int events = static_cast<int>(entries("timedEventSelect").indexOf("--"));
    // With all slots taken the list would not offer "Add Event".
    ASSERT_LT(events, kEventSlots);
    choose("timedEventSelect", QStringLiteral("Add Event"));
    retype("timedEventName", QStringLiteral("Lights off"));
    leave();
    find<QDateEdit>("timedEventDate")->setDate(QDate(2030, 7, 14));
    find<QTimeEdit>("timedEventTime")->setTime(QTime(22, 30));
    choose("timedEventRepeat", QStringLiteral("Daily"));
    choose("timedEventAction", QStringLiteral("Off"));
    choose("timedEventControl", QStringLiteral("3 - ") + working().outlet(3).name());

    tabs()->setCurrentIndex(kAutoPingPage);
    choose("autopingSelect", QStringLiteral("9"));
    typeAddress(QStringLiteral("192.168.7.1"));
    choose("autopingActionSelect", QStringLiteral("Cycle"));
    retype("autopingFrequency", QStringLiteral("15"));
    retype("autopingFailCount", QStringLiteral("3"));
    choose("autopingControl", QStringLiteral("5 - ") + working().outlet(5).name());
    // A copy that outlives the window, to compare with the device's image and with what is
    // downloaded later.
    const ConfigImage edited = working();

    TuploadDLG& upload = windows->uploadDLG();
    // Editing the two pages must tick their two boxes and no others, so that the upload sends
    // nothing the user did not change.
    for (int b = 1; b <= TuploadDLG::kSelectionCount; ++b) {
        const bool ours = b == kEventsUploadBox || b == kAutoPingUploadBox;
        EXPECT_EQ(uploadBox(b), ours) << b;
    }
    MessageBox::clearShown();
    click("ConnectButton");
    click("uploadBtn");
    // Unlike the download, this click returns with the dialog still open, so its button can be
    // pressed directly.
    ASSERT_TRUE(upload.isVisible());
    press(upload, "OkBTN");
    EXPECT_EQ(shownTexts(), QStringList{"Upload Complete"});
    EXPECT_TRUE(device.image().sectionEquals(edited, kTimedEventsSection));
    EXPECT_TRUE(device.image().sectionEquals(edited, kAutoPingSection));

    // A fresh window knows nothing of the edits until it downloads them.
    windows.reset();
    openWindows();
    download();
    const auto event = working().timedEvent(events);
    EXPECT_EQ(event.name(), QStringLiteral("Lights off"));
    EXPECT_EQ(QDate(1900 + event.year(), event.month(), event.day()), QDate(2030, 7, 14));
    EXPECT_EQ(QTime(event.hour(), event.minute()), QTime(22, 30));
    // "Daily" is row 1, "Off" is row 0 and outlet 3 is stored as 2.
    EXPECT_EQ(event.repeat(), 1);
    EXPECT_EQ(event.action(), 0);
    EXPECT_EQ(event.applyTo(), 2);
    // The entry listed as "9" is slot 8.
    const auto entry = working().autoPing(8);
    EXPECT_EQ(entry.address(), QStringLiteral("192.168.7.1"));
    // "Cycle" is 5 here but 2 for a timed event: the two pages have separate action lists, so
    // their numbers cannot be exchanged.
    EXPECT_EQ(entry.action(), 5);
    EXPECT_EQ(entry.frequency(), 15);
    EXPECT_EQ(entry.failCount(), 3);
    EXPECT_EQ(entry.applyTo(), 4);
    // Comparing whole sections also covers the other slots and any bytes the field checks above do
    // not read.
    EXPECT_TRUE(working().sectionEquals(edited, kTimedEventsSection));
    EXPECT_TRUE(working().sectionEquals(edited, kAutoPingSection));

    // And the pages show them.
    tabs()->setCurrentIndex(kEventsPage);
    choose("timedEventSelect", QStringLiteral("Lights off"));
    EXPECT_EQ(shownDate(), QDate(2030, 7, 14));
    EXPECT_EQ(shownTime(), QTime(22, 30));
    EXPECT_EQ(shownEntry("timedEventRepeat"), QStringLiteral("Daily"));
    tabs()->setCurrentIndex(kAutoPingPage);
    choose("autopingSelect", QStringLiteral("9"));
    EXPECT_EQ(find<CEditIPAddr>("autopingIPAddress")->text(), QStringLiteral("192.168.7.1"));
    EXPECT_EQ(text("autopingFailCount"), QStringLiteral("3"));
}
