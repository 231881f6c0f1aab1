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
    const QJsonObject o = onlyEntry(r);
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
    EXPECT_EQ(RequestsOf(device), QStringList{"C1"});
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
    const QJsonObject o = onlyEntry(json);
    EXPECT_EQ(o.value("currentB").toDouble(), 0.5);
    const QJsonObject third = o.value("outlets").toArray().at(2).toObject();
    EXPECT_EQ(third.value("code").toInt(), 7);
    EXPECT_TRUE(third.value("state").isNull());

    const CliResult text =
        run(QStringLiteral("status"), {address(2), "-u", kAdminName, "--verbose"});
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
    const QJsonObject four = array.at(0).toObject();
    EXPECT_EQ(four.value("device").toString(), "Four");
    EXPECT_TRUE(four.value("ok").toBool());
    EXPECT_EQ(four.value("exit").toInt(-1), 0);
    EXPECT_TRUE(four.value("error").isNull());
    const QJsonObject dead = array.at(1).toObject();
    EXPECT_EQ(dead.value("host").toString(), "127.0.0.9");
    EXPECT_FALSE(dead.value("ok").toBool(true));
    EXPECT_EQ(dead.value("exit").toInt(), 3);
    EXPECT_EQ(dead.value("error").toObject().value("kind").toString(), "connection");
    EXPECT_EQ(dead.value("error").toObject().value("message").toString(), "connection refused");
    EXPECT_FALSE(dead.contains("outlets"));
    EXPECT_EQ(array.at(2).toObject().value("device").toString(), "Two");
    // The failure once, and the summary, on standard error.
    EXPECT_EQ(r.err.count("127.0.0.9: "), 1) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("127.0.0.2: ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("3 hosts: 2 ok, 1 failed")) << r.err.toStdString();

    const CliResult text = run(QStringLiteral("status"),
                               {address(2), address(9), address(4), "-u", kAdminName, "--ordered"});
    EXPECT_EQ(text.exitCode, 3);
    const QList<QByteArray> lines = text.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << text.out.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith("127.0.0.2  Two  off:")) << text.out.toStdString();
    EXPECT_TRUE(lines.at(1).startsWith("127.0.0.4  Four  off:")) << text.out.toStdString();
    EXPECT_FALSE(text.out.contains("127.0.0.9")) << text.out.toStdString();
    EXPECT_EQ(text.err.count("127.0.0.9: connection refused"), 1) << text.err.toStdString();
}

// One line per host names the device, the outlets by state and the current; --verbose shows
// the block; --json-lines streams one object per host.
TEST_F(StatusVerb, TextLineVerboseBlockAndJsonLines) {
    SimulatedDevice& device = addDevice(3, [](SimDeviceConfig& c) {
        c.setName(QStringLiteral("Row A Bar 03"));
        c.presentOutlets = 0x3F;  // outlets 1 to 6
        c.outletsOn = 0x15;       // 1, 3 and 5
        c.currentA = 2.5f;
    });
    device.setOutletState(6, 4);  // Pend On

    const CliResult line = run(QStringLiteral("status"), {address(3), "-u", kAdminName});
    ASSERT_EQ(line.exitCode, 0) << line.err.toStdString();
    EXPECT_EQ(line.out, "127.0.0.3  Row A Bar 03  on:1,3,5 off:2,4 pending:6  2.5 A\n");
    EXPECT_TRUE(line.err.isEmpty()) << line.err.toStdString();  // no summary for one host

    const CliResult verbose =
        run(QStringLiteral("status"), {address(3), "-u", kAdminName, "--verbose"});
    ASSERT_EQ(verbose.exitCode, 0);
    EXPECT_TRUE(verbose.out.contains("127.0.0.3: \"Row A Bar 03\", identity 0a0b0c0d0e03"))
        << verbose.out.toStdString();
    EXPECT_TRUE(verbose.out.contains("Pend On")) << verbose.out.toStdString();

    const CliResult lines =
        run(QStringLiteral("status"), {address(3), address(9), "-u", kAdminName, "--json-lines"});
    EXPECT_EQ(lines.exitCode, 3);
    const QList<QJsonObject> objects = jsonLines(lines);
    ASSERT_EQ(objects.size(), 2) << lines.out.toStdString();
    QJsonObject live;
    for (const QJsonObject& o : objects) {
        if (o.value("host").toString() == address(3))
            live = o;
    }
    ASSERT_FALSE(live.isEmpty());
    const QJsonArray outlets = live.value("outlets").toArray();
    ASSERT_EQ(outlets.size(), 6);
    EXPECT_TRUE(outlets.at(0).toObject().value("on").toBool());
    EXPECT_FALSE(outlets.at(1).toObject().value("on").toBool(true));
    EXPECT_FALSE(outlets.at(0).toObject().value("pending").toBool(true));
    EXPECT_TRUE(outlets.at(5).toObject().value("pending").toBool());

    const CliResult both =
        run(QStringLiteral("status"), {address(3), "-u", kAdminName, "--json", "--json-lines"});
    EXPECT_EQ(both.exitCode, 2);
}

