// What the Users, Groups and Timed Events pages share: the picker, editing the record picked,
// adding, deleting, and the rule that a name is never another record's. One table of the three
// pages, driven with keys as the user does.
#include "SetupFixture.h"
#include "config/ConfigImage.h"
#include "config/RecordLists.h"

namespace {

struct ListPage {
    const char* title;
    int page;
    int section;
    const FieldDef* nameField;
    const char* picker;
    const char* name;
    const char* addEntry;
    const char* deleteEntry;
    const char* newName;    // of the record added to two
    const char* question;   // deleting "Z"
    const char* duplicate;  // leaving the name "A" on another record
};

const ListPage kPages[] = {
    {"Users", 2, kUsersSection, &UserFields::name, "userSelect", "UserName", "Add User",
     "Delete User", "NewUser3", "Delete user Z ?",
     "User A already exists\rPlease enter a different user name"},
    {"Groups", 3, kGroupsSection, &GroupFields::name, "groupSelect", "groupName", "Add Group",
     "Delete Group", "NewGroup2", "Delete group Z ?",
     "Group A is already used\rPlease select a different one"},
    {"Timed Events", 11, kTimedEventsSection, &TimedEventFields::name, "timedEventSelect",
     "timedEventName", "Add Event", "Delete Event", "NewEvent3", "Delete event Z",
     "Timed Event A is already used\rPlease select a different one"},
};

class RecordListPagesTest : public SetupTest {
  protected:
    // Records "A" and "B" in slots 0 and 1, the rest of the section zero; the page filled again.
    void setRecords(const ListPage& p) {
        const SectionDef& s = Section(p.section);
        working().setSection(p.section, QByteArray(s.length, '\0'));
        const char* const names[] = {"A", "B"};
        for (int slot = 0; slot < 2; ++slot)
            WriteField(working().data() + s.recordBase(slot), *p.nameField,
                       QLatin1String(names[slot]));
        // Users leave the page only with a password.
        working().user(0).setPassword(QStringLiteral("pw0"));
        working().user(1).setPassword(QStringLiteral("pw1"));
        working().header().setUserCount(p.section == kUsersSection ? 2 : 1);
        working().header().setGroupCount(p.section == kGroupsSection ? 2 : 0);
        refill();
    }
    QString nameIn(const ListPage& p, int slot) {
        return RecordLists::RecordName(working(), p.section, slot);
    }
};

TEST_F(RecordListPagesTest, PickEditAddAndDeleteRecords) {
    openWithModel("Vtr-U15", kPages[0].page);
    for (const ListPage& p : kPages) {
        SCOPED_TRACE(p.title);
        tabs()->setCurrentIndex(p.page);
        ASSERT_EQ(tabs()->currentIndex(), p.page);
        setRecords(p);
        MessageBox::clearShown();

        // An edit goes into the record picked, and the picker shows it at once.
        choose(p.picker, QStringLiteral("B"));
        EXPECT_EQ(text(p.name), QStringLiteral("B"));
        retype(p.name, QStringLiteral("C"));
        EXPECT_EQ(nameIn(p, 1), QStringLiteral("C"));
        EXPECT_EQ(entries(p.picker).mid(0, 2), (QStringList{"A", "C"}));
        EXPECT_EQ(find<QComboBox>(p.picker)->currentIndex(), 1);
        leave();

        // Another record's name, or none, never reaches the image; leaving says why.
        retype(p.name, QStringLiteral("A"));
        EXPECT_EQ(nameIn(p, 0), QStringLiteral("A"));
        EXPECT_EQ(nameIn(p, 1), QStringLiteral("C"))
            << text(p.name).toStdString() << " " << entries(p.picker).join(",").toStdString() << " "
            << nameIn(p, 0).toStdString();
        leave();
        EXPECT_EQ(shownTexts(), QStringList{QLatin1String(p.duplicate)});
        EXPECT_TRUE(hasFocus(p.name));
        retype(p.name, QStringLiteral("D"));
        leave();
        EXPECT_EQ(nameIn(p, 1), QStringLiteral("D"));

        // A new record goes after the others, picked, with its fields shown; the page is marked.
        choose(p.picker, QLatin1String(p.addEntry));
        EXPECT_EQ(nameIn(p, 2), QLatin1String(p.newName));
        EXPECT_EQ(find<QComboBox>(p.picker)->currentIndex(), 2);
        EXPECT_EQ(text(p.name), QLatin1String(p.newName));
        EXPECT_EQ(caption(p.page), QStringLiteral("* ") + QLatin1String(p.title));

        // Switching records: the edit goes into the record now picked, no other.
        choose(p.picker, QStringLiteral("A"));
        EXPECT_EQ(text(p.name), QStringLiteral("A"));
        retype(p.name, QStringLiteral("Z"));
        EXPECT_EQ(nameIn(p, 0), QStringLiteral("Z"));
        EXPECT_EQ(nameIn(p, 1), QStringLiteral("D"));
        EXPECT_EQ(nameIn(p, 2), QLatin1String(p.newName));

        // Deleting the record picked closes the gap; nothing is picked after it.
        MessageBox::clearShown();
        MessageBox::setNextAnswer(MessageBox::Yes);
        choose(p.picker, QLatin1String(p.deleteEntry));
        EXPECT_EQ(shownTexts(), QStringList{QLatin1String(p.question)});
        EXPECT_EQ(RecordLists::ListedSlots(working(), p.section), (QList<int>{0, 1}));
        EXPECT_EQ(nameIn(p, 0), QStringLiteral("D"));
        EXPECT_EQ(nameIn(p, 1), QLatin1String(p.newName));
        EXPECT_EQ(working().record(p.section, 2), QByteArray(Section(p.section).recordSize, '\0'));
        EXPECT_EQ(find<QComboBox>(p.picker)->currentIndex(), -1);
        EXPECT_EQ(text(p.name), QString());

        // With nothing picked, typing stores nothing.
        const ConfigImage before = working();
        retype(p.name, QStringLiteral("Q"));
        leave();
        EXPECT_EQ(working(), before);
        EXPECT_EQ(shownTexts(), QStringList{QLatin1String(p.question)});
    }
}

}  // namespace
