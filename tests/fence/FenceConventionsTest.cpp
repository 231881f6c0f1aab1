// fence_vtr's common parameters as cluster tools pass them (delay, power_wait, the time-outs,
// retry_on, quiet, debug_file), and what it does with hostile values and failed output.

#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>

#include "fence/FenceFixture.h"
#include "protocol/Protocol.h"

namespace {

// Exercises the parameters that change how a run is timed, repeated and reported, and the refusal
// of bad input. Timing is checked from outside with a timer, or through the time-out named in the
// error message, while the bar's log shows how many requests were sent and in what order.
// Parameters arrive both as command line options and as key=value lines on standard input. Several
// tests end by checking that the log is empty, which proves that the refusal came before any
// connection.
int CountOf(const QStringList& list, const char* item) {
    return static_cast<int>(list.count(QString::fromLatin1(item)));
}

}  // namespace

TEST_F(FenceAgentTest, DelayWaitsBeforeFencingOnly) {
    SimulatedDevice& device = addDevice(2);
    QElapsedTimer timer;
    timer.start();
    const CliResult off = fenceStdin("action=off\nip=127.0.0.2\nusername=" + text(kAdminName) +
                                     "\npassword=" + text(kAdminPassword) + "\nplug=1\ndelay=1\n");
    EXPECT_EQ(off.exitCode, 0) << off.err.toStdString();
    // The timer also covers the start of the process, so only the lower bound means anything; a
    // slow machine cannot fail this.
    EXPECT_GE(timer.elapsed(), 1000);
    EXPECT_EQ(device.outletState(1), kOff);
    EXPECT_EQ(off.err, "");

    // Status and the other actions that take no power away do not wait: a delay they waited
    // for would outlast the run's bound.
    const CliResult status = fence(2, {"-o", "status", "-n", "3", "--delay", "120"});
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
}

TEST_F(FenceAgentTest, PowerWaitAsksForTheNewStateOnlyAfterTheWait) {
    SimulatedDevice& device = addDevice(2);
    const CliResult plain = fence(2, {"-o", "off", "-n", "1"});
    EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_EQ(RequestsOf(device), QStringList({"C1", "C3"}));  // the reply already says Off

    device.clearLog();
    QElapsedTimer timer;
    timer.start();
    // Half a second is the 500 ms checked below. With a wait the reply to C3 no longer settles the
    // matter, so a C1 follows it, which the run without a wait did not need.
    const CliResult waited = fence(2, {"-o", "off", "-n", "3", "--power-wait", "0.5"});
    EXPECT_EQ(waited.exitCode, 0) << waited.err.toStdString();
    EXPECT_GE(timer.elapsed(), 500);
    EXPECT_EQ(RequestsOf(device), QStringList({"C1", "C3", "C1"}));
}

