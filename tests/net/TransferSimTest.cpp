/*
 * Runs the download and upload engines over a loopback connection to a simulated device that SetUp
 * creates anew for each test. The Download and Upload helpers build their own connection and
 * engine per call, run the event loop until finished fires and return the result. Tests then
 * compare that result with the device's image and its request log. Faults and image changes set on
 * the device last across calls within one test.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <optional>

#include "devices/DeviceStore.h"
#include "net/DialogExchange.h"
#include "net/DownloadEngine.h"
#include "net/TransferTestSupport.h"
#include "net/UploadEngine.h"
#include "sim/SimulatedDevice.h"

// Download and upload end to end against a simulated device on loopback.

namespace {

// Only an upper bound: RunUntil returns as soon as the result is there, so a passing test does not
// wait this long.
constexpr int kRunLimitMs = 20000;

// Other code here depends on these values: the admin user matches TestCredentials(), the device
// name and address form the proposed file name, userCount sets how many user records travel, and
// DeviceRefusals departs from the 15.0 rating and firmware 1.3.
ConfigImage DeviceConfiguration() {
    ConfigImage image;
    auto header = image.header();
    header.setCurrentRating(15.0f);
    header.setInputCount(1);
    header.setUserCount(2);
    header.setGroupCount(1);
    header.setFirmwareMajor(1);
    header.setFirmwareMinor(3);
    image.device().setName(QStringLiteral("Rack 2"));
    image.device().setBaudRate(9600);
    for (int k = 1; k <= 8; ++k)
        image.outlet(k).setName(QStringLiteral("Outlet %1").arg(k));
    auto admin = image.user(0);
    admin.setName(QStringLiteral("admin"));
    admin.setPassword(QStringLiteral("s3cret"));
    admin.setRole(1);
    auto guest = image.user(1);
    guest.setSlot(1);
    guest.setName(QStringLiteral("guest"));
    guest.setPassword(QStringLiteral("guest"));
    image.group(0).setName(QStringLiteral("Servers"));
    image.ipAddress().setAddress(QStringLiteral("10.0.0.5"));
    image.telnetServer().setEnabled(1);
    image.telnetServer().setPort(23);
    image.time().setYear(2009);
    auto event = image.timedEvent(0);
    event.setName(QStringLiteral("Nightly"));
    event.setYear(109);
    event.setApplyTo(1);
    return image;
}

class TransferSimTest : public ::testing::Test {
  protected:
    // The port is read after start(), so the endpoint points at the device already running.
    void SetUp() override {
        SimDeviceConfig config;
        config.image = DeviceConfiguration();
        device = std::make_unique<SimulatedDevice>(config);
        device->start();
        endpoint = DeviceEndpoint::fromText(QStringLiteral("127.0.0.1"), device->port());
    }

    // Fills the caller's image in place. If no result comes within the limit, the failed
    // expectation is recorded and a default result is returned, so callers still need to check the
    // status.
    DownloadResult Download(ConfigImage& image) {
        DialogExchange exchange;
        DownloadEngine engine(exchange, image);
        std::optional<DownloadResult> result;
        QObject::connect(&engine, &DownloadEngine::finished,
                         [&](const DownloadResult& r) { result = r; });
        EXPECT_TRUE(engine.start(endpoint, TestCredentials()));
        EXPECT_TRUE(RunUntil([&] { return result.has_value(); }, kRunLimitMs));
        return result.value_or(DownloadResult());
    }

    // The store and slot name the record to be marked for a reboot. They are set before start();
    // callers that don't care leave them at null and -1.
    UploadResult Upload(ConfigImage& image, const UploadPlan::Selection& selection,
                        DeviceStore* store = nullptr, int slot = -1) {
        DialogExchange exchange;
        UploadEngine engine(exchange, image);
        engine.setRebootTarget(store, slot);
        std::optional<UploadResult> result;
        QObject::connect(&engine, &UploadEngine::finished,
                         [&](const UploadResult& r) { result = r; });
        EXPECT_TRUE(engine.start(endpoint, TestCredentials(), selection));
        EXPECT_TRUE(RunUntil([&] { return result.has_value(); }, kRunLimitMs));
        return result.value_or(UploadResult());
    }

    std::unique_ptr<SimulatedDevice> device;
    DeviceEndpoint endpoint;
};

}  // namespace

TEST_F(TransferSimTest, DownloadBringsTheDevicesConfiguration) {
    ConfigImage image;
    const DownloadResult result = Download(image);
    ASSERT_TRUE(result.complete());
    // userCount 2: three user records are fetched.
    EXPECT_EQ(result.requests.size(), 1 + 1 + 8 + 3 + 8 + 7 + 16 + 16);
    // The sum above is 60, and the device must have logged as many 'G' requests as the engine
    // lists, so none was lost or repeated unnoticed.
    EXPECT_EQ(device->log().count('G'), result.requests.size());
    EXPECT_EQ(image, device->image());
    EXPECT_EQ(image.time().year(), 2009);
    EXPECT_EQ(image.timedEvent(0).applyTo(), 1);
    EXPECT_EQ(result.proposedFileName, QStringLiteral("Vtr-Rack 2-10.0.0.5.vtrcfg"));
}

TEST_F(TransferSimTest, UploadedSectionsReachTheDeviceAndMarkIt) {
    ConfigImage image;
    // Starting from the device's own configuration keeps the header in agreement with it; a
    // different current rating is refused as a type mismatch.
    ASSERT_TRUE(Download(image).complete());
    image.telnetServer().setPort(2323);
    image.user(1).setName(QStringLiteral("operator"));
    image.timedEvent(0).setYear(110);
    image.syslog().setServer(QStringLiteral("10.0.0.9"));  // not ticked: must not travel

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DeviceStore store;
    ASSERT_TRUE(store.OpenDeviceStore(dir.filePath(QStringLiteral("VtrList.vtrData"))));
    // Creates record 0, the slot passed to Upload below.
    store.AppendDevice(DeviceRecord());

    UploadPlan::Selection selection;
    selection.tickSection(kTelnetServerSection);
    selection.tickSection(kUsersSection);
    selection.tickSection(kTimedEventsSection);
    // Drops the download's requests, so the counts below cover the upload alone.
    device->clearLog();
    const UploadResult result = Upload(image, selection, &store, 0);

    ASSERT_TRUE(result.allSucceeded());
    EXPECT_EQ(result.message, QStringLiteral("Upload Complete"));
    EXPECT_EQ(device->log().count('S', kHeaderSection), 1);
    EXPECT_EQ(device->log().count('S', kUsersSection), 2);
    // One header and two users leave two requests, for the telnet server and timed events
    // sections. The upload sends two user records for userCount 2, where the download fetches
    // three.
    EXPECT_EQ(device->log().count('S'), 5);
    EXPECT_EQ(device->image().telnetServer().port(), 2323);
    EXPECT_EQ(device->image().user(1).name(), QStringLiteral("operator"));
    EXPECT_EQ(device->image().timedEvent(0).year(), 110);
    EXPECT_EQ(device->image().syslog().server(), QString());
    EXPECT_TRUE(store.ReadDevice(0).rebootPending());
}

// The three blocks share one device, so their order matters: the first clears its fault again,
// while the last leaves older firmware in the device's image.
TEST_F(TransferSimTest, DeviceRefusals) {
    {
        SimFaults faults;
        faults.refuseCredentials = true;
        device->setFaults(faults);
        ConfigImage image;
        const DownloadResult download = Download(image);
        EXPECT_EQ(download.status, DownloadResult::Status::Refused);
        EXPECT_EQ(download.message, QStringLiteral("Invalid user name or password"));
        const UploadResult upload = Upload(image, UploadPlan::Selection::all());
        EXPECT_EQ(upload.status, UploadResult::Status::HeaderRefused);
        EXPECT_EQ(upload.message, QStringLiteral("Username or Password is incorrect"));
        // Without this reset the next upload would still be refused for its credentials and never
        // show the type mismatch.
        device->setFaults(SimFaults());
    }
    {
        ConfigImage other = device->image();
        other.header().setCurrentRating(20.0f);  // a configuration for another model
        const UploadResult upload = Upload(other, UploadPlan::Selection::all());
        EXPECT_EQ(upload.status, UploadResult::Status::HeaderRefused);
        EXPECT_EQ(upload.message, QStringLiteral("Type Mismatch"));
    }
    {
        // Puts firmware 1.2 on the device in place of 1.3, which is enough for the download to be
        // rejected.
        ConfigImage old = device->image();
        old.header().setFirmwareMinor(2);
        device->setImage(old);
        ConfigImage image;
        const DownloadResult download = Download(image);
        EXPECT_EQ(download.status, DownloadResult::Status::FirmwareRejected);
        // The header has reached the image, but the device name is still empty: the rejection
        // comes before that section is stored.
        EXPECT_EQ(image.header().firmwareMinor(), 2);
        EXPECT_EQ(image.device().name(), QString());
    }
}

TEST_F(TransferSimTest, SilentSectionMakesAPartialDownload) {
    SimFaults faults;
    faults.reply = SimFaults::Reply::None;
    // Command and section together confine the silence to syslog downloads; the other requests are
    // answered as usual.
    faults.onlyCommand = 'G';
    faults.onlySection = kSyslogSection;
    device->setFaults(faults);
    ConfigImage image;
    // The device's own syslog server is empty, so this value survives only if the unanswered
    // section is left untouched.
    image.syslog().setServer(QStringLiteral("1.2.3.4"));
    const DownloadResult result = Download(image);
    // One unanswered section does not fail the run: the status is still Completed, and partial()
    // tells the difference.
    ASSERT_EQ(result.status, DownloadResult::Status::Completed);
    EXPECT_TRUE(result.partial());
    ASSERT_EQ(result.unansweredCount(), 1);
    EXPECT_EQ(image.syslog().server(), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(image.timedEvent(0).name(), QStringLiteral("Nightly"));
}