// Each host's result is printed as soon as it ends; --ordered keeps the order given.
TEST_F(StatusVerb, ResultsComeAsHostsEndUnlessOrdered) {
    addDevice(2, [](SimDeviceConfig& c) { c.faults.replyDelayMs = 500; });
    addDevice(3);
    for (const char* format : {"--verbose", "--json-lines"}) {
        SCOPED_TRACE(format);
        const QStringList args{address(2), address(3), "-u", kAdminName, format};
        const CliResult streamed = run(QStringLiteral("status"), args);
        ASSERT_EQ(streamed.exitCode, 0) << streamed.err.toStdString();
        EXPECT_LT(streamed.out.indexOf("127.0.0.3"), streamed.out.indexOf("127.0.0.2"))
            << streamed.out.toStdString();
        const CliResult ordered = run(QStringLiteral("status"), args + QStringList{"--ordered"});
        ASSERT_EQ(ordered.exitCode, 0) << ordered.err.toStdString();
        EXPECT_LT(ordered.out.indexOf("127.0.0.2"), ordered.out.indexOf("127.0.0.3"))
            << ordered.out.toStdString();
    }
}

// Several failures: the run exits with the most severe code, each host's own code in "exit".
TEST_F(StatusVerb, ExitCodeOfSeveralHostsIsTheMostSevere) {
    addDevice(2, [](SimDeviceConfig& c) { c.faults.refuseCredentials = true; });
    addDevice(3, [](SimDeviceConfig& c) { c.faults.truncateReplyTo = 5; });
    writeSettings("exchangeTimeoutMs = 500\n");  // the cut reply is taken once this passes
    // Refused (1) first, then a refused connection and an incomplete reply (3).
    const CliResult r = run(QStringLiteral("status"),
                            {address(2), address(9), address(3), "-u", kAdminName, "--json"});
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    const QJsonArray array = parseJson(r).array();
    ASSERT_EQ(array.size(), 3);
    const struct {
        int exit;
        const char* kind;
    } expected[] = {{1, "refused"}, {3, "connection"}, {3, "incomplete"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(array.at(i).toObject().value("exit").toInt(), expected[i].exit);
        EXPECT_EQ(array.at(i).toObject().value("error").toObject().value("kind").toString(),
                  expected[i].kind);
    }
    // Refused alone stays 1.
    EXPECT_EQ(run(QStringLiteral("status"), {address(2), "-u", kAdminName}).exitCode, 1);
}

TEST_F(StatusVerb, SilentDeviceTimesOutWithTheBoundInTheMessage) {
    addDevice(2, [](SimDeviceConfig& c) { c.faults.reply = SimFaults::Reply::None; });
    writeSettings("exchangeTimeoutMs = 400\n");
    const CliResult r = run(QStringLiteral("status"), {address(2), "-u", kAdminName});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains("127.0.0.2: no answer within 400 ms")) << r.err.toStdString();
}

// --timeout shortens the settings' exchange time-out, never lengthens it.
TEST_F(StatusVerb, TimeoutShortensTheExchangeTimeOut) {
    addDevice(2, [](SimDeviceConfig& c) { c.faults.reply = SimFaults::Reply::None; });
    writeSettings("exchangeTimeoutMs = 400\n");
    const CliResult longer =
        run(QStringLiteral("status"), {address(2), "-u", kAdminName, "--timeout", "5"});
    EXPECT_EQ(longer.exitCode, 3);
    EXPECT_TRUE(longer.err.contains("no answer within 400 ms")) << longer.err.toStdString();

    writeSettings();  // 3000 ms
    const CliResult shorter =
        run(QStringLiteral("status"), {address(2), "-u", kAdminName, "--timeout", "0.5", "--json"});
    EXPECT_EQ(shorter.exitCode, 3);
    EXPECT_TRUE(shorter.err.contains("no answer within 500 ms")) << shorter.err.toStdString();
    EXPECT_EQ(onlyEntry(shorter).value("error").toObject().value("kind").toString(), "timeout");

    for (const char* bad : {"0", "-1", "soon", "0.01"}) {
        const CliResult r =
            run(QStringLiteral("status"), {address(2), "-u", kAdminName, "--timeout", bad});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(r.err.contains("--timeout")) << r.err.toStdString();
    }
}

