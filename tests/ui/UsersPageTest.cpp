// The Users and Groups pages and their two selection dialogs, driven with keys and mouse.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "SetupFixture.h"
#include "config/ModelCatalogue.h"
#include "ui/TdownloadDLG.h"
#include "ui/TuploadDLG.h"
#include "ui/setup/GroupsPage.h"
#include "ui/setup/TOutletsDLG.h"
#include "ui/setup/TSelectGroupDLG.h"
#include "ui/setup/UsersPage.h"

namespace {

// Tab indices count from 0 while the upload boxes count from 1, so page 2 pairs with uploadBox(3)
// and page 3 with uploadBox(4).
constexpr int kUsersPage = 2;
constexpr int kGroupsPage = 3;

// Tests prepare the working image directly and then call refill(), after which they expect an
// unmarked caption and no picked user or group. From there they act through the widgets and
// compare both the widgets and the records in working(). The static helpers at the end are public
// so that a test without this fixture can call them too.
class UsersPageTest : public SetupTest {
  protected:
    // Users named `names` in slots 0.., each with a password and its own e-mail address; the
    // rest of the section zero. The page is filled again, as a page switch does.
    void setUsers(const QStringList& names) {
        // Zeroing has to come before the loop, as it would wipe the names and passwords written
        // there.
        zeroSection(kUsersSection);
        working().header().setUserCount(static_cast<quint8>(names.size()));
        for (int s = 0; s < names.size(); ++s) {
            auto user = working().user(s);
            user.setName(names[s]);
            user.setPassword(QStringLiteral("pw") + QString::number(s));
            user.setEmail(names[s] + QStringLiteral("@example.org"));
            // Slot 0 gets 0x01, slot 1 gets 0x02 and slot 7 gets 0x80. From slot 8 on the cast
            // drops the bit and the mask is 0, so a test that needs a mask in a high slot must set
            // it itself.
            user.setOutletMask(static_cast<quint8>(1u << s));
        }
        refill();
    }
    // Groups get a name and nothing else, so their outlet masks start at 0x00. An empty string in
    // the list makes an unnamed group that still counts and keeps its slot.
    void setGroups(const QStringList& names) {
        zeroSection(kGroupsSection);
        working().header().setGroupCount(static_cast<quint8>(names.size()));
        for (int g = 0; g < names.size(); ++g)
            working().group(g).setName(names[g]);
        refill();
    }
    // The length comes from the section table, so the zeros replace the section byte for byte. The
    // user or group count is not set here; the callers write it to the header afterwards.
    void zeroSection(int section) {
        const SectionDef& s = Section(section);
        working().setSection(section, QByteArray(s.length, '\0'));
    }

    TOutletsDLG& outletsDialog() { return windows->outletsDLG(); }
    TSelectGroupDLG& groupsDialog() { return windows->selectGroupDLG(); }

    // Clicks `button` of the page; `inDialog` runs inside the modal dialog it opens, or, with
    // `opens` false, the test fails if it opens one. A dialog left open is closed.
    void clickIntoDialog(const char* button, QDialog& dialog, const std::function<void()>& inDialog,
                         bool opens = true) {
        // The timer's lambda holds this local and the parameters by reference, so it has to run
        // before the function returns. Either the dialog's own event loop runs it or the wait
        // after the click does.
        bool ran = false;
        // The timer is started before the click because a modal dialog holds click() until it
        // closes. Its nested event loop then fires the timer, and the lambda acts on the open
        // dialog. Started after the click, it would come too late and the test would hang.
        QTimer::singleShot(0, &dialog, [&] {
            ran = dialog.isVisible();
            if (ran)
                inDialog();
            // The callback is expected to close the dialog itself. If it did not, reject() ends
            // the modal loop, so the mistake shows up as a failed test and not as a test that
            // hangs.
            if (dialog.isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                dialog.reject();
            }
        });
        click(button);
        // A button that opened no dialog left the timer behind.
        QTest::qWait(0);
        EXPECT_EQ(ran, opens) << button;
    }
    // The callback stays empty because a dialog that does open is rejected by clickIntoDialog()
    // and reported there twice: as left open, and as opened against `opens`.
    void clickWithoutDialog(const char* button, QDialog& dialog) {
        clickIntoDialog(
            button, dialog, [] {}, false);
    }

  public:
    // With `onlyShown` the hidden boxes are left out and the rest keep their order, so a list
    // index then no longer equals the box number minus one. isVisibleTo() asks whether the box
    // would show along with its dialog, so a dialog that is not on screen does not hide its boxes.
    static QStringList captions(QDialog& dialog, bool onlyShown) {
        QStringList texts;
        for (int n = 1; n <= 8; ++n) {
            const QByteArray name = "CheckBox" + QByteArray::number(n);
            QCheckBox* b = box(dialog, name.constData());
            if (!onlyShown || b->isVisibleTo(&dialog))
                texts << b->text();
        }
        return texts;
    }
    // A click toggles, so it is sent just when the state differs; ticking a box that is already
    // ticked must not clear it. The click lands 6 pixels from the left edge, on the indicator,
    // because a wide check box does not react to clicks in the empty space beyond its caption.
    static void tick(QDialog& dialog, int n, bool ticked) {
        const QByteArray name = "CheckBox" + QByteArray::number(n);
        QCheckBox* b = box(dialog, name.constData());
        if (b->isChecked() != ticked)
            QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
        EXPECT_EQ(b->isChecked(), ticked) << n;
    }
    // Box n gives bit n - 1, so boxes 1 and 8 ticked make 0x81. Hidden boxes count as well, which
    // lets a test see the bit of a group that is not offered.
    static quint8 ticks(QDialog& dialog) {
        quint8 mask = 0;
        for (int n = 1; n <= 8; ++n) {
            const QByteArray name = "CheckBox" + QByteArray::number(n);
            if (box(dialog, name.constData())->isChecked())
                mask |= static_cast<quint8>(1u << (n - 1));
        }
        return mask;
    }
};

using GroupsPageTest = UsersPageTest;

}  // namespace

