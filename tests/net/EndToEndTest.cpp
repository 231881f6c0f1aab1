// The link's engines against the in-process device simulator on loopback.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "devices/DeviceStore.h"
#include "net/DeviceCommand.h"
#include "net/Discovery.h"
#include "net/RebootExchange.h"
#include "protocol/OutletControl.h"
#include "sim/DeviceSimulator.h"
#include "sim/SimFixture.h"

namespace {

// Upper limit in milliseconds for a wait on something that has to happen. qWaitFor returns as soon
// as its condition holds, so only a failing run spends the whole time.
constexpr int kBoundMs = 5000;

const Protocol::Credentials kAdmin{kAdminName, kAdminPassword};
const Protocol::Credentials kGuest{kUserName, kUserPassword};

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(store.OpenDeviceStore(dir.filePath(QStringLiteral("VtrList.vtrData"))));
    }

    // The outlets are given as a bit mask with bit 0 for outlet 1. Callers keep the returned
    // reference, and the discovery test still uses the first one after adding a second device, so
    // the simulator must not move a device it has handed out.
    SimulatedDevice& addDevice(const QString& address, const QString& name, quint8 present) {
        SimDeviceConfig config = TestDeviceConfig();
        config.address = QHostAddress(address);
        config.setName(name);
        config.presentOutlets = present;
        SimulatedDevice& device = sim.addDevice(config);
        device.start();
        return device;
    }

    DeviceEndpoint endpointOf(const SimulatedDevice& device) const {
        return DeviceEndpoint::fromText(device.address().toString(), device.port());
    }

    // Runs one exchange to its end with a command of its own. The handler is connected before
    // start() so that no outcome can be missed, and qWaitFor keeps the event loop turning
    // meanwhile. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value; after a time-out a default outcome goes back instead of front() on an empty vector.
    CommandOutcome run(const SimulatedDevice& device, const QByteArray& request,
                       ExchangeKind kind) {
        DeviceCommand command;
        std::vector<CommandOutcome> outcomes;
        QObject::connect(&command, &DeviceCommand::finished,
                         [&](const CommandOutcome& o) { outcomes.push_back(o); });
        StatusStoreStep step;
        // The kind decides what the store does with an accepted status: Login may add the device,
        // Command leaves the store as it is.
        step.kind = kind;
        EXPECT_TRUE(command.start(endpointOf(device), request, step, &store));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !outcomes.empty(); }, kBoundMs));
        return outcomes.empty() ? CommandOutcome() : outcomes.front();
    }

    QTemporaryDir dir;
    DeviceStore store;
    DeviceSimulator sim;
};

}  // namespace

TEST_F(EndToEnd, LoginShowsThePresentOutletsAndAddsTheDevice) {
    SimulatedDevice& device = addDevice(QStringLiteral("127.0.0.1"), QStringLiteral("Rack 1"),
                                        0x13);  // outlets 1, 2 and 5
    const CommandOutcome outcome =
        run(device, Protocol::BuildStatusQuery(kAdmin), ExchangeKind::Login);
    ASSERT_TRUE(outcome.status);
    EXPECT_TRUE(outcome.result());
    const StatusResult& status = *outcome.status;
    // Rows are packed without gaps: mask 0x13 gives three rows for outlets 1, 2 and 5, so outlet 5
    // sits at index 2. Outlet numbers count from 1, row numbers from 0.
    ASSERT_EQ(status.rows.size(), 3u);
    EXPECT_EQ(status.rows[2].outlet, 5);
    EXPECT_EQ(status.rows[2].row, 2);
    EXPECT_FALSE(status.hasInputB);
    EXPECT_EQ(status.deviceName, QStringLiteral("Rack 1"));
    EXPECT_EQ(status.identity, device.identity());

    ASSERT_EQ(outcome.addedSlot, std::optional<int>(0));
    EXPECT_EQ(store.ReadDevice(0).identity(), device.identity());
    EXPECT_EQ(store.ReadDevice(0).name(), QStringLiteral("Rack 1"));

    const CommandOutcome wrong =
        run(device, Protocol::BuildStatusQuery({kAdminName, "nope"}), ExchangeKind::Login);
    EXPECT_FALSE(wrong.result());
    EXPECT_EQ(store.count(), 1);
}