// A reply cut before the outlets' present bytes is a broken exchange, never a login.
TEST_F(StatusVerb, RepliesTooShortForTheOutletsAreIncomplete) {
    SimulatedDevice& device = addDevice(2);
    // A reply that stops short is taken as it is once the exchange's limit passes.
    writeSettings("exchangeTimeoutMs = 500\n");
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
    const QJsonObject o = onlyEntry(r);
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
        // No HOST: every bar of the store, which holds none.
        {{}, kAdminPassword, "the device list holds no devices; name the HOSTs"},
        // Not a host name either: nothing is asked of a resolver.
        {{"no such device", "-u", kAdminName}, kAdminPassword, "neither an IPv4 address"},
        {{"127.0.0.[3-1]", "-u", kAdminName}, kAdminPassword, "runs backwards"},
        {{"127.0.0.[1-2", "-u", kAdminName}, kAdminPassword, "without its"},
        {{"127.0.0.2:0", "-u", kAdminName}, kAdminPassword, "not a port number"},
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

// A HOST may be a range, ADDRESS:PORT, a host name the resolver knows from its files, or a
// store name in any case when only one device matches.
TEST_F(StatusVerb, HostFormsRangesPortsHostNamesAndStoreNamesInAnyCase) {
    SimulatedDevice& one = addDevice(1);
    addDevice(2);
    addDevice(3);
    addDevice(5);
    const CliResult range =
        run(QStringLiteral("status"), {"127.0.0.[2-3,5]", "-u", kAdminName, "--json"});
    ASSERT_EQ(range.exitCode, 0) << range.err.toStdString();
    const QJsonArray hosts = parseJson(range).array();
    ASSERT_EQ(hosts.size(), 3);
    EXPECT_EQ(hosts.at(0).toObject().value("address").toString(), address(2));
    EXPECT_EQ(hosts.at(1).toObject().value("address").toString(), address(3));
    EXPECT_EQ(hosts.at(2).toObject().value("address").toString(), address(5));

    // The settings name a port nothing listens on; the HOST names the right one.
    const quint16 simPort = port_;
    port_ = UnusedLoopbackPortForCli();
    writeSettings();
    const QString withPort = QStringLiteral("%1:%2").arg(address(2)).arg(simPort);
    const CliResult ported = run(QStringLiteral("status"), {withPort, "-u", kAdminName, "--json"});
    ASSERT_EQ(ported.exitCode, 0) << ported.err.toStdString();
    EXPECT_EQ(onlyEntry(ported).value("host").toString(), withPort);
    EXPECT_EQ(onlyEntry(ported).value("address").toString(), address(2));

    const QString localhost = QStringLiteral("localhost:%1").arg(simPort);
    const CliResult named = run(QStringLiteral("status"), {localhost, "-u", kAdminName, "--json"});
    ASSERT_EQ(named.exitCode, 0) << named.err.toStdString();
    EXPECT_EQ(onlyEntry(named).value("address").toString(), "127.0.0.1");
    EXPECT_EQ(RequestsOf(one), QStringList{"C1"});

    port_ = simPort;
    writeSettings();
    storeDevice(QStringLiteral("Lab Bar"), address(3), DeviceIdentity(), kAdminName,
                kAdminPassword);
    storeDevice(QStringLiteral("Rack"), address(2), DeviceIdentity());
    storeDevice(QStringLiteral("RACK"), address(5), DeviceIdentity());
    const CliResult anyCase =
        run(QStringLiteral("status"), {QStringLiteral("lab bar"), "--json"}, QString());
    ASSERT_EQ(anyCase.exitCode, 0) << anyCase.err.toStdString();
    EXPECT_EQ(onlyEntry(anyCase).value("address").toString(), address(3));
    // An exact match wins over one that differs in case.
    const CliResult exact = run(QStringLiteral("status"), {"RACK", "-u", kAdminName, "--json"});
    ASSERT_EQ(exact.exitCode, 0) << exact.err.toStdString();
    EXPECT_EQ(onlyEntry(exact).value("address").toString(), address(5));
    const CliResult ambiguous = run(QStringLiteral("status"), {"rack", "-u", kAdminName});
    EXPECT_EQ(ambiguous.exitCode, 2);
    EXPECT_TRUE(
        ambiguous.err.contains("2 devices in the device list match \"rack\": \"Rack\" "
                               "(127.0.0.2), \"RACK\" (127.0.0.5)"))
        << ambiguous.err.toStdString();
}

// list: one line per present outlet of every bar, the store's bars when no HOST is given.
TEST_F(StatusVerb, ListShowsEveryOutletOfEveryBar) {
    SimulatedDevice& two = addDevice(2, [](SimDeviceConfig& c) {
        c.presentOutlets = 0x05;  // outlets 1 and 3
        c.outletsOn = 0x04;
    });
    SimulatedDevice& three = addDevice(3, [](SimDeviceConfig& c) { c.presentOutlets = 0x02; });
    storeDevice(QStringLiteral("Two"), address(2), two.identity(), kAdminName, kAdminPassword);
    storeDevice(QStringLiteral("Three"), address(3), three.identity(), kAdminName, kAdminPassword);

    const CliResult all = run(QStringLiteral("list"), {"--ordered"}, QString());
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_EQ(all.out,
              "127.0.0.2  1  Outlet1               Off\n"
              "127.0.0.2  3  Outlet3               On\n"
              "127.0.0.3  2  Outlet2               Off\n");

    const CliResult one = run(QStringLiteral("list"), {"Three", "--json"}, QString());
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    const QJsonArray outlets = onlyEntry(one).value("outlets").toArray();
    ASSERT_EQ(outlets.size(), 1);
    EXPECT_EQ(outlets.at(0).toObject().value("name").toString(), "Outlet2");
    EXPECT_EQ(outlets.at(0).toObject().value("state").toString(), "Off");

    QFile::remove(storePath());
    const CliResult none = run(QStringLiteral("list"), {}, QString());
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("name the HOSTs")) << none.err.toStdString();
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