TEST_F(UsersPageTest, AddUserNamesTheUserAfterTheNewCountUnlessThatNameIsTaken) {
    // The number in the name is the count after adding: one user gives NewUser2 and four give
    // NewUser5. If a listed user already has that name, "(1)" is appended.
    const struct {
        QStringList before;
        QString added;
    } cases[] = {
        {{"admin"}, "NewUser2"},
        {{"NewUser2"}, "NewUser2(1)"},
        {{"a", "b", "c", "d"}, "NewUser5"},
    };
    openWithModel("Vtr-U15", kUsersPage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added.toStdString());
        setUsers(c.before);
        // The new count n is also the number in the name, while the slot and the list index of the
        // new user are n - 1.
        const int n = static_cast<int>(c.before.size()) + 1;
        choose("userSelect", QStringLiteral("Add User"));
        EXPECT_EQ(working().header().userCount(), n);
        EXPECT_EQ(working().user(n - 1).name(), c.added);
        QStringList expected = c.before;
        expected << c.added << "-"
                 << "Add User"
                 << "Delete User";
        EXPECT_EQ(entries("userSelect"), expected);
        EXPECT_EQ(find<QComboBox>("userSelect")->currentIndex(), n - 1);
        EXPECT_EQ(text("UserName"), c.added);
        EXPECT_EQ(caption(kUsersPage), QStringLiteral("* Users"));
        EXPECT_TRUE(uploadBox(3));
        EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
    }
}

// The slot after the last user may hold a user of an earlier configuration (a file, a download
// that fetched fewer users): a new user never inherits its name, password or rights.
TEST_F(UsersPageTest, AddUserStartsFromAZeroedSlot) {
    openWithModel("Vtr-U15", kUsersPage);
    setUsers({"a", "b", "c", "d"});
    auto stale = working().user(4);
    // This slot lies just past the count of four, so its name does not count as taken. The new
    // user must become plain NewUser5, without "(1)", although the bytes of that name are already
    // there.
    stale.setName(QStringLiteral("NewUser5"));
    stale.setPassword(QStringLiteral("old"));
    stale.setRole(1);
    stale.setOutletMask(0xFF);
    stale.setEmail(QStringLiteral("gone@example.org"));
    refill();

    choose("userSelect", QStringLiteral("Add User"));
    EXPECT_EQ(working().header().userCount(), 5);
    // Comparing the whole record, zeros apart from the eight characters of the name, catches a
    // leftover in any field, including those the test did not fill.
    QByteArray expected(Section(kUsersSection).recordSize, '\0');
    expected.replace(UserFields::name.offset, 8, "NewUser5");
    EXPECT_EQ(working().record(kUsersSection, 4), expected);
    EXPECT_EQ(text("userPassword"), QString());
}

// Groups and events the same way: a group's slot and an event's slot start from zeros too.
TEST_F(GroupsPageTest, AddGroupStartsFromAZeroedSlot) {
    openWithModel("Vtr-U15", kGroupsPage);
    setGroups({"a"});
    // Filling the 22 bytes of the slot with a non-zero value makes any byte that is not cleared
    // show up in the comparison below.
    working().setRecord(kGroupsSection, 1, QByteArray(22, '\x7f'));
    refill();
    choose("groupSelect", QStringLiteral("Add Group"));
    QByteArray expected(Section(kGroupsSection).recordSize, '\0');
    // Group names use the count before adding, so the second group is NewGroup1, where the second
    // user would be NewUser2.
    expected.replace(0, 9, "NewGroup1");
    EXPECT_EQ(working().record(kGroupsSection, 1), expected);
}

TEST_F(UsersPageTest, TheListOffersAddUserOnlyBelowSixteenUsers) {
    openWithModel("Vtr-U15", kUsersPage);
    EXPECT_EQ(entries("userSelect"), (QStringList{"admin", "-", "Add User", "Delete User"}));
    QStringList fifteen;
    for (int s = 0; s < 15; ++s)
        fifteen << QStringLiteral("u%1").arg(s);
    // Fifteen users leave one free slot, so the next "Add User" succeeds and reaches the limit.
    setUsers(fifteen);
    choose("userSelect", QStringLiteral("Add User"));
    EXPECT_EQ(working().header().userCount(), 16);
    EXPECT_EQ(working().user(15).name(), QStringLiteral("NewUser16"));
    const QStringList after = entries("userSelect");
    // Sixteen names, the separator and "Delete User" make 18 entries. "Add User" has gone, so the
    // two remaining extra entries start at index 16.
    EXPECT_EQ(after.size(), 18);
    EXPECT_FALSE(after.contains(QStringLiteral("Add User")));
    EXPECT_EQ(after.mid(16), (QStringList{"-", "Delete User"}));

    // A count beyond the slots (a damaged file) lists the sixteen slots and no more.
    working().header().setUserCount(200);
    refill();
    EXPECT_EQ(entries("userSelect").size(), 18);
}

