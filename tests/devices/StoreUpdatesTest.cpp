/*
 * Exercises the functions that carry discovery results and reboot state into saved device records.
 * The store tests open a DeviceStore on a file in a temporary directory, call the function under
 * test and read the affected slots back through ReadDevice. Slots count from zero in append order,
 * so the expected indexes depend on the order of calls within each test. The last test needs no
 * store, because it changes a single record in memory.
 */
#include "devices/StoreUpdates.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/VtrError.h"
#include "devices/DeviceStore.h"

namespace {

// Only the final byte varies, so two identities are equal exactly when their arguments are.
DeviceIdentity Identity(quint8 last) {
    DeviceIdentity identity;
    identity.bytes = {0x00, 0x12, 0xab, 0x34, 0xcd, last};
    return identity;
}

class StoreUpdates : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // store that failed to open.
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(store_.OpenDeviceStore(dir_.filePath(QStringLiteral("VtrList.vtrData"))));
    }

    // Must stay declared before store_: members are destroyed in reverse order, so the store goes
    // away before the directory is deleted.
    QTemporaryDir dir_;
    DeviceStore store_;
};

}  // namespace

TEST_F(StoreUpdates, DiscoveryAddsUnknownAndRefreshesKnownDevices) {
    DeviceRecord known;
    known.setIdentity(Identity(1));
    known.setName(QStringLiteral("Old name"));
    known.setIpText(QStringLiteral("127.0.0.50"));
    known.setUserName(QStringLiteral("admin"));
    known.setPassword(QStringLiteral("pw"));
    store_.AppendDevice(known);

    // Identity(1) matches slot 0 although name and address both differ, so the record is updated
    // in place instead of appended.
    const DiscoveredSlot refreshed = RecordDiscoveredDevice(
        store_, {Identity(1), QStringLiteral("Rack 2"), QStringLiteral("127.0.0.2")});
    EXPECT_EQ(refreshed.slot, 0);
    EXPECT_FALSE(refreshed.added);
    const DeviceRecord after = store_.ReadDevice(0);
    EXPECT_EQ(after.name(), QStringLiteral("Rack 2"));
    EXPECT_EQ(after.ipText(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(after.userName(), QStringLiteral("admin"));  // saved credentials stay
    EXPECT_FALSE(after.isNew());

    const DiscoveredSlot added = RecordDiscoveredDevice(
        store_, {Identity(2), QStringLiteral("Lab"), QStringLiteral("127.0.0.3")});
    EXPECT_EQ(added.slot, 1);
    EXPECT_TRUE(added.added);
    // No user name or password is set here, since a discovered device brings none.
    DeviceRecord expected;
    expected.setIdentity(Identity(2));
    expected.setName(QStringLiteral("Lab"));
    expected.setIpText(QStringLiteral("127.0.0.3"));
    expected.setIsNew(true);
    EXPECT_EQ(store_.ReadDevice(1), expected);
    EXPECT_EQ(store_.count(), 2);
}

TEST_F(StoreUpdates, UnknownDeviceIsAddedOnceWithCredentialsOnlyWhenGiven) {
    const SeenDevice seen{Identity(7), QStringLiteral("Rack 7"), QStringLiteral("127.0.0.9")};
    EXPECT_EQ(AddUnknownDevice(store_, seen, std::nullopt), std::optional<int>(0));
    EXPECT_TRUE(store_.ReadDevice(0).userName().isEmpty());
    // The identity is already stored, so the result is empty and the count stays 1, even though
    // credentials are supplied this time.
    EXPECT_EQ(
        AddUnknownDevice(store_, seen, SavedCredentials{QStringLiteral("u"), QStringLiteral("p")}),
        std::nullopt);
    EXPECT_EQ(store_.count(), 1);

    const SeenDevice other{Identity(8), QStringLiteral("Rack 8"), QStringLiteral("127.0.0.8")};
    // The user name is cut to 20 characters: 24 go in and 20 are read back. The assertion is fatal
    // because the read below needs slot 1 to exist.
    ASSERT_EQ(
        AddUnknownDevice(store_, other,
                         SavedCredentials{QString(24, QLatin1Char('u')), QStringLiteral("pw")}),
        std::optional<int>(1));
    const DeviceRecord record = store_.ReadDevice(1);
    EXPECT_EQ(record.userName(), QString(20, QLatin1Char('u')));
    EXPECT_EQ(record.password(), QStringLiteral("pw"));
    EXPECT_TRUE(record.isNew());
}

TEST(RebootMarks, MarkRebootPendingRewritesOnlyThatRecord) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DeviceStore store;
    ASSERT_TRUE(store.OpenDeviceStore(dir.filePath(QStringLiteral("VtrList.vtrData"))));
    for (int i = 0; i < 3; ++i) {
        DeviceRecord record;
        record.setName(QStringLiteral("Bar %1").arg(i));
        record.setIpText(QStringLiteral("10.0.0.%1").arg(i + 1));
        record.setUserName(QStringLiteral("admin"));
        // None of these records sets an identity, yet each append takes its own slot, 0 to 2. Slot
        // 1 therefore holds "Bar 1" with address 10.0.0.2.
        store.AppendDevice(record);
    }
    // Copies of both neighbours are taken before the write, to reveal one that spills outside slot
    // 1.
    const DeviceRecord before0 = store.ReadDevice(0);
    const DeviceRecord before2 = store.ReadDevice(2);

    MarkRebootPending(store, 1);

    const DeviceRecord marked = store.ReadDevice(1);
    // Reading the raw byte pins the mark's position in the record layout, which a check through
    // rebootPending() alone would not do.
    EXPECT_EQ(marked.bytes()[90], 1);
    EXPECT_EQ(marked.name(), QStringLiteral("Bar 1"));
    EXPECT_EQ(marked.ipText(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(marked.userName(), QStringLiteral("admin"));
    EXPECT_EQ(store.ReadDevice(0), before0);
    EXPECT_EQ(store.ReadDevice(2), before2);
    // With slots 0 to 2 filled, 3 is the first index past the end.
    EXPECT_THROW(MarkRebootPending(store, 3), FileError);
}

TEST(RebootMarks, ConfirmedRebootClearsTheMarkAndTakesTheConfiguredAddress) {
    DeviceRecord record;
    record.setName(QStringLiteral("Rack"));
    record.setIpText(QStringLiteral("192.168.1.20"));
    record.setRebootPending(true);
    // The record is modified in place, and its old address gives way to the one passed in.
    ApplyRebootToRecord(record, QStringLiteral("10.0.0.5"));
    EXPECT_FALSE(record.rebootPending());
    EXPECT_EQ(record.ipText(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(record.name(), QStringLiteral("Rack"));
}
