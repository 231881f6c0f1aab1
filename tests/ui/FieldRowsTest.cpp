// The rows of a setup page without the main window: a page of a few rows over a working copy,
// driven with keys, as every table-driven page is built, filled, stored and checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "TypingKeys.h"
#include "config/ConfigImage.h"
#include "ui/setup/ChangeTracker.h"
#include "ui/setup/SetupPage.h"
#include "widgets/MessageBox.h"

namespace {

// Entry i stands for the stored value i + 1, so stored 1 shows "Last", 2 "On" and 3 "Off".
// Reordering the list changes what an outlet record means.
const char* const kStates[] = {"Last", "On", "Off"};

// The rows edit fields of several sections, but only "port" belongs to the section the page
// tracks. Each row carries its own mix of checks, so a test can pick the row whose rule it needs.
// The index in each row sets its height on the page: index 3 lands at 36 + 3 * 32 = 132.
const FieldRow kRows[] = {
    FieldRow::text("name", "nameCaption", "Name:", 0, &OutletFields::name, 145, 20)
        .required("Outlet Name")
        .ofRecord(),
    FieldRow::pick("state", "stateCaption", "State:", 1, &OutletFields::initialState, 81, kStates,
                   1)
        .ofRecord(),
    FieldRow::number("port", "portCaption", "Port:", 2, &TelnetServerFields::port, 49, 5)
        .digits()
        .range(1, 65535, "Port out of range"),
    FieldRow::number("zone", "zoneCaption", "Zone:", 3, &TimeFields::zone, 33, 3)
        .range(-12, 12, "Zone out of range")
        .waitsForNumber(),
    FieldRow::number("delay", "delayCaption", "Delay:", 4, &DeviceFields::delayTime, 33, 2)
        .range(0, 99, "Delay out of range")
        .emptyStoresNothing()
        .focusStaysAway()
        .unitLabel("delayUnit", "Seconds"),
    FieldRow::box("enabled", "enabledCaption", "Enabled:", 5, &EmailFields::enabled).nonZeroTicks(),
};

// Edits the Telnet Server section, so that a port edit marks the page and the others do not.
constexpr int kTelnetPage = 6;

// The smallest page a table can drive: the constructor builds the controls, fill() shows every
// row, and recordBase() tells the record rows where their record starts.
class RowsPage : public SetupPage {
  public:
    explicit RowsPage(SetupContext& context) : SetupPage(kTelnetPage, context) {
        // Captions stand at x 16 and controls at x 120; the first row starts at y 36 and each
        // further one 32 lower. Captions, and the box itself, sit 4 below the top of their row.
        // The placement test repeats these numbers.
        setColumn({16, 120, 36, 32, 4});
        addFields(kRows);
    }
    void fill() override { fillFields(); }
    // The outlet whose record the "name" and "state" rows edit, -1 for none.
    int outlet = -1;
    // Refills only the record rows, so the others keep what the user sees. The Showing object
    // lives to the end of the function and thus spans the whole refill; the tests check that
    // nothing is stored by it.
    void showRecord() {
        const Showing showing(*this);
        fillFields(Rows::OfRecord);
    }