TEST_F(UsersPageTest, PickingAUserShowsItsFieldsAndEditsStoreIntoIt) {
    openWithModel("Vtr-U15-M", kUsersPage);
    setUsers({"ann", "bob"});
    working().user(1).setRole(1);
    working().user(1).setSendMail(1);
    working().user(1).setPin(QStringLiteral("4321"));
    // Filling the page again drops the pick, so the name is empty and the role shows no entry
    // until a user is chosen, although both slots hold data.
    refill();
    EXPECT_EQ(text("UserName"), QString());
    EXPECT_EQ(find<QComboBox>("userRole")->currentIndex(), -1);

    choose("userSelect", QStringLiteral("bob"));
    EXPECT_EQ(text("UserName"), QStringLiteral("bob"));
    EXPECT_EQ(find<QComboBox>("userRole")->currentText(), QStringLiteral("Admin"));
    EXPECT_EQ(text("userPassword"), QStringLiteral("pw1"));
    EXPECT_EQ(find<QLineEdit>("userPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(text("userEmail"), QStringLiteral("bob@example.org"));
    EXPECT_TRUE(find<QCheckBox>("userSendMail")->isChecked());
    EXPECT_EQ(text("userPin"), QStringLiteral("4321"));
    EXPECT_EQ(caption(kUsersPage), QStringLiteral("Users"));  // showing stores what was there

    // Renaming replaces the text of the list entry in place. The index must stay 1, because the
    // edits that follow are stored into the user picked there.
    retype("UserName", QStringLiteral("robert"));
    EXPECT_EQ(entries("userSelect").at(1), QStringLiteral("robert"));
    EXPECT_EQ(find<QComboBox>("userSelect")->currentIndex(), 1);
    retype("userPassword", QStringLiteral("secret"));
    retype("userEmail", QStringLiteral("r@example.org"));
    retype("userPin", QStringLiteral("98x76"));  // the letter is refused
    choose("userRole", QStringLiteral("User"));
    QTest::mouseClick(find<QCheckBox>("userSendMail"), Qt::LeftButton, Qt::NoModifier,
                      QPoint(6, 8));
    // The edits went into slot 1, the slot of the picked entry. Slot 0 is checked afterwards to
    // show that the neighbouring record was not written.
    const auto bob = working().user(1);
    EXPECT_EQ(bob.name(), QStringLiteral("robert"));
    EXPECT_EQ(bob.password(), QStringLiteral("secret"));
    EXPECT_EQ(bob.email(), QStringLiteral("r@example.org"));
    EXPECT_EQ(bob.pin(), QStringLiteral("9876"));
    EXPECT_EQ(bob.role(), 0);
    EXPECT_EQ(bob.sendMail(), 0);
    EXPECT_EQ(working().user(0).name(), QStringLiteral("ann"));
    EXPECT_EQ(working().user(0).password(), QStringLiteral("pw0"));
}

TEST_F(UsersPageTest, MarksFollowEveryEditAndItsUndoing) {
    openWithModel("Vtr-U15-M", kUsersPage);
    setUsers({"ann", "bob"});
    working().user(0).setPin(QStringLiteral("5678"));
    refill();
    choose("userSelect", QStringLiteral("ann"));
    // A shorter text leaves the old characters behind its end in the record, so each edit is
    // undone by retyping the whole old text.
    const struct {
        // The cases share one page and one user, so an undo has to restore the record completely
        // before the next edit; otherwise the next case would start out marked. The check box
        // needs no separate undo, as a second click reverses the first.
        const char* what;
        std::function<void()> edit;
        std::function<void()> undo;
    } cases[] = {
        {"name", [&] { retype("UserName", "anna"); }, [&] { retype("UserName", "ann"); }},
        {"password", [&] { retype("userPassword", "x"); }, [&] { retype("userPassword", "pw0"); }},
        {"email", [&] { retype("userEmail", "a@b"); },
         [&] { retype("userEmail", "ann@example.org"); }},
        {"pin", [&] { retype("userPin", "1234"); }, [&] { retype("userPin", "5678"); }},
        {"role", [&] { choose("userRole", "Admin"); }, [&] { choose("userRole", "User"); }},
        {"send mail", [&] { find<QCheckBox>("userSendMail")->click(); },
         [&] { find<QCheckBox>("userSendMail")->click(); }},
    };
    // The caption and the upload box must follow the difference from the reference image in both
    // directions: marked while a field differs, unmarked once the old value is back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        EXPECT_EQ(caption(kUsersPage), QStringLiteral("* Users"));
        EXPECT_TRUE(uploadBox(3));
        c.undo();
        EXPECT_EQ(caption(kUsersPage), QStringLiteral("Users"));
        EXPECT_FALSE(uploadBox(3));
    }
    // The last check compares whole images, so a change outside the fields the page shows would be
    // noticed too.
    EXPECT_EQ(working(), form().referenceImage());
}

TEST_F(UsersPageTest, TheSeparatorEmptiesTheFieldsAndEditsThenStoreNothing) {
    openWithModel("Vtr-U15-M", kUsersPage);
    setUsers({"ann", "bob"});
    choose("userSelect", QStringLiteral("bob"));
    // The separator is an ordinary list entry that can be chosen. Choosing it is refused with an
    // error, and the earlier pick of bob is dropped with it.
    choose("userSelect", QStringLiteral("-"));
    EXPECT_EQ(shownTexts(), QStringList{"Invalid selection"});
    EXPECT_TRUE(MessageBox::last().beeped);
    EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Error);
    EXPECT_EQ(find<QComboBox>("userSelect")->currentIndex(), -1);
    for (const char* field : {"UserName", "userPassword", "userEmail", "userPin"})
        EXPECT_EQ(text(field), QString()) << field;
    EXPECT_EQ(find<QComboBox>("userRole")->currentIndex(), -1);
    EXPECT_FALSE(find<QCheckBox>("userSendMail")->isChecked());

    // The snapshot is taken after the separator was chosen. Typing still works in the emptied
    // fields, but with no picked user there is no record to store into, so the image has to stay
    // equal to it.
    const ConfigImage before = working();
    retype("userEmail", QStringLiteral("nobody@example.org"));
    retype("UserName", QStringLiteral("ghost"));
    EXPECT_EQ(working(), before);
    EXPECT_EQ(caption(kUsersPage), QStringLiteral("Users"));
}

