#include <gtest/gtest.h>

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