  protected:
    // Turns the chosen index into the start of that outlet's record. With -1 the record rows
    // neither refill nor store.
    int recordBase() const override {
        return outlet < 0 ? -1 : Section(kOutletsSection).recordBase(outlet);
    }
};

// A page of rows over a working copy of its own, shown in an active window; message boxes are
// recorded, never shown.
template <typename Page>
class PageOfRowsTest : public ::testing::Test {
  protected:
    // The list of shown boxes is static and outlives a test, so each test starts by emptying it.
    void SetUp() override {
        MessageBox::enableTestHook();
        MessageBox::clearShown();
    }
    void TearDown() override { MessageBox::disableTestHook(); }
    // Shows the page; the working copy as it is now becomes the reference copy.
    void open() {
        // Must run after the derived fixture has put its values into the working copy. Copied
        // earlier, the reference would differ from the start and the page would count as edited.
        reference = working;
        page.show();
        QApplication::setActiveWindow(&page);
        // Key events and focusWidget() depend on an active window. A failed ASSERT leaves only
        // this function, which is why callers wrap open() in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    }

    template <typename T>
    T* find(const char* name) {
        // The page type depends on the template parameter, so the call needs the "template"
        // keyword. A wrong name fails the test but does not stop it, and the caller then gets
        // null.
        T* widget = page.template findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void retype(const char* name, const QString& keys) { Retype(find<QLineEdit>(name), keys); }
    void leave() { LeaveField(); }
    bool hasFocus(const char* name) { return QApplication::focusWidget() == find<QWidget>(name); }
    QStringList shownTexts() const {
        QStringList texts;
        for (const MessageBox::Shown& box : MessageBox::shown())
            texts << box.text;
        return texts;
    }

    // Members are built in this order and destroyed in reverse. The images must come before the
    // tracker and the context made from them, and the page last, so that it is gone before
    // anything it works on.
    ConfigImage working;
    ConfigImage reference;
    ChangeTracker tracker{working, reference};
    bool baudRateChanged = false;
    SetupContext context{working, reference, tracker, baudRateChanged, {}};
    Page page{context};
};

class FieldRowsTest : public PageOfRowsTest<RowsPage> {
  protected:
    void SetUp() override {
        PageOfRowsTest::SetUp();
        // Outlets count from 1 here while the page's index counts from 0: page.outlet = 0 shows
        // "Outlet1".
        for (int k = 1; k <= 8; ++k)
            working.outlet(k).setName(QStringLiteral("Outlet%1").arg(k));
        working.outlet(1).setInitialState(3);
        working.outlet(2).setInitialState(2);
        working.telnetServer().setPort(23);
        working.time().setZone(-4);
        working.device().setDelayTime(5);
        // Neither 0 nor 1, so the tests can tell "not zero" from "equal to 1" and see that a tick
        // replaces the value.
        working.email().setEnabled(2);
        ASSERT_NO_FATAL_FAILURE(open());
        // The page was shown without a record; only now do the record rows have something to fill
        // from.
        page.outlet = 0;
        SetupPage::guardedFill(page);
    }
};

TEST_F(FieldRowsTest, RowsAreBuiltInTheColumnInTableOrder) {
    struct Place {
        const char* caption;
        const char* text;
        const char* control;
        QRect geometry;
    };
    const Place places[] = {
        {"nameCaption", "Name:", "name", {120, 36, 145, 21}},
        {"stateCaption", "State:", "state", {120, 68, 81, 21}},
        {"portCaption", "Port:", "port", {120, 100, 49, 21}},
        {"zoneCaption", "Zone:", "zone", {120, 132, 33, 21}},
        {"delayCaption", "Delay:", "delay", {120, 164, 33, 21}},
        {"enabledCaption", "Enabled:", "enabled", {120, 200, 17, 17}},
    };
    QWidget* previous = nullptr;
    for (const Place& p : places) {
        SCOPED_TRACE(p.control);
        QLabel* caption = find<QLabel>(p.caption);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), QLatin1String(p.text));
        // A caption is 4 below the top of its row. A box, told by its height of 17, is moved down
        // by the same 4, so both share one y; a field starts at the row's top.
        EXPECT_EQ(caption->pos(), QPoint(16, p.geometry.y() + (p.geometry.height() == 17 ? 0 : 4)));
        QWidget* control = find<QWidget>(p.control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), p.geometry);
        if (previous) {
            // The focus chain also holds widgets that Tab skips, such as labels, so the loop walks
            // on to the next one that takes Tab. The chain is a ring, so the walk ends at the
            // latest on the control it started from.
            QWidget* next = previous->nextInFocusChain();
            while (!(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            EXPECT_EQ(next, control) << "tab order";
        }
        previous = control;
    }
    // The unit starts 7 to the right of the 33 wide field and, like a caption, 4 below its top:
    // 164 + 4 = 168.
    EXPECT_EQ(find<QLabel>("delayUnit")->pos(), QPoint(120 + 33 + 7, 168));
    EXPECT_EQ(find<QLineEdit>("name")->maxLength(), 20);
    EXPECT_EQ(find<QComboBox>("state")->count(), 3);
}

TEST_F(FieldRowsTest, FillShowsTheStoredValuesAndRecordRowsThoseOfTheChosenRecord) {
    EXPECT_EQ(find<QLineEdit>("name")->text(), QStringLiteral("Outlet1"));
    EXPECT_EQ(find<QComboBox>("state")->currentText(), QStringLiteral("Off"));
    EXPECT_EQ(find<QLineEdit>("port")->text(), QStringLiteral("23"));
    EXPECT_EQ(find<QLineEdit>("zone")->text(), QStringLiteral("-4"));
    EXPECT_TRUE(find<QCheckBox>("enabled")->isChecked()) << "any value but 0 ticks it";
    EXPECT_EQ(working, reference) << "a fill stores nothing";
    EXPECT_FALSE(tracker.isMarked(kTelnetPage));

    // Index 1 is outlet(2), whose stored state 2 is the entry "On".
    page.outlet = 1;
    page.showRecord();
    EXPECT_EQ(find<QLineEdit>("name")->text(), QStringLiteral("Outlet2"));
    EXPECT_EQ(find<QComboBox>("state")->currentText(), QStringLiteral("On"));
    // Without a record the rows keep what they show.
    page.outlet = -1;
    page.showRecord();
    EXPECT_EQ(find<QLineEdit>("name")->text(), QStringLiteral("Outlet2"));
    EXPECT_EQ(working, reference);
}

TEST_F(FieldRowsTest, RecordRowsStoreIntoTheChosenRecordAndNowhereWithoutOne) {
    page.outlet = -1;
    retype("name", QStringLiteral("Pump"));
    EXPECT_EQ(working, reference) << "no record chosen: nothing stored";

    // Index 2 is outlet(3). The neighbour outlet(2) is checked as well, to catch a record base
    // that is off by one.
    page.outlet = 2;
    page.showRecord();
    retype("name", QStringLiteral("Pump"));
    EXPECT_EQ(working.outlet(3).name(), QStringLiteral("Pump"));
    EXPECT_EQ(working.outlet(2).name(), QStringLiteral("Outlet2"));
    // Emptied: the name the field held when the user came to it, and a box on leaving.
    retype("name", QString());
    // "Pump" was already stored during this visit to the field, yet the refused empty text goes
    // back past it to "Outlet3".
    EXPECT_EQ(working.outlet(3).name(), QStringLiteral("Outlet3"));
    leave();
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Outlet Name requires a value")});
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("name"));

