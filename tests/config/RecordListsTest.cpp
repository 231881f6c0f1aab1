#include <gtest/gtest.h>

#include <QDateTime>

#include "config/ConfigImage.h"
#include "config/RecordLists.h"

using namespace RecordLists;

namespace {

// Groups in slots 0.. named as given ("" leaves a slot in use without a name).
ConfigImage withGroups(const QStringList& names) {
    ConfigImage image;
    image.header().setGroupCount(static_cast<quint8>(names.size()));
    for (int g = 0; g < names.size(); ++g) {
        image.group(g).setName(names[g]);
        image.group(g).setOutletMask(static_cast<quint8>(g + 1));
    }
    return image;
}

void addEvent(ConfigImage& image, int slot, const char* name, int applyTo) {
    image.timedEvent(slot).setName(QLatin1String(name));
    image.timedEvent(slot).setApplyTo(static_cast<quint8>(applyTo));
}

}  // namespace

TEST(RecordListsTest, ApplyToCountsOutletsThenTheNamedGroups) {
    ConfigImage image = withGroups({"Servers", "", "Lab"});
    image.outlet(1).setName(QStringLiteral("Router"));
    const QStringList entries = ApplyToEntries(image);
    ASSERT_EQ(entries.size(), 10);
    EXPECT_EQ(entries.first(), QStringLiteral("1 - Router"));
    EXPECT_EQ(entries.mid(8), (QStringList{"G - Servers", "G - Lab"}));
    const struct {
        int index;
        int group;
    } cases[] = {{-1, -1}, {0, -1}, {7, -1}, {8, 0}, {9, 2}, {10, -1}, {255, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(GroupOfApplyTo(image, c.index), c.group) << c.index;
}

TEST(RecordListsTest, CloseRecordGapMovesTheLaterRecordsDownWithinTheUsedOnes) {
    ConfigImage image = withGroups({"a", "b", "c", "d"});
    image.group(5).setName(QStringLiteral("unused"));  // beyond the used ones: never touched
    const ConfigImage before = image;
    CloseRecordGap(image, kGroupsSection, 1, 4);
    EXPECT_EQ(image.record(kGroupsSection, 0), before.record(kGroupsSection, 0));
    EXPECT_EQ(image.record(kGroupsSection, 1), before.record(kGroupsSection, 2));
    EXPECT_EQ(image.record(kGroupsSection, 2), before.record(kGroupsSection, 3));
    EXPECT_EQ(image.record(kGroupsSection, 3), QByteArray(22, '\0'));
    EXPECT_EQ(image.record(kGroupsSection, 5), before.record(kGroupsSection, 5));

    // A slot outside the used ones, or a count beyond the section, changes nothing outside it.
    const ConfigImage after = image;
    CloseRecordGap(image, kGroupsSection, 4, 4);
    EXPECT_EQ(image, after);
    CloseRecordGap(image, kTimedEventsSection, 15, 99);
    EXPECT_EQ(image.record(kTimedEventsSection, 15), QByteArray(31, '\0'));
}

TEST(RecordListsTest, DeletingAGroupKeepsTheOtherReferencesOnTheirGroups) {
    // Slot 1 is in use without a name: it has no Apply To entry, so "Lab" is entry 9.
    ConfigImage image = withGroups({"Servers", "", "Network", "Lab"});
    image.header().setUserCount(3);
    image.user(0).setGroupMask(0b1101);     // Servers, Network, Lab
    image.user(1).setGroupMask(0b0100);     // Network
    image.user(2).setGroupMask(0b0010);     // the unnamed one
    image.user(3).setGroupMask(0b0100);     // not a used slot: left alone
    addEvent(image, 0, "Off at night", 9);  // Network
    addEvent(image, 1, "Lab", 10);          // Lab
    addEvent(image, 2, "Outlet", 3);
    image.timedEvent(5).setApplyTo(9);  // a free slot: no event, left alone
    image.autoPing(0).setApplyTo(9);
    image.autoPing(1).setApplyTo(10);
    image.autoPing(2).setApplyTo(8);
    image.autoPing(3).setApplyTo(-1);

    const GroupReferences references = ReferencesToGroup(image, 2);
    EXPECT_EQ(references.timedEvents, QList<int>{0});
    EXPECT_EQ(references.autoPings, QList<int>{0});
    EXPECT_EQ(references.describe(image), (QStringList{"Timed Event Off at night", "AutoPing 1"}));

    DeleteGroup(image, 2);
    EXPECT_EQ(image.header().groupCount(), 3);
    EXPECT_EQ(image.group(2).name(), QStringLiteral("Lab"));
    EXPECT_EQ(image.group(2).outletMask(), 4);
    EXPECT_EQ(image.record(kGroupsSection, 3), QByteArray(22, '\0'));
    EXPECT_EQ(image.user(0).groupMask(), 0b101);
    EXPECT_EQ(image.user(1).groupMask(), 0b000);
    EXPECT_EQ(image.user(2).groupMask(), 0b010);
    EXPECT_EQ(image.user(3).groupMask(), 0b0100);
    EXPECT_EQ(image.timedEvent(0).applyTo(), kNoEventTarget);
    EXPECT_EQ(image.timedEvent(1).applyTo(), 9);
    EXPECT_EQ(image.timedEvent(2).applyTo(), 3);
    EXPECT_EQ(image.timedEvent(5).applyTo(), 9);
    EXPECT_EQ(image.autoPing(0).applyTo(), kNoPingTarget);
    EXPECT_EQ(image.autoPing(1).applyTo(), 9);
    EXPECT_EQ(image.autoPing(2).applyTo(), 8);
    EXPECT_EQ(image.autoPing(3).applyTo(), -1);

    // A slot that is not in use deletes nothing.
    const ConfigImage after = image;
    DeleteGroup(image, 3);
    EXPECT_EQ(image, after);
}

TEST(RecordListsTest, UsersWithoutPasswordLooksAtTheUsedSlotsOnly) {
    ConfigImage image;
    image.header().setUserCount(3);
    const char* const names[] = {"ann", "bob", "cid", "dan"};
    for (int s = 0; s < 4; ++s)
        image.user(s).setName(QLatin1String(names[s]));
    image.user(0).setPassword(QStringLiteral("pw"));
    EXPECT_EQ(UsersWithoutPassword(image), (QStringList{"bob", "cid"}));
    image.header().setUserCount(1);
    EXPECT_TRUE(UsersWithoutPassword(image).isEmpty());
}

TEST(RecordListsTest, ListedSlotsFollowEachSectionsRule) {
    ConfigImage image;
    image.header().setUserCount(2);
    image.user(2).setName(QStringLiteral("beyond the count"));
    image.header().setGroupCount(99);  // more than the slots: all of them
    image.timedEvent(1).setName(QStringLiteral("b"));
    image.timedEvent(4).setName(QStringLiteral("e"));
    const struct {
        int section;
        QList<int> listed;
    } cases[] = {
        {kUsersSection, {0, 1}},
        {kGroupsSection, {0, 1, 2, 3, 4, 5, 6, 7}},
        {kTimedEventsSection, {1, 4}},
        {kAutoPingSection, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListedSlots(image, c.section), c.listed) << c.section;
    EXPECT_EQ(SlotNamed(image, kTimedEventsSection, QStringLiteral("e")), 4);
    EXPECT_EQ(SlotNamed(image, kTimedEventsSection, QString()), -1);  // a free slot is no event
    EXPECT_TRUE(NameTaken(image, kTimedEventsSection, QStringLiteral("e"), 1));
    EXPECT_FALSE(NameTaken(image, kTimedEventsSection, QStringLiteral("e"), 4));
    // Only the listed slots count: slot 2 is beyond the users' count.
    EXPECT_FALSE(NameTaken(image, kUsersSection, QStringLiteral("beyond the count"), -1));
}

TEST(RecordListsTest, AddingStartsFromAZeroedSlotWithTheNewName) {
    const QDateTime now(QDate(2026, 3, 14), QTime(15, 9, 26));
    const struct {
        int section;
        int used;              // records before adding
        const char* existing;  // the name record 0 has
        int slot;              // where the new record goes
        const char* name;
    } cases[] = {
        {kUsersSection, 1, "admin", 1, "NewUser2"},
        {kUsersSection, 1, "NewUser2", 1, "NewUser2(1)"},
        {kGroupsSection, 0, "", 0, "NewGroup0"},
        {kGroupsSection, 2, "NewGroup2", 2, "NewGroup2"},  // groups are not made unique
        {kTimedEventsSection, 3, "x", 3, "NewEvent4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigImage image;
        for (int s = 0; s < c.used; ++s) {
            image.setRecord(c.section, s, QByteArray(Section(c.section).recordSize, 'x'));
            WriteField(image.data() + Section(c.section).recordBase(s),
                       c.section == kUsersSection    ? UserFields::name
                       : c.section == kGroupsSection ? GroupFields::name
                                                     : TimedEventFields::name,
                       s == 0 ? QLatin1String(c.existing) : QStringLiteral("r%1").arg(s));
        }
        image.header().setUserCount(c.section == kUsersSection ? c.used : 0);
        image.header().setGroupCount(c.section == kGroupsSection ? c.used : 0);
        // What an earlier configuration left in the slot is not kept (its name is empty, so
        // that it is a free event slot).
        QByteArray left(Section(c.section).recordSize, '\x7f');
        left[0] = left[1] = '\0';
        image.setRecord(c.section, c.slot, left);

        ASSERT_EQ(AddRecord(image, c.section, now), c.slot);
        EXPECT_EQ(RecordName(image, c.section, c.slot), QLatin1String(c.name));
        EXPECT_EQ(ListedSlots(image, c.section).size(), c.used + 1);
        QByteArray rest = image.record(c.section, c.slot);
        if (c.section != kTimedEventsSection) {
            // Byte 0 of a user is its slot number, then the name; a group starts with its name.
            const int nameAt = c.section == kUsersSection ? 1 : 0;
            rest.replace(nameAt, 21, QByteArray(21, '\0'));
            EXPECT_EQ(rest, QByteArray(Section(c.section).recordSize, '\0'));
        }
    }
    // The header's counts are bytes 17 and 18.
    ConfigImage image;
    image.header().setUserCount(15);
    ASSERT_EQ(AddRecord(image, kUsersSection, now), 15);
    EXPECT_EQ(image.data()[17], 16);
    // Full: nothing changes.
    const ConfigImage full = image;
    EXPECT_EQ(AddRecord(image, kUsersSection, now), -1);
    EXPECT_EQ(image, full);
}

TEST(RecordListsTest, ANewEventTakesTheFirstFreeSlotAndStartsNow) {
    ConfigImage image;
    image.timedEvent(0).setName(QStringLiteral("a"));
    image.timedEvent(2).setName(QStringLiteral("c"));  // slot 1 is a gap left by a file
    ASSERT_EQ(
        AddRecord(image, kTimedEventsSection, QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26))), 1);
    // Bytes of the record: name (21), reserved, minute, hour, day, month, year - 1900, reserved,
    // repeat, action, applyTo.
    QByteArray expected(31, '\0');
    expected.replace(0, 9, QByteArray("NewEvent3"));
    const char tail[] = {
        0, 9, 15, 14, 3, 126, 0, kNewEventRepeat, kNewEventAction, kNewEventTarget};
    expected.replace(21, 10, QByteArray(tail, 10));
    EXPECT_EQ(image.record(kTimedEventsSection, 1), expected);

    for (int s = 0; s < 16; ++s)
        image.timedEvent(s).setName(QStringLiteral("e%1").arg(s));
    const ConfigImage full = image;
    EXPECT_EQ(AddRecord(image, kTimedEventsSection, QDateTime::currentDateTime()), -1);
    EXPECT_EQ(image, full);
}

TEST(RecordListsTest, DeletingARecordClosesTheGapOfItsList) {
    ConfigImage image;
    image.header().setUserCount(3);
    for (int s = 0; s < 3; ++s) {
        image.user(s).setName(QStringLiteral("u%1").arg(s));
        image.timedEvent(s).setName(QStringLiteral("e%1").arg(s));
    }
    image.timedEvent(15).setName(QStringLiteral("last"));

    DeleteRecord(image, kUsersSection, 1);
    EXPECT_EQ(image.header().userCount(), 2);
    EXPECT_EQ(image.user(1).name(), QStringLiteral("u2"));
    EXPECT_EQ(image.record(kUsersSection, 2), QByteArray(123, '\0'));

    // Events move down over all sixteen slots, the last one included.
    DeleteRecord(image, kTimedEventsSection, 0);
    EXPECT_EQ(image.timedEvent(0).name(), QStringLiteral("e1"));
    EXPECT_EQ(image.timedEvent(14).name(), QStringLiteral("last"));
    EXPECT_EQ(image.record(kTimedEventsSection, 15), QByteArray(31, '\0'));

    // A slot that is not listed deletes nothing: beyond the users' count, a free event slot.
    const ConfigImage after = image;
    DeleteRecord(image, kUsersSection, 2);
    DeleteRecord(image, kTimedEventsSection, 3);
    DeleteRecord(image, kAutoPingSection, 0);
    EXPECT_EQ(image, after);
}
