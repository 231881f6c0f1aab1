// The vtrsim executable: started as a user would, queried on loopback, stopped by SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>

#include "SimTestClient.h"
#include "support/CliRunner.h"

namespace {

const QString kToolAdmin = QStringLiteral("opsadm");
const QString kToolPassword = QStringLiteral("Pw-tool-6620");

// Ends the process however the test ends.
struct ProcessGuard {
    QProcess& process;
    ~ProcessGuard() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// Reads standard output until it holds `text`, the process ends or the time is up. Reads before
// each wait: the event loop may already have buffered what the process wrote.
bool readUntil(QProcess& process, QByteArray& out, const QByteArray& text, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        out += process.readAllStandardOutput();
        if (out.contains(text))
            return true;
        if (deadline.hasExpired() || process.state() != QProcess::Running)
            return false;
        process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
}

QString writeSettings(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("vtrtool.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[vtrtool]\ntemplateAdminName = opsadm\ntemplateAdminPassword = Pw-tool-6620\n");
    return path;
}

TEST(VtrsimTool, ServesTwoDevicesUntilSigterm) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess process;
    ProcessGuard guard{process};
    process.start(
        ToolPath(QStringLiteral("vtrsim")),
        {QStringLiteral("--settings"), writeSettings(dir), QStringLiteral("--device"),
         QStringLiteral("address=127.0.0.2,port=0,name=Alpha"), QStringLiteral("--device"),
         QStringLiteral("address=127.0.0.3,port=0,model=Vtr-2U20,outlets=125"),
         QStringLiteral("--discovery-port"), QStringLiteral("0"), QStringLiteral("--log")});
    ASSERT_TRUE(process.waitForStarted(10000));

    QByteArray out;
    ASSERT_TRUE(readUntil(process, out, "vtrsim ready:", 15000))
        << out.toStdString() << process.readAllStandardError().toStdString();

    const QString readyLine = QString::fromLatin1(out.mid(out.indexOf("vtrsim ready:")));
    const QRegularExpression endpoint(QStringLiteral("127\\.0\\.0\\.(\\d+):(\\d+)"));
    QList<quint16> ports;
    for (auto it = endpoint.globalMatch(readyLine); it.hasNext();) {
        const auto match = it.next();
        ports << static_cast<quint16>(match.captured(2).toUInt());
    }
    ASSERT_EQ(ports.size(), 2) << readyLine.toStdString();

    SimTestClient client(QHostAddress(QStringLiteral("127.0.0.3")), ports.at(1));
    ASSERT_TRUE(client.connect());
    const QByteArray reply =
        client.exchange(Protocol::BuildStatusQuery({kToolAdmin, kToolPassword}), 222, 5000);
    const Protocol::StatusReply status = Protocol::ParseStatusReply(reply);
    ASSERT_EQ(reply.size(), 222);
    EXPECT_TRUE(status.accepted());
    EXPECT_EQ(status.deviceName, QStringLiteral("Vtr-2U20"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(status.present.data()), 8),
              QByteArray::fromHex("0101000001000000"));

    EXPECT_TRUE(readUntil(process, out, "user=\"opsadm\"", 10000)) << out.toStdString();

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    out += process.readAllStandardOutput();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("stopped"));
    EXPECT_FALSE(out.contains(kToolPassword.toLatin1()));
}

TEST(VtrsimTool, BadUsageExitsWithTwoAndSaysWhy) {
    const struct {
        QStringList args;
        const char* inError;
    } cases[] = {
        {{}, "--device"},
        {{QStringLiteral("--device"), QStringLiteral("address=10.0.0.1")}, "loopback"},
        {{QStringLiteral("--device"), QStringLiteral("speed=9")}, "unknown"},
        {{QStringLiteral("--device"), QStringLiteral("port=0"),
          QStringLiteral("--discovery-address"), QStringLiteral("192.168.0.1")},
         "loopback"},
        {{QStringLiteral("--device"), QStringLiteral("port=0"), QStringLiteral("--discovery-port"),
          QStringLiteral("x")},
         "discovery-port"},
        {{QStringLiteral("--bogus")}, "bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CliResult result = RunTool(QStringLiteral("vtrsim"), c.args);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.contains(c.inError)) << result.err.toStdString();
    }
}

// One --device plays a thousand devices, each on its own address with a port of its own; too low
// an open-file limit for them is said plainly before anything listens.
TEST(VtrsimTool, OneSpecPlaysAThousandDevicesWhenTheOpenFileLimitAllows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString command = QStringLiteral(
        "%1exec \"$0\" --settings \"$1\" --no-discovery "
        "--device address=127.0.6.1,port=0,count=1000");
    const auto start = [&](QProcess& process, const QString& limit) {
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), command.arg(limit), ToolPath(QStringLiteral("vtrsim")),
                       writeSettings(dir)});
        return process.waitForStarted(10000);
    };

    QProcess cramped;
    ProcessGuard crampedGuard{cramped};
    ASSERT_TRUE(start(cramped, QStringLiteral("ulimit -n 512 && ")));
    ASSERT_TRUE(cramped.waitForFinished(30000));
    EXPECT_EQ(cramped.exitCode(), 1);
    EXPECT_TRUE(cramped.readAllStandardError().contains("open-file limit of 512"));
    EXPECT_FALSE(cramped.readAllStandardOutput().contains("vtrsim ready:"));

    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 1100)
        GTEST_SKIP() << "the hard open-file limit of this machine is below 1,100";

    QProcess fleet;
    ProcessGuard fleetGuard{fleet};
    ASSERT_TRUE(start(fleet, QString()));
    QByteArray out;
    // The ready line ends with the last device: 127.0.6.1 + 999.
    ASSERT_TRUE(readUntil(fleet, out, " 127.0.9.232:", 30000))
        << fleet.readAllStandardError().toStdString();
    // ... and its port: the line is complete with its newline.
    const QDeadlineTimer lineEnd(5000);
    while (!out.endsWith('\n') && !lineEnd.hasExpired()) {
        fleet.waitForReadyRead(static_cast<int>(std::max<qint64>(1, lineEnd.remainingTime())));
        out += fleet.readAllStandardOutput();
    }
    const QByteArray ready = out.mid(out.indexOf("vtrsim ready:"));
    const QRegularExpression endpoint(QStringLiteral("127\\.0\\.\\d+\\.\\d+:(\\d+)"));
    QSet<QString> endpoints;
    quint16 lastPort = 0;
    for (auto it = endpoint.globalMatch(QString::fromLatin1(ready)); it.hasNext();) {
        const auto match = it.next();
        endpoints.insert(match.captured(0));
        lastPort = static_cast<quint16>(match.captured(1).toUInt());
    }
    EXPECT_EQ(endpoints.size(), 1000);
    SimTestClient last(QHostAddress(QStringLiteral("127.0.9.232")), lastPort);
    ASSERT_TRUE(last.connect());
    EXPECT_EQ(
        last.exchange(Protocol::BuildStatusQuery({kToolAdmin, kToolPassword}), 222, 5000).size(),
        222);
}

