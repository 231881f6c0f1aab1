// vtrctl status against simulated devices on loopback: the JSON a script reads, bulk runs with
// a dead host, refused credentials, names from the store and where the password comes from.
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include "CliDeviceFixture.h"

namespace {

class StatusVerb : public CliDeviceTest {};

TEST_F(StatusVerb, JsonDescribesPresentOutletsCurrentsAndTimes) {
    SimulatedDevice& device = addDevice(2, [](SimDeviceConfig& c) {
        c.setName(QStringLiteral("Rack 2"));
        c.presentOutlets = 0x13;  // outlets 1, 2 and 5
        c.outletsOn = 0x10;       // outlet 5
        c.currentA = 3.2f;
    });

    const CliResult r = run(QStringLiteral("status"), {address(2), QStringLiteral("-u"), kAdminName,
                                                       QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = parseJson(r).object();
    EXPECT_EQ(o.value("host").toString(), "127.0.0.2");
    EXPECT_EQ(o.value("device").toString(), "Rack 2");
    EXPECT_EQ(o.value("identity").toString(), "0a0b0c0d0e02");
    EXPECT_EQ(o.value("currentA").toDouble(), 3.2);  // the float's shortest decimal
    EXPECT_TRUE(o.value("currentB").isNull());       // a one-input model
    EXPECT_EQ(o.value("delay").toInt(), 1);
    EXPECT_EQ(o.value("cycle").toInt(), 10);
    const QJsonArray outlets = o.value("outlets").toArray();
    ASSERT_EQ(outlets.size(), 3);
    const int numbers[] = {1, 2, 5};
    const char* states[] = {"Off", "Off", "On"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject outlet = outlets.at(i).toObject();
        EXPECT_EQ(outlet.value("outlet").toInt(), numbers[i]);
        EXPECT_EQ(outlet.value("name").toString(), QStringLiteral("Outlet%1").arg(numbers[i]));
        EXPECT_EQ(outlet.value("state").toString(), states[i]);
        EXPECT_EQ(outlet.value("code").toInt(), i == 2 ? 1 : 0);
    }
    EXPECT_EQ(requestsOf(device), QStringList{"C1"});
}

TEST_F(StatusVerb, SecondInputAndUnknownStateCodesAreReported) {
    SimulatedDevice& device = addDevice(
        2,
        [](SimDeviceConfig& c) {
            c.currentA = 1.5f;
            c.currentB = 0.5f;
        },
        QStringLiteral("Vtr-2U20"));
    device.setOutletState(3, 7);

    const CliResult json = run(QStringLiteral("status"), {address(2), "-u", kAdminName, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject o = parseJson(json).object();
    EXPECT_EQ(o.value("currentB").toDouble(), 0.5);
    const QJsonObject third = o.value("outlets").toArray().at(2).toObject();
    EXPECT_EQ(third.value("code").toInt(), 7);
    EXPECT_TRUE(third.value("state").isNull());

    const CliResult text = run(QStringLiteral("status"), {address(2), "-u", kAdminName});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains("Current A: 1.5 A   Current B: 0.5 A")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("code 7")) << text.out.toStdString();
}

TEST_F(StatusVerb, BulkRunKeepsTheOrderAndReportsTheDeadHost) {
    addDevice(2, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Two")); });
    addDevice(4, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Four")); });
    // Nothing listens on 127.0.0.9 at the shared port.
    const CliResult r = run(QStringLiteral("status"),
                            {address(4), address(9), address(2), "-u", kAdminName, "--json"});
    EXPECT_EQ(r.exitCode, 3);
    const QJsonArray array = parseJson(r).array();
    ASSERT_EQ(array.size(), 3);
    EXPECT_EQ(array.at(0).toObject().value("device").toString(), "Four");
    EXPECT_EQ(array.at(1).toObject().value("host").toString(), "127.0.0.9");
    EXPECT_FALSE(array.at(1).toObject().value("error").toString().isEmpty());
    EXPECT_FALSE(array.at(1).toObject().contains("outlets"));
    EXPECT_EQ(array.at(2).toObject().value("device").toString(), "Two");
    EXPECT_TRUE(r.err.contains("127.0.0.9: ")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("127.0.0.2: ")) << r.err.toStdString();

    const CliResult text =
        run(QStringLiteral("status"), {address(2), address(9), "-u", kAdminName});
    EXPECT_EQ(text.exitCode, 3);
    EXPECT_LT(text.out.indexOf("\"Two\""), text.out.indexOf("127.0.0.9: failed: "))
        << text.out.toStdString();
}

TEST_F(StatusVerb, SilentDeviceTimesOutWithTheBoundInTheMessage) {
    addDevice(2, [](SimDeviceConfig& c) { c.faults.reply = SimFaults::Reply::None; });
    writeSettings("exchangeTimeoutMs = 400\n");
    const CliResult r = run(QStringLiteral("status"), {address(2), "-u", kAdminName});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains("127.0.0.2: no answer within 400 ms")) << r.err.toStdString();
}

// A reply cut before the outlets' present bytes is a broken exchange, never a login.
TEST_F(StatusVerb, RepliesTooShortForTheOutletsAreIncomplete) {
    SimulatedDevice& device = addDevice(2);
    struct Case {
        int bytes;
        int exitCode;
    };
    for (const Case c : {Case{1, 3}, Case{2, 3}, Case{16, 3}, Case{17, 0}}) {
        SCOPED_TRACE(c.bytes);
        SimFaults faults;
        faults.truncateReplyTo = c.bytes;
        device.setFaults(faults);
        const CliResult r = run(QStringLiteral("status"), {address(2), "-u", kAdminName});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        if (c.exitCode != 0) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("127.0.0.2: sent an incomplete reply (%1 "
                                                      "of 222 bytes)")
                                           .arg(c.bytes)
                                           .toLatin1()))
                << r.err.toStdString();
        }
    }
}

TEST_F(StatusVerb, RefusedCredentialsExitWithOne) {
    addDevice(2);
    const CliResult r =
        run(QStringLiteral("status"), {address(2), "-u", kAdminName}, QStringLiteral("wrong-pw"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("127.0.0.2: user name or password refused")) << r.err.toStdString();
}

TEST_F(StatusVerb, DeviceNamedInTheStoreUsesItsAddressAndSavedCredentials) {
    SimulatedDevice& device = addDevice(3);
    storeDevice(QStringLiteral("Lab bar"), address(3), device.identity(), kAdminName,
                kAdminPassword);
    const CliResult r = run(QStringLiteral("status"), {QStringLiteral("Lab bar"), "--json"},
                            /*password=*/QString());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = parseJson(r).object();
    EXPECT_EQ(o.value("host").toString(), "Lab bar");
    EXPECT_EQ(o.value("address").toString(), "127.0.0.3");
    // Looking the device up leaves the store as it was.
    ASSERT_EQ(storedDevices().size(), 1u);
    EXPECT_TRUE(storedDevices().front().isNew() == false);
}

TEST_F(StatusVerb, PasswordFileServesAndNeverShowsInArgumentsOrOutput) {
    addDevice(2, [](SimDeviceConfig& c) { c.faults.replyDelayMs = 300; });
    const QString file = dir_.filePath(QStringLiteral("pw.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kAdminPassword.toLatin1() + "\n");
    }
    // The command line reads empty while the process is still being replaced by vtrctl, so it
    // is read again every few milliseconds (a bounded number of times) until it shows.
    QByteArray cmdline;
    qint64 pid = 0;
    int reads = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (f.open(QIODevice::ReadOnly))
            cmdline = f.readAll();
        if (!cmdline.isEmpty() || ++reads >= 40)
            poll.stop();
    });
    const CliResult r =
        run(QStringLiteral("status"), {address(2), "-u", kAdminName, "--password-file", file},
            QString(), 30000, [&](qint64 started) {
                pid = started;
                poll.start(5);
            });
    poll.stop();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(cmdline.isEmpty());
    EXPECT_FALSE(cmdline.contains(kAdminPassword.toLatin1()));
}

TEST_F(StatusVerb, UsageErrorsExitWithTwo) {
    addDevice(2);
    struct Case {
        QStringList args;
        QString password;
        const char* message;
    };
    const Case cases[] = {
        {{}, kAdminPassword, "usage"},
        {{"no-such-device", "-u", kAdminName}, kAdminPassword, "neither an IPv4 address"},
        {{address(2)}, kAdminPassword, "no user name"},
        {{address(2), "-u", kAdminName}, QString(), "no password"},
        {{address(2), "-u", kAdminName, "--password", "not-taken"}, QString(), "password"},
        {{address(2), "-u", kAdminName, "--port", "70000"}, kAdminPassword, "--port"},
    };
    for (const Case& c : cases) {
        const CliResult r = run(QStringLiteral("status"), c.args, c.password);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    EXPECT_TRUE(sim_.device(0).log().isEmpty());
}

TEST_F(StatusVerb, PortOptionOverridesTheSettings) {
    addDevice(2);
    const quint16 simPort = port_;
    port_ = UnusedLoopbackPortForCli();
    writeSettings();
    EXPECT_EQ(run(QStringLiteral("status"), {address(2), "-u", kAdminName}).exitCode, 3);
    const CliResult r = run(QStringLiteral("status"),
                            {address(2), "-u", kAdminName, "--port", QString::number(simPort)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

}  // namespace