TEST_F(FenceAgentTest, LoginAndShellTimeoutsBoundTheFirstAndTheLaterExchanges) {
    SimulatedDevice& device = addDevice(2);
    // This is the bound for exchanges that neither option covers; 1500 differs from the values
    // below, so the message tells which one was used.
    writeSettings("exchangeTimeoutMs = 1500\n");
    SimFaults silent;
    silent.reply = SimFaults::Reply::None;
    device.setFaults(silent);
    // The bar answers nothing, so the first exchange is the one that runs out: 0.3 s becomes "300
    // ms".
    const CliResult login = fence(2, {"-o", "monitor", "--login-timeout", "0.3"});
    EXPECT_EQ(login.exitCode, 1);
    EXPECT_TRUE(login.err.contains("did not answer within 300 ms")) << login.err.toStdString();

    // The login is answered, the outlet command is not.
    SimFaults silentAfterLogin = silent;
    // One request is answered before the silence, so the C1 that carries the login succeeds and
    // the C3 after it gets no reply.
    silentAfterLogin.skipRequests = 1;
    struct Case {
        QStringList timeouts;
        const char* message;
    };
    // The C3 is a later exchange, so --shell-timeout bounds it. With --login-timeout 0.2 alone the
    // message must name 1500 ms and not 200: the login's bound does not reach past the first
    // exchange.
    const Case cases[] = {
        {{"--shell-timeout", "0.4"}, "did not answer within 400 ms"},
        {{"--login-timeout", "0.2"}, "did not answer within 1500 ms"},  // the settings' bound
        {{"--login-timeout", "5", "--shell-timeout", "0.5"}, "did not answer within 500 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeouts.join(' ').toStdString());
        // Set again for each case, so that each one starts with a login that is answered.
        device.setFaults(silentAfterLogin);
        device.clearLog();
        const CliResult r = fence(2, QStringList{"-o", "off", "-n", "1"} + c.timeouts);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_EQ(RequestsOf(device), QStringList({"C1", "C3"}));
    }
}

// The plain user may not switch outlet 2: the device leaves it off however often it is asked.
TEST_F(FenceAgentTest, RetryOnTriesSwitchingOnAgain) {
    SimulatedDevice& device = addDevice(2);
    // The number is the total of attempts, not of extra ones: 1 gives one C2 and 3 gives three.
    for (const int tries : {1, 3}) {
        SCOPED_TRACE(tries);
        device.clearLog();
        const CliResult r = fence(
            2,
            {"-o", "on", "-n", "2", "--power-timeout", "0.2", "--retry-on", QString::number(tries)},
            kUserName, kUserPassword);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("still reports Off")) << r.err.toStdString();
        EXPECT_EQ(CountOf(RequestsOf(device), "C2"), tries);
    }
    // Off is never retried: a fence that fails must fail at once.
    device.setOutletState(2, kOn);
    device.clearLog();
    const CliResult off =
        fence(2, {"-o", "off", "-n", "2", "--power-timeout", "0.2", "--retry-on", "3"}, kUserName,
              kUserPassword);
    EXPECT_EQ(off.exitCode, 1);
    // One C3, although --retry-on 3 was given.
    EXPECT_EQ(CountOf(RequestsOf(device), "C3"), 1);
}

TEST_F(FenceAgentTest, QuietKeepsErrorsOffStandardErrorButNotTheSteps) {
    addDevice(2);
    // The wrong password provides the error. With -q alone, the exit code is all that tells of it.
    const CliResult quiet = fence(2, {"-o", "off", "-n", "1", "-q"}, kAdminName, kUserPassword);
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.err, "");
    const CliResult verbose =
        fence(2, {"-o", "off", "-n", "1", "--quiet", "-v"}, kAdminName, kUserPassword);
    EXPECT_EQ(verbose.exitCode, 1);
    // -v brings the steps back beside --quiet, but the refusal itself stays out.
    EXPECT_TRUE(verbose.err.contains("asking 127.0.0.2")) << verbose.err.toStdString();
    EXPECT_FALSE(verbose.err.contains("refused")) << verbose.err.toStdString();
}

TEST_F(FenceAgentTest, TheDebugFileGetsTheStepsAndErrorsButNoPassword) {
    SimulatedDevice& device = addDevice(2);
    const QString log = dir_.filePath(QStringLiteral("fence.log"));
    const CliResult off = fenceStdin("action=off\nip=127.0.0.2\nusername=" + text(kAdminName) +
                                     "\npassword=" + text(kAdminPassword) +
                                     "\nplug=Web\ndebug_file=" + log.toLocal8Bit() + "\n");
    EXPECT_EQ(off.exitCode, 0) << off.err.toStdString();
    EXPECT_EQ(off.err, "") << "the steps go to the file, not to standard error";
    EXPECT_EQ(device.outletState(1), kOff);
    // A second run writes to the same file, this time named by -D. The checks below find lines of
    // both runs, so the file is added to and not started anew.
    const CliResult refused = fence(2, {"-o", "on", "-n", "1", "-D", log}, kAdminName,
                                    kUserPassword);  // a wrong password: refused
    EXPECT_EQ(refused.exitCode, 1);

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("switching outlet 1 (\"Web\") off")) << written.toStdString();
    EXPECT_TRUE(written.contains("printed: Success: Powered OFF")) << written.toStdString();
    EXPECT_TRUE(written.contains("user name or password refused")) << written.toStdString();
    EXPECT_TRUE(ShowsNoPassword(written)) << written.toStdString();
    // Qt reports the current user's rights next to the owner's. With those bits removed, what must
    // remain is read and write for the owner and nothing for group or others.
    EXPECT_EQ(QFileInfo(log).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
}