TEST_F(UsersPageTest, DeletingAUserClosesTheGapAndZeroesTheLastSlot) {
    openWithModel("Vtr-U15", kUsersPage);
    setUsers({"ann", "bob", "cid"});
    const QByteArray third = working().record(kUsersSection, 2);
    const ConfigImage before = working();

    choose("userSelect", QStringLiteral("bob"));
    // The question is asked while choose() is still running, so the answer has to be set
    // beforehand.
    MessageBox::setNextAnswer(MessageBox::No);
    choose("userSelect", QStringLiteral("Delete User"));
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Delete user bob ?"));
    EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Confirmation);
    EXPECT_EQ(working(), before);
    // Still editing bob: the list shows him again.
    EXPECT_EQ(find<QComboBox>("userSelect")->currentText(), QStringLiteral("bob"));

    MessageBox::setNextAnswer(MessageBox::Yes);
    choose("userSelect", QStringLiteral("Delete User"));
    EXPECT_EQ(working().header().userCount(), 2);
    EXPECT_EQ(working().record(kUsersSection, 0), before.record(kUsersSection, 0));
    // Deleting slot 1 of three moves record 2 into slot 1 unchanged, leaves record 0 alone and
    // zeroes slot 2, so nothing of the moved user remains beyond the new count of 2.
    EXPECT_EQ(working().record(kUsersSection, 1), third);
    EXPECT_EQ(working().record(kUsersSection, 2), QByteArray(123, '\0'));
    EXPECT_EQ(entries("userSelect"), (QStringList{"ann", "cid", "-", "Add User", "Delete User"}));
    // The pick is dropped and not passed to cid, who now has bob's index. Otherwise later edits or
    // a second deletion would hit a user nobody chose.
    EXPECT_EQ(find<QComboBox>("userSelect")->currentIndex(), -1);
    EXPECT_EQ(text("UserName"), QString());
    EXPECT_EQ(caption(kUsersPage), QStringLiteral("* Users"));
    EXPECT_TRUE(uploadBox(3));

    // Nobody is remembered now: a second "Delete User" says so and deletes nothing.
    MessageBox::clearShown();
    const ConfigImage afterDelete = working();
    choose("userSelect", QStringLiteral("Delete User"));
    EXPECT_EQ(shownTexts(), QStringList{UsersPage::kNoUserSelected});
    EXPECT_EQ(working(), afterDelete);
    EXPECT_EQ(find<QComboBox>("userSelect")->currentIndex(), -1);
}

TEST_F(UsersPageTest, TheOnlyUserIsNeverDeleted) {
    openWithModel("Vtr-U15", kUsersPage);
    const ConfigImage before = working();
    choose("userSelect", QStringLiteral("admin"));
    // A waiting "Yes" would let the deletion go through if the page asked. That it is still
    // pending afterwards proves that the refusal came without a question.
    MessageBox::queueAnswers({MessageBox::Yes});
    choose("userSelect", QStringLiteral("Delete User"));
    EXPECT_EQ(shownTexts(), QStringList{UsersPage::kOnlyUser});
    EXPECT_EQ(MessageBox::pendingAnswers(), 1);  // no question was asked
    EXPECT_EQ(working(), before);
    EXPECT_EQ(find<QComboBox>("userSelect")->currentText(), QStringLiteral("admin"));
}

TEST_F(UsersPageTest, LeavingTheNameReportsAnotherUsersNameButNotTheOwn) {
    openWithModel("Vtr-U15", kUsersPage);
    setUsers({"ann", "bob", "cid"});
    choose("userSelect", QStringLiteral("bob"));
    // Bob's own name gives no message, so the duplicate check must skip the slot being edited. The
    // cases run in order on the same user, and "Ann" is the last name that is accepted.
    const struct {
        const char* typed;
        QString message;
    } cases[] = {
        {"bob", {}},
        {"Ann", {}},  // names differ by case
        {"ann", "User ann already exists\rPlease enter a different user name"},
        {"cid", "User cid already exists\rPlease enter a different user name"},
        {"", "User Name requires a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MessageBox::clearShown();
        retype("UserName", QLatin1String(c.typed));
        leave();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
        } else {
            EXPECT_EQ(shownTexts(), QStringList{c.message});
            // After a refusal the focus must be back in the field, so the user can correct the
            // text before going on.
            EXPECT_TRUE(hasFocus("UserName"));
        }
    }
    // A duplicate is only reported and never stored: bob keeps the name accepted last.
    retype("UserName", QStringLiteral("ann"));
    // Neither the refused "ann" nor a part of it may reach the record; the name from the second
    // case is still there after three refused ones.
    EXPECT_EQ(working().user(1).name(), QStringLiteral("Ann"));
}

