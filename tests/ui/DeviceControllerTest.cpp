// The main window's exchanges with devices, without the window: login, refusal, a device that
// is not there, outlet commands with the auto-refresh that follows them, and the address rules.
#include <QSignalSpy>

#include "GuiFixture.h"
#include "ui/DeviceController.h"
#include "ui/ExchangeRunner.h"

namespace {

// Runs DeviceController against simulated devices with no window open. SetUp opens the store at
// the fixture's path and builds the controller over the store and the runner; the tests then send
// status queries through run or a switching command through outletCommand and judge the returned
// Outcome, the store's count and the refreshDue signals. The address test at the end needs no
// device and calls the static IsDeviceAddress on plain text.
class DeviceControllerTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(store.OpenDeviceStore(storePath()));
        controller = std::make_unique<DeviceController>(store, runner);
    }
    void TearDown() override {
        // The controller goes first, while the store and the runner it was built with still exist
        // and before the base fixture is taken down.
        controller.reset();
        GuiTest::TearDown();
    }

    static StatusStoreStep login(const QString& address) {
        StatusStoreStep step;
        step.kind = ExchangeKind::Login;
        step.address = address;
        return step;
    }
    DeviceController::Outcome query(const QString& address, const QString& password) {
        return controller->run(address, Protocol::BuildStatusQuery({kAdminName, password}),
                               login(address));
    }

    DeviceStore store;
    ExchangeRunner runner{nullptr};
    std::unique_ptr<DeviceController> controller;
};

TEST_F(DeviceControllerTest, ALoginAddsTheDeviceARefusalOrAMissingDeviceAddsNothing) {
    addDevice(21, QStringLiteral("Rack 21"));

    // A wrong password still gets an answer, so the outcome carries a status whose accepted is
    // false. The missing device below gives an error message and no status at all.
    const DeviceController::Outcome refused = query(QStringLiteral("127.0.0.21"), "wrong");
    EXPECT_EQ(refused.end, DeviceController::End::Refused);
    ASSERT_TRUE(refused.status);
    EXPECT_FALSE(refused.status->accepted);

    const DeviceController::Outcome missing = query(QStringLiteral("127.0.0.22"), kAdminPassword);
    EXPECT_EQ(missing.end, DeviceController::End::Failed);
    EXPECT_FALSE(missing.error.message.isEmpty());
    EXPECT_FALSE(missing.status);
    // Neither the refusal nor the failure may leave a record, so the count is checked after both.
    EXPECT_EQ(store.count(), 0);

    const DeviceController::Outcome accepted = query(QStringLiteral("127.0.0.21"), kAdminPassword);
    EXPECT_EQ(accepted.end, DeviceController::End::Accepted);
    ASSERT_TRUE(accepted.status);
    EXPECT_EQ(accepted.status->deviceName, QStringLiteral("Rack 21"));
    EXPECT_TRUE(accepted.deviceAdded);
    EXPECT_EQ(store.count(), 1);
    EXPECT_FALSE(query(QStringLiteral("127.0.0.21"), kAdminPassword).deviceAdded)
        << "a known device is not added twice";
}

TEST_F(DeviceControllerTest, AnOnWithADelayRefreshesUntilTheOutletsHaveSettled) {
    SimulatedDevice& device = addDevice(23, QStringLiteral("Rack 23"));
    // The spy is connected before the command is sent, so that an early refreshDue is counted too.
    QSignalSpy due(controller.get(), &DeviceController::refreshDue);
    const QString address = QStringLiteral("127.0.0.23");
    StatusStoreStep step;
    step.address = address;
    // The mask 0x04 has only its third bit set, which is outlet 3, the one polled below.
    const DeviceController::Outcome on =
        controller->outletCommand(address, {kAdminName, kAdminPassword}, Protocol::kActionOn, 0x04,
                                  QStringLiteral("1"), QStringLiteral("3"), step);
    ASSERT_EQ(on.end, DeviceController::End::Accepted);
    EXPECT_EQ(controller->autoRefreshIntervalMs(), 1000);
    // Each refresh the window answers with a query; the controller stops asking once outlet 3 is
    // on.
    QObject::connect(controller.get(), &DeviceController::refreshDue, [&] {
        controller->run(address, Protocol::BuildStatusQuery({kAdminName, kAdminPassword}), step);
    });
    // qWaitFor runs the event loop, which lets the refreshes arrive, and returns as soon as both
    // conditions hold or kBoundMs has passed.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return device.outletState(3) == 1 && due.size() >= 1; }, kBoundMs));
    const int asked = static_cast<int>(due.size());
    QTest::qWait(1500);
    // One refresh may already be due when the count is taken, hence the allowance of one more.
    EXPECT_LE(due.size(), asked + 1) << "the refresh goes on after the outlets settled";
}

TEST(DeviceControllerAddress, OnlyADeviceAddressIsOne) {
    // The broadcast address is well formed and still refused; the other refusals are an empty
    // text, three parts instead of four, a part above 255 and a host name.
    const struct {
        const char* text;
        bool device;
    } cases[] = {{"127.0.0.1", true}, {"10.9.9.4", true},   {"255.255.255.255", false}, {"", false},
                 {"1.2.3", false},    {"300.1.1.1", false}, {"rack-7.example", false}};
    for (const auto& c : cases)
        EXPECT_EQ(DeviceController::IsDeviceAddress(QLatin1String(c.text)), c.device) << c.text;
}

}  // namespace
