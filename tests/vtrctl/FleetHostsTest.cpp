// The hosts of a run as the fleet layer resolves them, end to end: failures of one host that
// leave the others running, aliases, outlets by name and range, address blocks, the whole
// inventory, status --watch, and output that cannot be written.
#include <signal.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include "CliDeviceFixture.h"

namespace {

// Adds readers for the JSON entry vtrctl prints for a host. A missing key yields an empty array or
// string, so an entry of the wrong shape fails the comparison in the test and does not stop the
// program.
class FleetHosts : public CliDeviceTest {
  protected:
    static QJsonArray outletsSent(const QJsonObject& entry) {
        return entry.value("action").toObject().value("outlets").toArray();
    }
    static QString kindOf(const QJsonObject& entry) {
        return entry.value("error").toObject().value("kind").toString();
    }
};

// Before the change the first host without a login or an address stopped every host: no JSON,
// exit 2.
TEST_F(FleetHosts, AHostThatCannotBeResolvedOrLacksALoginFailsAlone) {
    SimulatedDevice& two = addDevice(2);
    SimulatedDevice& three = addDevice(3);
    storeDevice(QStringLiteral("Two"), address(2), two.identity(), kAdminName, kAdminPassword);
    // No password from anywhere: the saved login serves Two, nothing serves 127.0.0.3.
    const CliResult r =
        run(QStringLiteral("status"),
            {"Two", address(3), "no such bar", "--json", "-u", kAdminName}, QString());
    const QJsonArray entries = parseJson(r).array();
    ASSERT_EQ(entries.size(), 3) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(entries.at(0).toObject().value("ok").toBool());
    const QJsonObject noLogin = entries.at(1).toObject();
    EXPECT_EQ(kindOf(noLogin), "usage");
    EXPECT_EQ(noLogin.value("exit").toInt(), 2);
    // This host was resolved and only lacks a login, so its entry still carries the address.
    EXPECT_EQ(noLogin.value("address").toString(), address(3));
    const QJsonObject unknown = entries.at(2).toObject();
    EXPECT_EQ(kindOf(unknown), "usage");
    // The key has to be present with a null value; isNull() is false for a key that is missing.
    EXPECT_TRUE(unknown.value("address").isNull());
    // The exit code follows the order of severity: usage is the most severe.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("vtrctl: 127.0.0.3: no password for user \"%1\"; "
                                              "use --password-file FILE, --password-script "
                                              "COMMAND or set VTR_PASSWORD")
                                   .arg(kAdminName)
                                   .toUtf8()))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("vtrctl: no such bar: \"no such bar\" is neither"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("3 hosts: 1 ok, 2 failed")) << r.err.toStdString();
    // C1 is the one request a status run sends to a device. The empty log of the other device
    // shows that a missing login is noticed before anything is sent to it.
    EXPECT_EQ(RequestsOf(two), QStringList{"C1"});
    EXPECT_TRUE(three.log().isEmpty());

    // A refusal and a host without login: usage (2) outranks refused (1).
    const CliResult mixed = run(QStringLiteral("status"), {address(2), "no bar", "-u", "nobody"});
    EXPECT_EQ(mixed.exitCode, 2);
}

