// vtrctl devices add against simulated devices on loopback: the login that proves the device,
// the record it leaves (name given, identity reported, credentials as asked) and the refusals
// that leave the store as it was.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <memory>
#include <vector>

#include "CliDeviceFixture.h"

namespace {

// Gives the tests the store file's raw bytes, so that a refusal can be checked on the file itself
// and not only on the records parsed from it.
class DevicesAdd : public CliDeviceTest {
  protected:
    // A file that cannot be opened gives the same empty result as a file of no bytes. A test that
    // compares before and after must therefore first make sure that its first reading is not
    // empty.
    QByteArray storeBytes() const {
        QFile f(storePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(DevicesAdd, SavesTheGivenNameTheReportedIdentityAndTheLogin) {
    SimulatedDevice& device =
        addDevice(2, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Reported name")); });
    const CliResult r = run(QStringLiteral("devices"),
                            {"add", "Rack 2", address(2), "-u", kAdminName, "--save-password"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Added \"Rack 2\" (127.0.0.2, identity 0a0b0c0d0e02) to slot 0"))
        << r.out.toStdString();
    // One status query, as the add dialog sends.
    EXPECT_EQ(RequestsOf(device), QStringList{"C1"});

    const TVtrArray records = storedDevices();
    // An ASSERT, because front() on an empty list would be undefined.
    ASSERT_EQ(records.size(), 1u);
    const DeviceRecord& added = records.front();
    EXPECT_EQ(added.name(), "Rack 2");
    EXPECT_EQ(added.ipText(), "127.0.0.2");
    EXPECT_EQ(added.identity().toHex(), "0a0b0c0d0e02");
    EXPECT_EQ(added.userName(), kAdminName);
    EXPECT_EQ(added.password(), kAdminPassword);
    EXPECT_TRUE(added.isNew());
    EXPECT_FALSE(added.rebootPending());
    // The store now holds a password.
    EXPECT_EQ(QFile::permissions(storePath()), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadUser | QFileDevice::WriteUser);

    // The saved login serves the next command: no -u, no password from anywhere else.
    const CliResult status = run(QStringLiteral("status"), {"Rack 2"}, QString());
    // The empty password argument leaves the stored login as the only source, so exit code 0 shows
    // that it can be read back and that the device accepts it.
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
}

TEST_F(DevicesAdd, WithoutSavePasswordOnlyTheUserNameIsKeptAndJsonDescribesTheRecord) {
    addDevice(3);
    // Takes slot 0 first, so the new device has to be appended in slot 1 and the older record must
    // survive the write.
    storeDevice(QStringLiteral("Other"), address(9),
                DeviceIdentity::fromByteArray(QByteArray::fromHex("000000000009")));
    // The user name comes from the settings when -u is not given.
    writeSettings("defaultUserName = " + kAdminName.toLatin1() + "\n");
    const CliResult r = run(QStringLiteral("devices"), {"add", "Lab Bench", address(3), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = parseJson(r).object();
    // toInt() gives 0 for a missing key, so the expected 1 cannot be met by a key that is not
    // there.
    EXPECT_EQ(o.value("slot").toInt(), 1);
    EXPECT_EQ(o.value("name").toString(), "Lab Bench");
    EXPECT_EQ(o.value("address").toString(), "127.0.0.3");
    EXPECT_EQ(o.value("identity").toString(), "0a0b0c0d0e03");
    // A user name alone does not count as saved credentials: the record checked below has
    // kAdminName and an empty password.
    EXPECT_FALSE(o.value("credentialsSaved").toBool());

    const TVtrArray records = storedDevices();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.at(0).name(), "Other");
    EXPECT_EQ(records.at(1).userName(), kAdminName);
    EXPECT_EQ(records.at(1).password(), "");
}

TEST_F(DevicesAdd, RefusalsLeaveTheStoreAsItWas) {
    SimulatedDevice& device = addDevice(2);
    // Has the identity of the simulated device but another name and address, so the clash in the
    // first case can only be found by identity.
    storeDevice(QStringLiteral("Old entry"), address(7),
                DeviceIdentity::fromByteArray(QByteArray::fromHex("0a0b0c0d0e02")));
    // Lands in slot 1 and clashes by name only. No simulated device is started at its address.
    storeDevice(QStringLiteral("Taken"), address(8),
                DeviceIdentity::fromByteArray(QByteArray::fromHex("000000000008")));
    const QByteArray before = storeBytes();
    // Without this, a store that could not be read would compare equal to itself in each case
    // below.
    ASSERT_FALSE(before.isEmpty());

    // One refused call: the arguments after "devices", the password offered (an empty one means
    // none), the exit code, a fragment expected on stderr, and whether the device should have
    // received a request.
    struct Case {
        const char* label;
        QStringList args;
        QString password;
        int exitCode;
        QString message;
        bool deviceAsked;
    };
    const QString unusedPort = QString::number(UnusedLoopbackPortForCli());
    // The exit codes tell the refusals apart: 1 for a refused login, 2 for a bad argument or a
    // clash with the list, 3 when the device cannot be reached. The identity clash still asks the
    // device, since only its answer reveals the identity; a taken name is refused without asking.
    // The long name has 26 characters against the limit of 21, and the name of a single space
    // counts as empty.
    const Case cases[] = {
        {"identity known",
         {"add", "New name", address(2), "-u", kAdminName, "--save-password"},
         kAdminPassword,
         2,
         "is in the device list already as \"Old entry\" (slot 0, 127.0.0.7)",
         true},
        {"login refused",
         {"add", "New name", address(2), "-u", kAdminName},
         QStringLiteral("Not-it-123"),
         1,
         "127.0.0.2: user name or password refused",
         true},
        {"nothing listens",
         {"add", "New name", address(2), "-u", kAdminName, "--port", unusedPort},
         kAdminPassword,
         3,
         "127.0.0.2: ",
         false},
        {"name taken",
         {"add", "Taken", address(2), "-u", kAdminName},
         kAdminPassword,
         2,
         "a device named \"Taken\" is in the device list already (slot 1, 127.0.0.8)",
         false},
        {"address with a port",
         {"add", "New name", address(2) + ":" + QString::number(port_), "-u", kAdminName},
         kAdminPassword,
         2,
         "is not an IPv4 address; the device list keeps a plain address",
         false},
        {"host name",
         {"add", "New name", "localhost", "-u", kAdminName},
         kAdminPassword,
         2,
         "is not an IPv4 address",
         false},
        {"name too long",
         {"add", "A name far too long for it", address(2), "-u", kAdminName},
         kAdminPassword,
         2,
         "longer than 21 characters",
         false},
        {"empty name",
         {"add", " ", address(2), "-u", kAdminName},
         kAdminPassword,
         2,
         "the device name is empty",
         false},
        {"no address",
         {"add", "New name"},
         kAdminPassword,
         2,
         "needs the device's name and address",
         false},
        {"no password",
         {"add", "New name", address(2), "-u", kAdminName},
         QString(),
         2,
         "no password",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // All cases share one device, so a request logged for an earlier case would otherwise
        // count as one for this case.
        device.clearLog();
        const CliResult r = run(QStringLiteral("devices"), c.args, c.password);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message.toLatin1())) << r.err.toStdString();
        EXPECT_EQ(!device.log().isEmpty(), c.deviceAsked);
        // Compared with the one snapshot taken before the loop, so a change made by an early case
        // also fails the cases after it.
        EXPECT_EQ(storeBytes(), before);
    }
}

TEST_F(DevicesAdd, AFailedLoginCreatesNoStore) {
    addDevice(2);
    const CliResult r =
        run(QStringLiteral("devices"), {"add", "Rack 2", address(2), "-u", kAdminName},
            QStringLiteral("Not-it-123"));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    // No record was stored beforehand, so the file could only come from this call.
    EXPECT_FALSE(QFile::exists(storePath()));
}

TEST_F(DevicesAdd, AFileThatIsNoDeviceListIsNotWrittenAndTheDeviceNotAsked) {
    SimulatedDevice& device = addDevice(2);
    QByteArray configuration(3856, '\0');
    // Fills the file with a fixed pattern, the same on each run: 11, 48, 85 and so on, wrapping at
    // 256, so that byte 7 is 270 - 256 = 14.
    for (int i = 0; i < configuration.size(); ++i)
        configuration[i] = static_cast<char>((i * 37 + 11) & 0xff);
    {
        QFile f(storePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(configuration), configuration.size());
    }
    const CliResult r =
        run(QStringLiteral("devices"), {"add", "Rack 2", address(2), "-u", kAdminName});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("is not a device list")) << r.err.toStdString();
    EXPECT_EQ(storeBytes(), configuration);
    // The list is checked before the login, so a store that cannot take the record costs the
    // device no request.
    EXPECT_TRUE(RequestsOf(device).isEmpty());
}

TEST_F(DevicesAdd, AddsAtOnceIntoOneStoreEachKeepTheirOwnSlot) {
    constexpr int kDevices = 40;
    for (int host = 2; host < 2 + kDevices; ++host)
        addDevice(host);
    std::vector<std::unique_ptr<QProcess>> adds;
    for (int host = 2; host < 2 + kDevices; ++host) {
        // Held by pointer because a QProcess can be neither copied nor moved.
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->setWorkingDirectory(dir_.path());
        // start() does not wait for the tool to finish, so the 40 calls overlap and compete for
        // the same store file.
        process->start(
            ToolPath(QStringLiteral("vtrctl")),
            {"--settings", settingsPath_, "devices", "add", QStringLiteral("Bar %1").arg(host),
             address(host), "-u", kAdminName, "--store", storePath()});
        adds.push_back(std::move(process));
    }
    // The simulated devices answer from this event loop.
    QDeadlineTimer deadline(120000);
    const auto running = [&] {
        return std::any_of(adds.begin(), adds.end(),
                           [](const auto& p) { return p->state() != QProcess::NotRunning; });
    };
    // Waiting on one process at a time with a blocking call would stop the devices from answering,
    // and the tools would wait for them in turn. Each pass handles events for up to 50 ms, and one
    // limit of two minutes covers all processes.
    while (running() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const TVtrArray records = storedDevices();
    // A record lost to two tools writing over each other would show here as fewer than 40.
    ASSERT_EQ(records.size(), size_t{kDevices});
    // Captures the name and the slot; the part between them skips the address and the identity.
    const QRegularExpression added(QStringLiteral("Added \"(Bar \\d+)\" .* to slot (\\d+) "));
    QSet<int> slotsReported;
    for (int i = 0; i < kDevices; ++i) {
        QProcess& process = *adds[static_cast<size_t>(i)];
        const CliResult r = CollectResult(process);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QRegularExpressionMatch match = added.match(QString::fromUtf8(r.out));
        ASSERT_TRUE(match.hasMatch()) << r.out.toStdString();
        // Process i was started for host i + 2, so the first one must report "Bar 2".
        EXPECT_EQ(match.captured(1), QStringLiteral("Bar %1").arg(i + 2));
        const int slot = match.captured(2).toInt();
        slotsReported.insert(slot);
        // Keeps the index for at() below within the 40 records. Slots follow the order in which
        // the adds reached the store, so they need not match the order of starting.
        ASSERT_LT(slot, kDevices);
        // The slot each one reports holds its own device.
        EXPECT_EQ(records.at(static_cast<size_t>(slot)).name(), match.captured(1));
    }
    // The set drops repeats, so a size of 40 means that no two adds reported the same slot.
    EXPECT_EQ(slotsReported.size(), kDevices);
}

}  // namespace