    auto* state = find<QComboBox>("state");
    state->setFocus();
    // End picks the last entry, index 2, which is stored as 3.
    QTest::keyClick(state, Qt::Key_End);
    EXPECT_EQ(working.outlet(3).initialState(), 3) << "entry i is the stored value i + 1";
}

TEST_F(FieldRowsTest, NumbersAreStoredWhenInRangeAndRefusedOnLeaving) {
    retype("port", QStringLiteral("8a0"));
    EXPECT_EQ(find<QLineEdit>("port")->text(), QStringLiteral("80")) << "digits only";
    EXPECT_EQ(working.telnetServer().port(), 80);
    EXPECT_TRUE(tracker.isMarked(kTelnetPage));
    // The shorter numbers on the way, 7 to 7000, are in range; only the full 70000 exceeds 65535.
    // The value that returns is 23, not the 80 typed before, because the field was not left in
    // between. As 23 equals the reference copy, the page's mark goes too.
    retype("port", QStringLiteral("70000"));
    EXPECT_EQ(working.telnetServer().port(), 23) << "the value at focus-in comes back";
    EXPECT_FALSE(tracker.isMarked(kTelnetPage));
    leave();
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Port out of range")});
    EXPECT_TRUE(MessageBox::shown().first().beeped);
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("port"));
    // The refused text is selected: typing replaces it.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("23"));
    EXPECT_EQ(find<QLineEdit>("port")->text(), QStringLiteral("23"));
    EXPECT_FALSE(tracker.isMarked(kTelnetPage));
}