// A debug file in a shared folder could be a trap laid for an agent running as root.
TEST_F(FenceAgentTest, ADebugFileThatCouldWriteElsewhereIsRefused) {
    SimulatedDevice& device = addDevice(2);
    const QString target = dir_.filePath(QStringLiteral("precious"));
    {
        // The inner block closes the file, so its content is on disk before the agent runs.
        QFile precious(target);
        ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
        precious.write("keep\n");
    }
    // This link and the hard link below both lead to "precious": writing a log through either
    // would change a file the administrator did not name.
    const QString link = dir_.filePath(QStringLiteral("link.log"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString hardLink = dir_.filePath(QStringLiteral("hard.log"));
    ASSERT_EQ(
        ::link(QFile::encodeName(target).constData(), QFile::encodeName(hardLink).constData()), 0);
    // Opening a named pipe for writing can block until a reader comes, which would hold up the
    // fencing.
    const QString fifo = dir_.filePath(QStringLiteral("fifo.log"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString path;
        const char* message;
    };
    // The first three are refusals in the agent's own words; the last two carry the system's error
    // text.
    std::vector<Case> cases = {
        {link, "is a symbolic link; refused"},
        {hardLink, "has other names (hard links); refused"},
        {fifo, "is no regular file; refused"},
        {dir_.path(), "Is a directory"},
        {dir_.filePath(QStringLiteral("missing/fence.log")), "No such file or directory"},
    };
    const QString foreign = dir_.filePath(QStringLiteral("foreign.log"));
    // Giving a file to another user takes root, so this case is added only when the test runs as
    // root.
    if (::geteuid() == 0) {
        QFile file(foreign);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        cases.push_back({foreign, "belongs to another user; refused"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const CliResult r = fence(2, {"-o", "off", "-n", "1", "--debug-file", c.path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    // The action was off, yet not even the query was sent: the debug file is checked before the
    // bar is contacted.
    EXPECT_TRUE(device.log().entries().isEmpty());
    QFile precious(target);
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), "keep\n");
}

TEST_F(FenceAgentTest, HostileValuesAreRefusedAndNeverEchoedWhole) {
    SimulatedDevice& device = addDevice(2);
    // A NUL cuts the value for any reader that stops there: outlet 1 to one, junk to another.
    const CliResult nul =
        fenceStdin("action=off\nip=127.0.0.2\nusername=" + text(kAdminName) +
                   "\npassword=" + text(kAdminPassword) + QByteArray("\nplug=1\0junk\n", 13));
    EXPECT_EQ(nul.exitCode, 1);
    // The length 13 above is given because a plain C string would end at the NUL and lose "junk".
    // The plug is the fifth line of that text, so the 6 includes a line that fenceStdin puts ahead
    // of it.
    EXPECT_TRUE(nul.err.contains("line 6 of standard input holds a NUL byte"))
        << nul.err.toStdString();
    EXPECT_TRUE(device.log().entries().isEmpty());
    EXPECT_EQ(device.outletState(1), kOn);

    // 61440 characters, far beyond the 300 bytes allowed for a whole error message below, so a
    // value repeated in full cannot pass.
    const QString huge(60 * 1024, QLatin1Char('A'));
    struct Case {
        const char* label;
        QStringList args;
        const char* message;  // nullptr: valid
    };
    const QStringList login = {"-a", "127.0.0.2", "-l", "boss", "-p", "x", "-n", "1"};
    const Case cases[] = {
        {"a time-out too small to wait for", login + QStringList{"--power-timeout", "0.0001"},
         "--power-timeout \"0.0001\" must be a number of seconds from 0.1 to 3600"},
        {"a login time-out too small", login + QStringList{"--login-timeout", "0.05"},
         "--login-timeout \"0.05\" must be a number of seconds from 0.1 to 3600"},
        {"a tiny delay is a delay", login + QStringList{"--delay", "0.0001"}, nullptr},
        {"a negative wait", login + QStringList{"--power-wait", "-1"}, "from 0 to 3600"},
        {"retry_on 0", login + QStringList{"--retry-on", "0"}, "a count from 1 to 100"},
        {"an empty separator", login + QStringList{"--plug-separator="}, "may not be empty"},
        {"a huge address", {"-a", huge, "-l", "b", "-p", "x"}, "neither an IPv4"},
        {"a huge outlet name",
         {"-a", "127.0.0.2", "-l", "b", "-p", "x", "-n", huge},
         "is longer than any list of outlets"},
        {"a huge outlet number",
         {"-a", "127.0.0.2", "-l", "b", "-p", "x", "-n", QString(60 * 1024, QLatin1Char('9'))},
         "is longer than any list of outlets"},
        {"a huge action", login + QStringList{"-o", huge}, "unknown action"},
        {"a huge option", QStringList{"--" + huge}, "unknown option"},
        {"a huge port", login + QStringList{"-u", huge}, "not a port number"},
        {"a password under the script's key",
         {"-a", "127.0.0.2", "-l", "b", "-S", "Sup3r-Secret-PW", "-n", "1"},
         "the password script's program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // validate-all checks the parameters without contacting a bar. It stands before the case's
        // own arguments, so the huge -o comes after it.
        const CliResult r =
            runAgent(QStringList{"--settings", settingsPath_, "-o", "validate-all"} + c.args);
        EXPECT_EQ(r.exitCode, c.message ? 1 : 0) << r.err.toStdString();
        if (c.message) {
            EXPECT_TRUE(r.err.contains(c.message)) << r.err.left(300).toStdString();
        }
        EXPECT_LT(r.err.size(), 300) << r.err.left(300).toStdString();
        // The last case gives a password where a script's path belongs. The message must say what
        // is wrong without showing the value.
        EXPECT_FALSE(r.err.contains("Sup3r")) << r.err.toStdString();
    }
    // The same on standard input, under the older key and with a huge unknown key.
    const CliResult script = fenceStdin(
        "action=validate-all\nip=127.0.0.2\nlogin=b\n"
        "passwd_script=Sup3r-Secret-PW\n" +
        huge.toLatin1() + "=1\n");
    EXPECT_EQ(script.exitCode, 1);
    EXPECT_FALSE(script.err.contains("Sup3r")) << script.err.toStdString();
    EXPECT_LT(script.err.size(), 400) << script.err.left(400).toStdString();
    // The log was not cleared in this test, so this covers the NUL case, the table and the
    // standard input case together.
    EXPECT_TRUE(device.log().entries().isEmpty());
}

TEST_F(FenceAgentTest, OutputThatCannotBeWrittenIsAFailure) {
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    SimulatedDevice& device = addDevice(2);
    // The hook redirects the agent's standard output to a device on which every write fails for
    // lack of space.
    const auto toFull = [](QProcess& p) { p.setStandardOutputFile(QStringLiteral("/dev/full")); };
    const QStringList login = {"--settings", settingsPath_, "-a", "127.0.0.2",
                               "-l",         kAdminName,    "-p", kAdminPassword};
    // Status comes before off, while outlet 1 is still on and the exit code would normally be 0;
    // the 1 expected below can then only come from the failed write.
    const QStringList actions[] = {
        {"-o", "metadata"},
        {"--help"},
        login + QStringList{"-o", "list"},
        login + QStringList{"-o", "status", "-n", "1"},
        login + QStringList{"-o", "off", "-n", "1"},
    };
    for (const QStringList& args : actions) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliResult r = runAgent(args, QByteArray(), 30000, {}, toFull);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("could not write standard output: No space left on device"))
            << r.err.toStdString();
    }
    // The outlet was switched all the same; only the report of it was lost.
    EXPECT_EQ(device.outletState(1), kOff);
}
