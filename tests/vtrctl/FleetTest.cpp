// vtrctl against many devices at once: how many it talks to at the same time follows its
// open-file limit, and every device gets its answer however low that limit is.
#include <gtest/gtest.h>

#include "CliDeviceFixture.h"
#include "fleet/FleetLimits.h"

namespace {

TEST(FleetLimits, ParallelDevicesFollowTheOpenFileLimitAndLeaveRoomForTheProgram) {
    constexpr int kReserved = FleetLimits::kReservedDescriptors;
    const struct {
        int openFileLimit;
        int descriptorsPerDevice;
        int parallel;
    } cases[] = {
        {1024, 2, (1024 - kReserved) / 2},
        {64, 2, (64 - kReserved) / 2},
        // A high limit has no cap of its own: ten thousand status queries at once fit in 20,000.
        {20000, 1, 20000 - kReserved},
        {20000, 2, (20000 - kReserved) / 2},
        {20000, 3, (20000 - kReserved) / 3},
        // Below the reserve one device at a time still runs, rather than none.
        {kReserved + 1, 2, 1},
        {10, 2, 1},
        {0, 1, 1},
        {1024, 0, 1024 - kReserved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.openFileLimit << " descriptors, "
                                        << c.descriptorsPerDevice << " per device");
        EXPECT_EQ(FleetLimits::ParallelDevicesFor(c.openFileLimit, c.descriptorsPerDevice),
                  c.parallel);
    }
}

class FleetTest : public CliDeviceTest {
  protected:
    // vtrctl started by a shell that first runs `limitCommand` (e.g. "ulimit -n 64"), while
    // this process's event loop keeps the simulated devices answering.
    CliResult runLimited(const QString& limitCommand, const QStringList& args) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(dir_.path());
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                loop.quit();
        });
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        const QString script = (limitCommand.isEmpty() ? QString() : limitCommand + " && ") +
                               QStringLiteral("exec \"$0\" \"$@\"");
        process.start(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral("-c"), script, ToolPath(QStringLiteral("vtrctl")),
                                  QStringLiteral("--settings"), settingsPath_} +
                          args + QStringList{QStringLiteral("--store"), storePath()});
        process.closeWriteChannel();
        bound.start(60000);
        loop.exec();
        return CollectResult(process);
    }
};

TEST_F(FleetTest, EveryHostAnswersHoweverFewDescriptorsVtrctlHas) {
    // More devices than the lowest limit has descriptors, each slow enough that the
    // conversations overlap.
    constexpr int kDevices = 100;
    QStringList hosts;
    for (int host = 2; host < 2 + kDevices; ++host) {
        addDevice(host, [](SimDeviceConfig& c) { c.faults.replyDelayMs = 30; });
        hosts << address(host);
    }
    for (const QString& limit : {QStringLiteral("ulimit -n 48"), QStringLiteral("ulimit -n 64"),
                                 QStringLiteral("ulimit -Sn 40"), QString()}) {
        SCOPED_TRACE(limit.toStdString());
        const CliResult result = runLimited(limit, QStringList{QStringLiteral("status")} + hosts +
                                                       QStringList{QStringLiteral("-u"), kAdminName,
                                                                   QStringLiteral("--json-lines")});
        ASSERT_FALSE(result.timedOut);
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        const QList<QJsonObject> entries = jsonLines(result);
        ASSERT_EQ(entries.size(), kDevices) << result.out.toStdString();
        QSet<QString> answered;
        for (const QJsonObject& entry : entries) {
            EXPECT_TRUE(entry.value(QStringLiteral("ok")).toBool())
                << QJsonDocument(entry).toJson().toStdString();
            answered.insert(entry.value(QStringLiteral("address")).toString());
        }
        EXPECT_EQ(answered.size(), kDevices);
    }
}

}  // namespace