TEST_F(EndToEnd, OnPendsThenTheAutoRefreshSeesTheOutletsSettle) {
    SimulatedDevice& device =
        addDevice(QStringLiteral("127.0.0.1"), QStringLiteral("Rack 2"), 0xFF);
    OutletControl::AutoRefresh refresh;
    // The refresh has to know of the command before it is given the status that answers it, so
    // this call comes before statusApplied().
    refresh.commandSent(Protocol::kActionOn, 2);
    // Mask 0x05 has bits 0 and 2 set and so selects outlets 1 and 3. They are rows 0 and 2 in the
    // checks at the end, and row 1 has to stay off.
    const CommandOutcome on =
        run(device,
            OutletControl::BuildCommand(kAdmin, Protocol::kActionOn, 0x05, QStringLiteral("2"),
                                        QStringLiteral("3")),
            ExchangeKind::Command);
    ASSERT_TRUE(on.status);
    refresh.statusApplied(*on.status);
    EXPECT_TRUE(refresh.willFire());
    EXPECT_EQ(store.count(), 0);  // commands never add a device

    // The refresh queries (at the device's pace, bounded in number) until all have settled.
    StatusResult last = *on.status;
    // Each round waits 40 ms, announces the tick, queries and hands the answer back. Twenty rounds
    // put the limit at 800 ms of pauses plus the queries themselves, so a device that never
    // settles fails the check after the loop instead of hanging the test.
    for (int tick = 0; tick < 20 && refresh.active(); ++tick) {
        QTest::qWait(40);
        refresh.ticked();
        const CommandOutcome query =
            run(device, Protocol::BuildStatusQuery(kAdmin), ExchangeKind::Command);
        ASSERT_TRUE(query.status);
        last = *query.status;
        refresh.statusApplied(last);
    }
    EXPECT_FALSE(refresh.active());
    EXPECT_EQ(last.rows[0].stateCode, 1);
    EXPECT_EQ(last.rows[2].stateCode, 1);
    EXPECT_EQ(last.rows[1].stateCode, 0);
    EXPECT_EQ(device.outletState(3), 1);
}

TEST_F(EndToEnd, RebootAcceptedOrRefusedByRole) {
    SimulatedDevice& device =
        addDevice(QStringLiteral("127.0.0.1"), QStringLiteral("Rack 3"), 0xFF);
    struct Case {
        Protocol::Credentials credentials;
        RebootResult::Outcome outcome;
        const char* message;
    };
    // The accepted case comes last because it leaves the device rebooting. The two refusals run
    // first, against a device that is still up.
    const Case cases[] = {
        {{kAdminName, "wrong"},
         RebootResult::Outcome::Refused,
         "Username or Password is incorrect"},
        {kGuest, RebootResult::Outcome::Refused, "Invalid user rights"},
        {kAdmin, RebootResult::Outcome::Done, ""},
    };
    for (const Case& c : cases) {
        RebootExchange reboot;
        std::vector<RebootResult> results;
        QObject::connect(&reboot, &RebootExchange::finished,
                         [&](const RebootResult& r) { results.push_back(r); });
        ASSERT_TRUE(reboot.start(endpointOf(device), c.credentials, device.image()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, kBoundMs));
        EXPECT_EQ(results[0].outcome, c.outcome) << c.message;
        EXPECT_EQ(results[0].message, QString::fromLatin1(c.message));
    }
    // Three requests were sent and one was accepted, so a count of 1 shows that the refused ones
    // did not restart anything.
    EXPECT_EQ(device.rebootCount(), 1);

    // A Header for another model is refused as a type mismatch.
    ConfigImage other = device.image();
    // Turns 1 into 2 and any other count into 1, so the header differs from the device's own
    // whatever the test configuration holds.
    other.header().setInputCount(other.header().inputCount() == 1 ? 2 : 1);
    RebootExchange reboot;
    std::vector<RebootResult> results;
    QObject::connect(&reboot, &RebootExchange::finished,
                     [&](const RebootResult& r) { results.push_back(r); });
    // The accepted reboot above may still be in progress. Without this wait the next request could
    // meet a device that is restarting and fail for that reason rather than for its header.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device.isRebooting(); }, kBoundMs));
    ASSERT_TRUE(reboot.start(endpointOf(device), kAdmin, other));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, kBoundMs));
    EXPECT_EQ(results[0].message, QStringLiteral("Type Mismatch"));
}

TEST_F(EndToEnd, DiscoveryFindsEverySimulatedDevice) {
    SimulatedDevice& a = addDevice(QStringLiteral("127.0.0.2"), QStringLiteral("Rack A"), 0xFF);
    SimulatedDevice& b = addDevice(QStringLiteral("127.0.0.3"), QStringLiteral("Rack B"), 0xFF);
    const quint16 port = sim.startDiscovery(0);

    Discovery discovery(store);
    std::vector<DiscoveryResult> results;
    QObject::connect(&discovery, &Discovery::finished,
                     [&](const DiscoveryResult& r) { results.push_back(r); });
    ASSERT_TRUE(discovery.start(QHostAddress(QStringLiteral("127.0.0.1")), port));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 8000));
    ASSERT_TRUE(results[0].ok());
    EXPECT_EQ(results[0].devices.size(), 2u);

    ASSERT_EQ(store.count(), 2);
    // The devices may answer in either order, so slots are looked up by identity and not assumed.
    // The ASSERTs that follow keep a negative slot out of ReadDevice().
    const int slotA = store.FindDevice(a.identity());
    const int slotB = store.FindDevice(b.identity());
    ASSERT_GE(slotA, 0);
    ASSERT_GE(slotB, 0);
    EXPECT_EQ(store.ReadDevice(slotA).ipText(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(store.ReadDevice(slotB).name(), QStringLiteral("Rack B"));
    EXPECT_TRUE(store.ReadDevice(slotB).isNew());
}