TEST(VtrsimTool, HelpDocumentsTheSpecKeysAndFaults) {
    const CliResult result = RunTool(QStringLiteral("vtrsim"), {QStringLiteral("--help")});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* key :
         {"--device", "--discovery-port", "--log", "--settings",
          "address=", "port=", "model=", "config=", "identity=", "firmware=", "reply=", "short=",
          "long=", "delay=", "refuse-login=", "count=", "spread=", "SIGTERM"})
        EXPECT_TRUE(result.out.contains(key)) << key;
}

}  // namespace

namespace {

// The processor time (user and system) a running process has used so far, from /proc.
qint64 ProcessCpuMs(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    // The program name (the second field) may hold blanks: count the fields after its ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // fields[0] is the third field (the state); utime and stime are the 14th and 15th.
    const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

}  // namespace

// Under a real open-file limit, more peers than descriptors: the device waits for descriptors
// without spinning (a device woken for the same waiting peer again and again uses a whole core),
// and serves again once connections go.
TEST(VtrsimTool, OutOfDescriptorsItWaitsAndServesAgainOnceConnectionsGo) {
#ifdef VTR_SANITIZED
    // The sanitizers' runtime checks memory through a pipe of its own; with every descriptor
    // taken it reports valid objects as bad ones, so this case says nothing in such a build.
    GTEST_SKIP() << "needs a build without sanitizers";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess process;
    ProcessGuard guard{process};
    // Few descriptors: the clients below use them all up.
    const QString command = QStringLiteral(
        "ulimit -n 64 && exec \"$0\" --settings \"$1\" --no-discovery "
        "--device address=127.0.0.2,port=0");
    process.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), command, ToolPath(QStringLiteral("vtrsim")), writeSettings(dir)});
    ASSERT_TRUE(process.waitForStarted(10000));
    QByteArray out;
    ASSERT_TRUE(readUntil(process, out, "vtrsim ready:", 15000))
        << out.toStdString() << process.readAllStandardError().toStdString();
    const QRegularExpression endpoint(QStringLiteral("127\\.0\\.0\\.2:(\\d+)"));
    const auto match = endpoint.match(QString::fromLatin1(out.mid(out.indexOf("vtrsim ready:"))));
    ASSERT_TRUE(match.hasMatch()) << out.toStdString();
    const auto port = static_cast<quint16>(match.captured(1).toUInt());
    const QHostAddress address(QStringLiteral("127.0.0.2"));

    std::vector<std::unique_ptr<SimTestClient>> crowd;
    for (int i = 0; i < 80; ++i) {
        crowd.push_back(std::make_unique<SimTestClient>(address, port));
        crowd.back()->connect(1000);  // the kernel completes them; the device cannot take all
    }
    QTest::qWait(300);
    // While the crowd holds on, the waiting device costs next to nothing: a spinning one uses
    // hundreds of milliseconds of processor time in these two seconds even on a busy machine.
    const qint64 pid = process.processId();
    const qint64 cpuBefore = ProcessCpuMs(pid);
    ASSERT_GE(cpuBefore, 0);
    QTest::qWait(2000);
    const qint64 cpuUsed = ProcessCpuMs(pid) - cpuBefore;
    EXPECT_LT(cpuUsed, 60) << "ms of processor time in 2 s while out of descriptors";
    crowd.clear();  // the connections go, and with them the device's descriptors

    SimTestClient late(address, port);
    ASSERT_TRUE(late.connect());
    const QByteArray reply =
        late.exchange(Protocol::BuildStatusQuery({kToolAdmin, kToolPassword}), 222, 5000);
    EXPECT_EQ(reply.size(), 222);
    EXPECT_EQ(process.state(), QProcess::Running);
}