TEST_F(UsersPageTest, APinNeedsFourToTenDigitsOrNone) {
    openWithModel("Vtr-U15-M", kUsersPage);
    choose("userSelect", QStringLiteral("admin"));
    EXPECT_TRUE(find<QWidget>("userPin")->isVisibleTo(&form()));
    // The lengths cover both sides of the lower limit and the upper limit itself: 1 and 3 digits
    // are refused, 4 and 10 are accepted, and an empty PIN is allowed.
    const struct {
        const char* typed;
        bool refused;
    } cases[] = {{"123", true}, {"", false}, {"1", true}, {"1234", false}, {"1234567890", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MessageBox::clearShown();
        retype("userPin", QLatin1String(c.typed));
        leave();
        if (c.refused) {
            EXPECT_EQ(shownTexts(),
                      QStringList{"The Pin Number must be between 4 and 10 characters"});
            EXPECT_TRUE(MessageBox::last().beeped);
            EXPECT_TRUE(hasFocus("userPin"));
        } else {
            EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
        }
    }
    // The eleventh digit is cut off during entry, so the record gets the first ten and a PIN that
    // is too long does not arise from typing.
    retype("userPin", QStringLiteral("12345678901"));
    EXPECT_EQ(working().user(0).pin(), QStringLiteral("1234567890"));

    // The first set of windows is dropped before another model is opened, so form() and find()
    // below refer to the new one.
    windows.reset();
    openWithModel("Vtr-U15", kUsersPage);  // no modem: no PIN
    EXPECT_FALSE(find<QWidget>("userPin")->isVisibleTo(&form()));
    EXPECT_FALSE(find<QWidget>("userPinLabel")->isVisibleTo(&form()));
}

TEST_F(UsersPageTest, APickedUserWithoutPasswordKeepsThePageShown) {
    openWithModel("Vtr-U15", kUsersPage);
    choose("userSelect", QStringLiteral("Add User"));  // a new user has no password yet
    ASSERT_EQ(text("userPassword"), QString());
    // The switch is requested from code here, and the page has to undo it: the tab index is back
    // at the Users page by the time the call returns.
    tabs()->setCurrentIndex(kGroupsPage);
    EXPECT_EQ(tabs()->currentIndex(), kUsersPage);
    EXPECT_EQ(shownTexts(), QStringList{"Password requires a value"});
    // The focus may arrive only once the event loop has run, so it is polled for up to kBoundMs
    // and not checked once.
    QTRY_VERIFY_WITH_TIMEOUT(hasFocus("userPassword"), kBoundMs);

    retype("userPassword", QStringLiteral("pw"));
    tabs()->setCurrentIndex(kGroupsPage);
    EXPECT_EQ(tabs()->currentIndex(), kGroupsPage);

    // With no user picked the page may be left, whatever the field shows.
    tabs()->setCurrentIndex(kUsersPage);
    // Coming back to the page drops the pick. The password rule applies to a picked user, so the
    // empty password field does not hold the page now.
    EXPECT_EQ(find<QComboBox>("userSelect")->currentIndex(), -1);
    MessageBox::clearShown();
    tabs()->setCurrentIndex(0);
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
}

TEST_F(UsersPageTest, SelectOutletsShowsTheOutletNamesAndStoresTheTicksOnOk) {
    openWithModel("Vtr-U15", kUsersPage);
    // Outlets are numbered from 1 here, unlike users and groups: outlet(3) is the third one, whose
    // caption is at index 2.
    working().outlet(3).setName(QStringLiteral("Pump"));
    setUsers({"ann", "bob"});
    // Bits 0 and 7 stand for outlets 1 and 8. This replaces the 0x02 that setUsers() gave bob.
    working().user(1).setOutletMask(0x81);
    refill();

    // Nobody picked yet: nothing to choose outlets for.
    clickWithoutDialog("Button5", outletsDialog());
    EXPECT_EQ(shownTexts(), QStringList{UsersPage::kNoUserSelected});

    choose("userSelect", QStringLiteral("bob"));
    clickIntoDialog("Button5", outletsDialog(), [&] {
        EXPECT_EQ(outletsDialog().windowTitle(), QStringLiteral("Select Outlets"));
        EXPECT_EQ(captions(outletsDialog(), false), OutletNames(working()));
        EXPECT_EQ(captions(outletsDialog(), false).at(2), QStringLiteral("Pump"));
        EXPECT_EQ(ticks(outletsDialog()), 0x81);
        tick(outletsDialog(), 8, false);
        tick(outletsDialog(), 3, true);
        press(outletsDialog(), "CancelBTN");
    });
    // Cancelling leaves both the record and the page mark alone, although two boxes were changed
    // in the dialog.
    EXPECT_EQ(working().user(1).outletMask(), 0x81);
    EXPECT_EQ(caption(kUsersPage), QStringLiteral("Users"));

    clickIntoDialog("Button5", outletsDialog(), [&] {
        EXPECT_EQ(ticks(outletsDialog()), 0x81);  // the cancelled ticks are gone
        tick(outletsDialog(), 8, false);
        tick(outletsDialog(), 3, true);
        press(outletsDialog(), "OkBTN");
    });
    // Starting from 0x81, clearing box 8 removes 0x80 and ticking box 3 adds 0x04, which gives
    // 0x05. Ann's 0x01 shows that just the picked user was written.
    EXPECT_EQ(working().user(1).outletMask(), 0x05);
    EXPECT_EQ(working().user(0).outletMask(), 0x01);
    EXPECT_EQ(caption(kUsersPage), QStringLiteral("* Users"));
    EXPECT_TRUE(uploadBox(3));
}

TEST_F(UsersPageTest, SelectGroupsOffersOnlyNamedGroupsUnderTheirNames) {
    openWithModel("Vtr-U15", kUsersPage);
    choose("userSelect", QStringLiteral("admin"));
    clickWithoutDialog("selectGroupBTN", groupsDialog());
    EXPECT_EQ(shownTexts(), QStringList{"There are no groups to choose from."});
    EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Information);

    tabs()->setCurrentIndex(kGroupsPage);
    setGroups({"Racks", "", "Lights"});
    tabs()->setCurrentIndex(kUsersPage);
    choose("userSelect", QStringLiteral("admin"));
    // The mask is set after the pick and without a refill, so the dialog has to read it from the
    // image when it opens. 0x06 means groups 2 and 3, and group 2 has no name.
    working().user(0).setGroupMask(0x06);
    clickIntoDialog("selectGroupBTN", groupsDialog(), [&] {
        EXPECT_EQ(groupsDialog().windowTitle(), QStringLiteral("Select Groups"));
        // The unnamed group in the middle is hidden but not renumbered: "Lights" stays on box 3,
        // which is why the ticks below use 1 and 3.
        EXPECT_EQ(captions(groupsDialog(), true), (QStringList{"Racks", "Lights"}));
        EXPECT_EQ(ticks(groupsDialog()), 0x06);
        tick(groupsDialog(), 1, true);
        tick(groupsDialog(), 3, false);
        press(groupsDialog(), "CancelBTN");
    });
    EXPECT_EQ(working().user(0).groupMask(), 0x06);

    clickIntoDialog("selectGroupBTN", groupsDialog(), [&] {
        tick(groupsDialog(), 1, true);
        tick(groupsDialog(), 3, false);
        QTest::keyClick(&groupsDialog(), Qt::Key_Return);  // "Ok" is the default
    });
    // The hidden box of the unnamed group kept its bit.
    EXPECT_EQ(working().user(0).groupMask(), 0x03);
    EXPECT_EQ(caption(kUsersPage), QStringLiteral("* Users"));
}