TEST_F(FieldRowsTest, ARowThatWaitsForANumberStoresNothingUntilItIsOne) {
    MessageBox::clearShown();
    // A lone minus sign is a legal start of a zone but not yet a number, so the stored -4 has to
    // stay.
    retype("zone", QStringLiteral("-"));
    EXPECT_EQ(working.time().zone(), -4);
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << "no conversion error while typing";
    // The key is added to the "-" already in the field, making "-5".
    QTest::keyClicks(find<QLineEdit>("zone"), QStringLiteral("5"));
    EXPECT_EQ(working.time().zone(), -5);
    // One below the lower limit of -12. The value goes back to the -4 from focus-in, not to the -5
    // stored a moment ago.
    retype("zone", QStringLiteral("-13"));
    EXPECT_EQ(working.time().zone(), -4);
}

TEST_F(FieldRowsTest, AnEmptiedFieldThatStoresNothingKeepsTheLastNumberAndLetsTheFocusGo) {
    retype("delay", QStringLiteral("42"));
    EXPECT_EQ(working.device().delayTime(), 42);
    retype("delay", QString());
    // Unlike the port, this row does not go back to the value at focus-in (5): the 42 typed during
    // the same visit stays.
    EXPECT_EQ(working.device().delayTime(), 42);
    leave();
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Delay out of range")});
    EXPECT_NE(QApplication::focusWidget(), find<QWidget>("delay"));
}

TEST_F(FieldRowsTest, ABoxStoresOneOrZero) {
    auto* box = find<QCheckBox>("enabled");
    // The stored 2 shows as a tick, so the first click clears the box and the second sets it.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(working.email().enabled(), 0);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(working.email().enabled(), 1) << "a tick stores 1, not the 2 it showed";
}

// Rows whose checks depend on more than the text: a length, a record being chosen, each key.
const FieldRow kCheckRows[] = {
    FieldRow::text("pin", "pinCaption", "PIN:", 0, &UserFields::pin, 81, 10)
        .digits()
        .minLength(4, "PIN too short")
        .ofRecord(),
    FieldRow::text("password", "passwordCaption", "Password:", 1, &UserFields::password, 145, 20)
        .required("Password")
        .checkedInRecordOnly()
        .ofRecord(),
    FieldRow::number("cycle", "cycleCaption", "Cycle:", 2, &DeviceFields::cycleTime, 33, 2)
        .digits()
        .range(1, 99, "Cycle out of range")
        .checkedWhileTyping()
        .focusStaysAway(),
    FieldRow::choice("target", "targetCaption", "Target:", 3, &EmailFields::enabled, 97),
};

// Sets no column of its own and leaves the places to the base class, since these tests look only
// at values, boxes and focus.
class ChecksPage : public SetupPage {
  public:
    explicit ChecksPage(SetupContext& context) : SetupPage(kTelnetPage, context) {
        addFields(kCheckRows);
        // The row names no entries, so the page supplies them. The list exists only after
        // addFields(), and it needs its entries before the first fill can select one.
        fieldControl<QComboBox>("target")->addItems({"none", "one", "two"});
    }
    void fill() override { fillFields(); }
    int user = -1;

  protected:
    int recordBase() const override {
        return user < 0 ? -1 : Section(kUsersSection).recordBase(user);
    }
};