TEST_F(FleetHosts, AnAliasNamesItsBarsAndOutlets) {
    SimulatedDevice& two = addDevice(2);
    SimulatedDevice& three = addDevice(3);
    storeDevice(QStringLiteral("Rack 2"), address(2), two.identity());
    // web01 stands for outlets of one bar, and db01 joins two bars with a plus sign, the second
    // given by address. The entry broken has no outlets; it spoils only a run that names it, since
    // web01 and db01 work with the same file.
    writeSettings(
        "[aliases]\nweb01 = Rack 2:3,4\ndb01 = Rack 2:1 + 127.0.0.3:1-2\n"
        "broken = Rack 2\n");

    const CliResult web = run(QStringLiteral("on"), {"web01", "-u", kAdminName, "--json"});
    ASSERT_EQ(web.exitCode, 0) << web.err.toStdString();
    const QJsonObject entry = onlyEntry(web);
    // The entry names the bar behind the alias as host and keeps the word typed by the user under
    // alias.
    EXPECT_EQ(entry.value("host").toString(), "Rack 2");
    EXPECT_EQ(entry.value("alias").toString(), "web01");
    EXPECT_EQ(outletsSent(entry), (QJsonArray{3, 4}));
    // The second bar belongs to db01 alone, so switching web01 must not reach it.
    EXPECT_TRUE(three.log().isEmpty());

    // Two power supplies on two bars: both are switched.
    const CliResult db = run(QStringLiteral("off"), {"db01", "-u", kAdminName, "--json"});
    ASSERT_EQ(db.exitCode, 0) << db.err.toStdString();
    const QJsonArray both = parseJson(db).array();
    ASSERT_EQ(both.size(), 2);
    // The entries follow the order of the bars in the alias.
    EXPECT_EQ(both.at(0).toObject().value("address").toString(), address(2));
    EXPECT_EQ(outletsSent(both.at(0).toObject()), (QJsonArray{1}));
    EXPECT_EQ(both.at(1).toObject().value("address").toString(), address(3));
    EXPECT_EQ(outletsSent(both.at(1).toObject()), (QJsonArray{1, 2}));

    // status of an alias is the status of its bars.
    EXPECT_EQ(run(QStringLiteral("status"), {"web01", "-u", kAdminName}).exitCode, 0);

    // An alias names its outlets, so --outlets beside it is a mistake; so is a broken alias.
    two.clearLog();
    const CliResult both_given =
        run(QStringLiteral("cycle"), {"web01", "--outlets", "1", "-u", kAdminName});
    EXPECT_EQ(both_given.exitCode, 2);
    EXPECT_TRUE(both_given.err.contains("\"web01\" is an alias with its own outlets (3,4)"))
        << both_given.err.toStdString();
    const CliResult broken = run(QStringLiteral("cycle"), {"broken", "-u", kAdminName});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_TRUE(broken.err.contains("the alias \"broken\"")) << broken.err.toStdString();
    // The log was cleared before these two runs, so an empty one means that both were refused
    // before any request went out.
    EXPECT_TRUE(two.log().isEmpty());
}