TEST_F(GroupsPageTest, AddingGroupsNamesThemFromZeroAndListsDeleteOnceThereAreAny) {
    openWithModel("Vtr-U15", kGroupsPage);
    EXPECT_EQ(entries("groupSelect"), (QStringList{"--", "Add Group"}));
    // The loop variable is the count before adding as well as the slot, the list index and the
    // number in the name of the new group.
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        choose("groupSelect", QStringLiteral("Add Group"));
        EXPECT_EQ(working().group(c).name(), QStringLiteral("NewGroup%1").arg(c));
        EXPECT_EQ(text("groupName"), QStringLiteral("NewGroup%1").arg(c));
        EXPECT_EQ(find<QComboBox>("groupSelect")->currentIndex(), c);
    }
    EXPECT_EQ(working().header().groupCount(), 3);
    EXPECT_EQ(entries("groupSelect"), (QStringList{"NewGroup0", "NewGroup1", "NewGroup2", "--",
                                                   "Add Group", "Delete Group"}));
    EXPECT_EQ(caption(kGroupsPage), QStringLiteral("* Groups"));
    EXPECT_TRUE(uploadBox(4));

    // Seven groups leave one free slot. Adding the eighth, NewGroup7, fills the last one and "Add
    // Group" leaves the list.
    setGroups({"a", "b", "c", "d", "e", "f", "g"});
    choose("groupSelect", QStringLiteral("Add Group"));
    EXPECT_EQ(working().group(7).name(), QStringLiteral("NewGroup7"));
    EXPECT_FALSE(entries("groupSelect").contains(QStringLiteral("Add Group")));
}

TEST_F(GroupsPageTest, NamesAreEditedInPlaceAndDuplicatesReportedWhenLeft) {
    openWithModel("Vtr-U15", kGroupsPage);
    setGroups({"Racks", "Lights"});
    choose("groupSelect", QStringLiteral("Lights"));
    retype("groupName", QStringLiteral("Lamps"));
    EXPECT_EQ(working().group(1).name(), QStringLiteral("Lamps"));
    EXPECT_EQ(entries("groupSelect").at(1), QStringLiteral("Lamps"));
    EXPECT_EQ(find<QComboBox>("groupSelect")->currentIndex(), 1);
    EXPECT_EQ(caption(kGroupsPage), QStringLiteral("* Groups"));
    // Typing the old name again makes the record equal to the reference, so the mark goes away
    // without an upload or a reload.
    retype("groupName", QStringLiteral("Lights"));
    EXPECT_EQ(caption(kGroupsPage), QStringLiteral("Groups"));

    const struct {
        const char* typed;
        QString message;
    } cases[] = {
        {"Lights", {}},
        {"Racks", "Group Racks is already used\rPlease select a different one"},
        {"", "Group Name requires a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MessageBox::clearShown();
        retype("groupName", QLatin1String(c.typed));
        leave();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
        } else {
            EXPECT_EQ(shownTexts(), QStringList{c.message});
            EXPECT_TRUE(hasFocus("groupName"));
        }
    }
}

TEST_F(GroupsPageTest, DeletingAGroupClosesTheGap) {
    openWithModel("Vtr-U15", kGroupsPage);
    setGroups({"a", "b", "c"});
    // A mask on the last group shows that its whole record moves into the gap and not just its
    // name.
    working().group(2).setOutletMask(0x44);
    const ConfigImage before = working();
    choose("groupSelect", QStringLiteral("b"));
    MessageBox::setNextAnswer(MessageBox::No);
    choose("groupSelect", QStringLiteral("Delete Group"));
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Delete group b ?"));
    EXPECT_EQ(working(), before);
    EXPECT_EQ(find<QComboBox>("groupSelect")->currentText(), QStringLiteral("b"));

    MessageBox::setNextAnswer(MessageBox::Yes);
    choose("groupSelect", QStringLiteral("Delete Group"));
    EXPECT_EQ(working().header().groupCount(), 2);
    EXPECT_EQ(working().record(kGroupsSection, 1), before.record(kGroupsSection, 2));
    EXPECT_EQ(working().record(kGroupsSection, 2), QByteArray(22, '\0'));
    EXPECT_EQ(entries("groupSelect"), (QStringList{"a", "c", "--", "Add Group", "Delete Group"}));
    EXPECT_EQ(text("groupName"), QString());
    EXPECT_EQ(caption(kGroupsPage), QStringLiteral("* Groups"));

    MessageBox::clearShown();
    const ConfigImage afterDelete = working();
    choose("groupSelect", QStringLiteral("Delete Group"));
    EXPECT_EQ(shownTexts(), QStringList{GroupsPage::kNoGroupSelected});
    EXPECT_EQ(working(), afterDelete);
}