class FieldChecksTest : public PageOfRowsTest<ChecksPage> {
  protected:
    void SetUp() override {
        PageOfRowsTest::SetUp();
        working.user(0).setPin(QStringLiteral("4321"));
        working.user(0).setPassword(QStringLiteral("pw"));
        working.device().setCycleTime(5);
        working.email().setEnabled(2);
        ASSERT_NO_FATAL_FAILURE(open());
        // No user is chosen yet, so this fills only "cycle" and "target"; tests of the record rows
        // set page.user themselves.
        SetupPage::guardedFill(page);
    }
};

TEST_F(FieldChecksTest, AMinimumLengthRefusesAShortTextButNotAnEmptyOne) {
    page.user = 0;
    SetupPage::guardedFill(page);
    // A refused text leaves what the field held when the user came to it.
    const struct {
        const char* typed;
        const char* stored;
        // The cases build on each other. "12" is refused and 4321 returns; the empty text is
        // accepted and stored; "123" is then refused back to that empty text, not to 4321; "1234"
        // just reaches the minimum of 4.
        bool refused;
    } cases[] = {{"12", "4321", true}, {"", "", false}, {"123", "", true}, {"1234", "1234", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MessageBox::clearShown();
        retype("pin", QLatin1String(c.typed));
        EXPECT_EQ(working.user(0).pin(), QLatin1String(c.stored));
        leave();
        EXPECT_EQ(shownTexts(), c.refused ? QStringList{"PIN too short"} : QStringList{});
        EXPECT_EQ(hasFocus("pin"), c.refused);
        if (c.refused) {
            EXPECT_TRUE(MessageBox::last().beeped);
        }
    }
}

TEST_F(FieldChecksTest, ACheckOnlyInARecordIsQuietWithoutOne) {
    retype("password", QString());
    leave();
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
    EXPECT_EQ(working, reference);

    // The same empty text as before, now with a user chosen: the check speaks up, the stored "pw"
    // stays and the focus returns.
    page.user = 0;
    retype("password", QString());
    EXPECT_EQ(working.user(0).password(), QStringLiteral("pw"));
    leave();
    EXPECT_EQ(shownTexts(), QStringList{"Password requires a value"});
    EXPECT_TRUE(hasFocus("password"));
}

TEST_F(FieldChecksTest, ARangeCheckedWhileTypingRefusesAtOnceAndStoresNothing) {
    retype("cycle", QStringLiteral("0"));
    EXPECT_EQ(shownTexts(), QStringList{"Cycle out of range"}) << "before the field is left";
    EXPECT_TRUE(MessageBox::last().beeped);
    EXPECT_EQ(working.device().cycleTime(), 5);
    // Runs the events still pending, so that a focus change queued by the box would have happened
    // before the check.
    QTest::qWait(0);
    EXPECT_TRUE(hasFocus("cycle")) << "the user keeps typing";
    // Leaving says nothing more; emptying stores nothing and says nothing.
    leave();
    retype("cycle", QString());
    EXPECT_EQ(shownTexts().size(), 1);
    EXPECT_EQ(working.device().cycleTime(), 5);
    // Both steps of the typing, 4 and 42, lie within 1 to 99, so no further box may appear.
    retype("cycle", QStringLiteral("42"));
    EXPECT_EQ(working.device().cycleTime(), 42);
    EXPECT_EQ(shownTexts().size(), 1);
}

TEST_F(FieldChecksTest, AListOfThePagesEntriesShowsTheStoredEntryOrNone) {
    auto* target = find<QComboBox>("target");
    // A choice row has no offset: stored 2 is index 2, unlike the state row where stored 2 is
    // index 1.
    EXPECT_EQ(target->currentIndex(), 2);
    working.email().setEnabled(3);  // no such entry
    SetupPage::guardedFill(page);
    EXPECT_EQ(target->currentIndex(), -1);
    target->setFocus();
    // Home picks index 0 although nothing was selected before, and that choice replaces the
    // unknown 3.
    QTest::keyClick(target, Qt::Key_Home);
    EXPECT_EQ(working.email().enabled(), 0);
}

}  // namespace