TEST_F(FleetHosts, OutletsByNameAndRange) {
    SimulatedDevice& two = addDevice(2, [](SimDeviceConfig& c) {
        // Bit n - 1 stands for outlet n: 0x1F has bits 0 to 4 set, which gives outlets 1 to 5, and
        // the 0x0F of the other bar gives 1 to 4.
        c.presentOutlets = 0x1F;
        c.image.outlet(4).setName(QStringLiteral("Web"));
        c.image.outlet(5).setName(QStringLiteral("Spare"));
    });
    addDevice(3, [](SimDeviceConfig& c) {
        c.presentOutlets = 0x0F;
        c.image.outlet(2).setName(QStringLiteral("Web"));
    });
    // Each bar's own outlet named Web is meant.
    const CliResult r = run(QStringLiteral("on"),
                            {"127.0.0.[2-3]", "--outlets", "1-2,web", "-u", kAdminName, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray entries = parseJson(r).array();
    ASSERT_EQ(entries.size(), 2);
    // web matches the name Web in spite of the case. On this bar that is outlet 4, added to the
    // range 1-2.
    EXPECT_EQ(outletsSent(entries.at(0).toObject()), (QJsonArray{1, 2, 4}));
    // Here Web is outlet 2, which the range already holds, so it is sent once and not twice.
    EXPECT_EQ(outletsSent(entries.at(1).toObject()), (QJsonArray{1, 2}));

    // A name the bar lacks fails that bar before anything is switched.
    two.clearLog();
    const CliResult missing = run(QStringLiteral("off"),
                                  {address(2), "--outlets", "Printer", "-u", kAdminName, "--json"});
    // The exit code is 1, not the 2 of a usage mistake, because only the device can tell which
    // names exist.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(kindOf(onlyEntry(missing)), "outlet");
    EXPECT_TRUE(
        missing.err.contains("no outlet is named \"Printer\" (the device has outlets "
                             "1,2,3,4,5); nothing was sent"))
        << missing.err.toStdString();
    // The single C1 fetches the outlet names to compare with; no switching request follows it.
    EXPECT_EQ(RequestsOf(two), QStringList{"C1"});
}

TEST_F(FleetHosts, AnAddressBlockStandsForItsHostAddresses) {
    addDevice(9);
    addDevice(10);
    // A /30 block has four addresses, 8 to 11. The first and last are the network and broadcast
    // addresses, which leaves 9 and 10, the two with a device. Asking the others as well would add
    // entries and break the count below.
    const CliResult r =
        run(QStringLiteral("status"), {"127.0.0.8/30", "-u", kAdminName, "--json", "--ordered"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray entries = parseJson(r).array();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).toObject().value("address").toString(), address(9));
    EXPECT_EQ(entries.at(1).toObject().value("address").toString(), address(10));

    const CliResult large = run(QStringLiteral("status"), {"127.0.0.0/16", "-u", kAdminName});
    // A /16 block has 65536 - 2 = 65534 host addresses, far above the limit of 1024, so it is
    // refused as a usage mistake and not cut short.
    EXPECT_EQ(large.exitCode, 2);
    EXPECT_TRUE(large.err.contains("65534 hosts; at most 1024")) << large.err.toStdString();
}

TEST_F(FleetHosts, StatusWithoutHostAsksEveryBarOfTheStore) {
    SimulatedDevice& two = addDevice(2);
    SimulatedDevice& three = addDevice(3);
    storeDevice(QStringLiteral("Two"), address(2), two.identity(), kAdminName, kAdminPassword);
    storeDevice(QStringLiteral("Three"), address(3), three.identity(), kAdminName, kAdminPassword);
    // No host, no user and an empty password: both the addresses and the logins have to come from
    // the store.
    const CliResult r = run(QStringLiteral("status"), {"--json"}, QString());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray entries = parseJson(r).array();
    ASSERT_EQ(entries.size(), 2);
    // Two comes before Three, so the entries are not sorted by name.
    EXPECT_EQ(entries.at(0).toObject().value("address").toString(), address(2));
    EXPECT_EQ(entries.at(1).toObject().value("address").toString(), address(3));
}

TEST_F(FleetHosts, WatchRepeatsForTheCountGivenOrUntilCtrlC) {
    SimulatedDevice& two = addDevice(2);
    const CliResult counted =
        run(QStringLiteral("status"),
            {address(2), "--watch", "0.5", "--count", "3", "-u", kAdminName, "--json-lines"});
    ASSERT_EQ(counted.exitCode, 0) << counted.err.toStdString();
    // Each round prints one line and sends one C1, so three rounds leave three of both.
    EXPECT_EQ(jsonLines(counted).size(), 3);
    EXPECT_EQ(RequestsOf(two), (QStringList{"C1", "C1", "C1"}));

    // Ctrl-C ends it between rounds, with whole lines printed and the interrupt's exit code.
    two.clearLog();
    // Declared outside the callback because it has to outlive it: the callback only starts the
    // timer, which fires later while run() is still waiting for the program.
    QTimer interrupt;
    interrupt.setSingleShot(true);
    const CliResult stopped = run(
        QStringLiteral("status"), {address(2), "--watch", "0.5", "-u", kAdminName, "--json-lines"},
        kAdminPassword, 30000, [&](qint64 pid) {
            // The process id is captured by value, since the callback's parameter is gone by the
            // time the timer fires.
            QObject::connect(&interrupt, &QTimer::timeout,
                             [pid] { ::kill(static_cast<pid_t>(pid), SIGINT); });
            // With a pause of half a second, rounds start near 0, 0.5 and 1.0 seconds, so 1.3
            // seconds leaves time for the two lines required below even if a round is slow.
            interrupt.start(1300);
        });
    // 128 plus 2, the number of SIGINT, as shells report an interrupted command.
    EXPECT_EQ(stopped.exitCode, 130);
    EXPECT_TRUE(stopped.out.endsWith('\n'));
    const QList<QJsonObject> lines = jsonLines(stopped);
    EXPECT_GE(lines.size(), 2);
    for (const QJsonObject& line : lines)
        EXPECT_TRUE(line.value("ok").toBool());

    struct Case {
        QStringList args;
        const char* says;
    };
    for (const Case& c : {Case{{"--watch", "0"}, "--watch \"0\" is not a number of seconds"},
                          Case{{"--watch", "soon"}, "is not a number of seconds"},
                          Case{{"--count", "2"}, "--count goes with --watch"},
                          Case{{"--watch", "1", "--count", "0"}, "--count \"0\""}}) {
        // The arguments in front are valid by themselves, so the refusal can only come from those
        // of the case.
        const CliResult bad =
            run(QStringLiteral("status"), QStringList{address(2), "-u", kAdminName} + c.args);
        EXPECT_EQ(bad.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(bad.err.contains(c.says)) << bad.err.toStdString();
    }
}

// Before the change a full disk took the JSON silently and the run exited 0.
TEST_F(FleetHosts, OutputThatCannotBeWrittenIsAFileError) {
    addDevice(2);
    for (const QStringList& format : {QStringList{"--json"}, QStringList{}}) {
        QProcess process;
        process.setProcessEnvironment(environment());
        // Linux fails every write to this device with the error for a full disk, whose text is
        // expected below. The process is set up by hand because its standard output has to go
        // there.
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        // The simulated device answers from this process's event loop. Blocking in
        // waitForFinished() would keep it from replying, so the loop runs until the program ends
        // or 30 seconds have passed.
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        process.start(ToolPath(QStringLiteral("vtrctl")),
                      QStringList{"--settings", settingsPath_, "status", address(2), "-u",
                                  kAdminName, "--store", storePath()} +
                          format);
        loop.exec();
        // Tells the two ways out of the loop apart: after a timeout the program would still be
        // running and its exit code would mean nothing.
        ASSERT_EQ(process.state(), QProcess::NotRunning);
        EXPECT_EQ(process.exitCode(), 4) << format.join(' ').toStdString();
        EXPECT_TRUE(process.readAllStandardError().contains(
            "vtrctl: cannot write to standard output: No space left on device"));
    }
}

// A device's name becomes part of the file name; printed, its control characters must not
// reach the terminal.
TEST_F(FleetHosts, APrintedDownloadPathShowsNoControlCharacters) {
    addDevice(2, [](SimDeviceConfig& c) {
        // 0x9b is the one-character form of the escape sequence start, and with 2J behind it a
        // terminal that honours it would clear the screen.
        c.setName(QStringLiteral("Bar") + QChar(0x9b) + QStringLiteral("2J"));
    });
    const QString out = dir_.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const CliResult r = run(QStringLiteral("download"),
                            {address(2), "--output-dir", out, "-u", kAdminName, "--verbose"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // In UTF-8 the character 0x9b becomes the two bytes c2 9b, so these are the bytes to look for.
    EXPECT_FALSE(r.out.contains("\xc2\x9b")) << r.out.toStdString();
    // One question mark takes the place of the control character and the harmless 2J stays, so the
    // path remains recognizable.
    EXPECT_TRUE(r.out.contains("/Vtr-Bar?2J-")) << r.out.toStdString();
}

}  // namespace