// Deleting "Network" must not make "Weekend off" switch off "Servers", move users between
// groups or leave an AutoPing entry pointing at whatever group comes next.
TEST_F(GroupsPageTest, DeletingAGroupKeepsEveryOtherReferenceOnItsGroup) {
    openWithModel("Vtr-U15", kGroupsPage);
    setUsers({"ann", "bob", "cid"});
    setGroups({"Servers", "Network", "Lab"});
    // Bit g stands for group g. Deleting group 1 removes bit 1 and moves the higher bits down by
    // one: 0b110 becomes 0b10, 0b001 stays as it is and 0b010 becomes 0.
    working().user(0).setGroupMask(0b110);  // Network and Lab
    working().user(1).setGroupMask(0b001);  // Servers
    working().user(2).setGroupMask(0b010);  // Network
    // From 8 on the value means group applyTo - 8: 8 is Servers, 9 Network and 10 Lab. After the
    // deletion 10 has to become 9, 9 has to become "none", and 8 and the outlet value 2 must not
    // change.
    const struct {
        const char* name;
        quint8 applyTo;
    } events[] = {{"Weekend off", 9}, {"Lab night", 10}, {"Pump", 2}, {"All servers", 8}};
    for (int e = 0; e < 4; ++e) {
        auto event = working().timedEvent(e);
        event.setName(QLatin1String(events[e].name));
        event.setMonth(1);
        event.setDay(1);
        event.setApplyTo(events[e].applyTo);
    }
    working().autoPing(0).setApplyTo(9);
    working().autoPing(1).setApplyTo(10);
    // An entry that applies to nothing holds -1 and must come through the renumbering unchanged.
    // Timed events express the same state as 0xFF.
    working().autoPing(2).setApplyTo(-1);
    refill();

    choose("groupSelect", QStringLiteral("Network"));
    MessageBox::setNextAnswer(MessageBox::Yes);
    choose("groupSelect", QStringLiteral("Delete Group"));
    // The question lists what would lose its target. "Lab night" and the second AutoPing entry are
    // merely renumbered and so are not named. AutoPing entries are counted from 1 in the text, so
    // index 0 appears as AutoPing 1.
    EXPECT_EQ(MessageBox::last().text,
              QStringLiteral("Delete group Network ?\r\rIt is used by:\r"
                             "Timed Event Weekend off\rAutoPing 1\r"
                             "They will then apply to no outlet or group."));

    EXPECT_EQ(entries("groupSelect"),
              (QStringList{"Servers", "Lab", "--", "Add Group", "Delete Group"}));
    EXPECT_EQ(working().user(0).groupMask(), 0b10);  // Lab
    EXPECT_EQ(working().user(1).groupMask(), 0b01);  // Servers
    EXPECT_EQ(working().user(2).groupMask(), 0b00);
    EXPECT_EQ(working().timedEvent(0).applyTo(), 0xFF);  // no outlet or group
    EXPECT_EQ(working().timedEvent(1).applyTo(), 9);     // still Lab
    EXPECT_EQ(working().timedEvent(2).applyTo(), 2);
    EXPECT_EQ(working().timedEvent(3).applyTo(), 8);
    EXPECT_EQ(working().autoPing(0).applyTo(), -1);
    EXPECT_EQ(working().autoPing(1).applyTo(), 9);
    EXPECT_EQ(working().autoPing(2).applyTo(), -1);
    // Every page whose section moved goes into the next upload.
    for (int page : {2, 3, 11, 12})
        EXPECT_TRUE(caption(page).startsWith(QStringLiteral("* "))) << page;
    // The box numbers are the page numbers above plus one. A page left out of the upload would
    // leave the device with old references to the renumbered groups.
    for (int box : {3, 4, 12, 13})
        EXPECT_TRUE(uploadBox(box)) << box;
}

TEST_F(GroupsPageTest, TheSeparatorLeavesNoGroupToEditOrDelete) {
    openWithModel("Vtr-U15", kGroupsPage);
    setGroups({"a", "b"});
    choose("groupSelect", QStringLiteral("b"));
    choose("groupSelect", QStringLiteral("--"));
    EXPECT_EQ(text("groupName"), QString());
    const ConfigImage before = working();
    retype("groupName", QStringLiteral("typed"));
    choose("groupSelect", QStringLiteral("Delete Group"));
    EXPECT_EQ(shownTexts(), QStringList{GroupsPage::kNoGroupSelected});
    clickWithoutDialog("groupSelectOutletBTN", outletsDialog());
    // Messages collect until clearShown(), so both refusals are compared in order. Deleting and
    // selecting outlets each have their own text for a missing pick.
    EXPECT_EQ(shownTexts(), (QStringList{GroupsPage::kNoGroupSelected, "No Group Selected !"}));
    EXPECT_EQ(working(), before);
}

TEST_F(GroupsPageTest, SelectOutletsStoresTheGroupsMaskOnOkOnly) {
    openWithModel("Vtr-U15", kGroupsPage);
    setGroups({"a", "b"});
    working().group(1).setOutletMask(0x10);
    choose("groupSelect", QStringLiteral("b"));
    clickIntoDialog("groupSelectOutletBTN", outletsDialog(), [&] {
        EXPECT_EQ(captions(outletsDialog(), false), OutletNames(working()));
        EXPECT_EQ(ticks(outletsDialog()), 0x10);
        tick(outletsDialog(), 2, true);
        press(outletsDialog(), "CancelBTN");
    });
    EXPECT_EQ(working().group(1).outletMask(), 0x10);
    clickIntoDialog("groupSelectOutletBTN", outletsDialog(), [&] {
        tick(outletsDialog(), 2, true);
        press(outletsDialog(), "OkBTN");
    });
    // Box 2 adds 0x02 to the stored 0x10, which gives 0x12. Group 0 keeps its zero mask.
    EXPECT_EQ(working().group(1).outletMask(), 0x12);
    EXPECT_EQ(working().group(0).outletMask(), 0x00);
    EXPECT_EQ(caption(kGroupsPage), QStringLiteral("* Groups"));
    EXPECT_TRUE(uploadBox(4));
}

// The dialog is used here without pages or a fixture, so its captions are the built-in ones,
// before any outlet names are set.
TEST(UsersPageDialogs, KeepTheirOwnCaptionsUntilNamedAndTheMaskUntilOk) {
    TOutletsDLG outlets;
    EXPECT_EQ(
        UsersPageTest::captions(outlets, false),
        (QStringList{"1. Outlet One", "2. Outlet Two", "3. Outlet three", "4. Outlet Four",
                     "5. Outlet Five", "6. Outlet Six", "7. Outlet Seven", "8. Outlet Eight"}));
    // 0xA5 has bits 0, 2, 5 and 7 set, so boxes 1, 3, 6 and 8 must be ticked once the dialog
    // shows.
    outlets.setMask(0xA5);
    // execModal() blocks until the dialog closes, so the check and the Escape key are queued
    // beforehand and run inside its event loop.
    QTimer::singleShot(0, &outlets, [&] {
        EXPECT_EQ(UsersPageTest::ticks(outlets), 0xA5);
        QTest::keyClick(&outlets, Qt::Key_Escape);
    });
    EXPECT_FALSE(outlets.execModal());
    EXPECT_EQ(outlets.mask(), 0xA5);
}

TEST_F(UsersPageTest, AUserAddedAndUploadedWithTheUsersPageSwitchesOnlyItsOutlets) {
    SimulatedDevice& device = addDevice(2, QStringLiteral("Rack"));
    seedStore({listed(device, QStringLiteral("Rack"))});
    openWindows();
    clickItem(QStringLiteral("Rack"));
    ASSERT_EQ(view(), QStringLiteral("Control"));

    TdownloadDLG& download = windows->downloadDLG();
    // The button press is queued before the clicks that lead to the download dialog, so that it
    // runs from the event loop once the dialog is there.
    QTimer::singleShot(0, &download, [&] { press(download, "Button1"); });
    click("ConnectButton");
    click("downloadBtn");
    ASSERT_EQ(view(), QStringLiteral("Setup"));
    // The device starts with two users, so the one added below takes slot 2, which is read back
    // from the device after the upload.
    ASSERT_EQ(working().header().userCount(), 2);

    tabs()->setCurrentIndex(kUsersPage);
    choose("userSelect", QStringLiteral("Add User"));
    retype("UserName", QStringLiteral("operator"));
    retype("userPassword", QStringLiteral("Pw-op-4410"));
    clickIntoDialog("Button5", outletsDialog(), [&] {
        tick(outletsDialog(), 1, true);
        tick(outletsDialog(), 3, true);
        press(outletsDialog(), "OkBTN");
    });
    // Adding and editing a user must tick the Users box and no other. The upload then sends this
    // one page, and the device still has to end up with the new user count of 3.
    for (int b = 1; b <= TuploadDLG::kSelectionCount; ++b)
        EXPECT_EQ(uploadBox(b), b == 3) << b;

    MessageBox::clearShown();
    device.clearLog();
    click("ConnectButton");
    click("uploadBtn");
    TuploadDLG& upload = windows->uploadDLG();
    ASSERT_TRUE(upload.isVisible());
    press(upload, "OkBTN");
    EXPECT_EQ(shownTexts(), QStringList{"Upload Complete"});
    const auto uploaded = device.image().user(2);
    EXPECT_EQ(uploaded.name(), QStringLiteral("operator"));
    EXPECT_EQ(uploaded.outletMask(), 0x05);
    EXPECT_EQ(device.image().header().userCount(), 3);

    // Both outlets are switched off first, so that a state of 1 later can only come from the "On"
    // command.
    device.setOutletState(2, 0);
    device.setOutletState(3, 0);
    click("ConnectButton");
    type("controlUSER", QStringLiteral("operator"));
    type("controlPASS", QStringLiteral("Pw-op-4410"));
    MessageBox::clearShown();
    click("loginBtn");
    ASSERT_EQ(view(), QStringLiteral("Control"));
    // These boxes count from 0: outletCB1 is outlet 2 and outletCB2 is outlet 3. Together they
    // make the 0x06 expected in the log, while the user's own mask 0x05 covers outlets 1 and 3.
    for (const char* name : {"outletCB1", "outletCB2"})
        QTest::mouseClick(find<QCheckBox>(name), Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    type("controlDelay", QStringLiteral("0"));
    device.clearLog();
    click("Button1");  // On
    // The log was cleared just before the click, so its first entry belongs to this command. The
    // assertion stops the test before first() is called on an empty list.
    ASSERT_GE(device.log().size(), 1);
    EXPECT_EQ(device.log().entries().first().userName, QStringLiteral("operator"));
    EXPECT_EQ(device.log().entries().first().maskOrIndex, 0x06);
    // The command carries both outlets, and 0x06 & 0x05 leaves 0x04, outlet 3. Waiting for that
    // outlet first gives the check of outlet 2 its meaning: by then the command has taken effect.
    EXPECT_TRUE(QTest::qWaitFor([&] { return device.outletState(3) == 1; }, kBoundMs));
    EXPECT_EQ(device.outletState(2), 0);  // not one of the user's outlets
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
}
