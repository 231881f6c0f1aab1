#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "sim/DeviceSimulator.h"
#include "sim/SimFixture.h"
#include "support/CliRunner.h"

// Simulated power bars on loopback addresses sharing one TCP port, settings that point fence_vtr
// at that port, and fence_vtr run as a process while this process's event loop keeps the devices
// answering. Each device has outlets 1 to 5 named Web, Database, Switch, Spare and Spare, with 1
// and 3 on, and the users of TestDeviceConfig (the plain user may switch outlets 1 and 3 only).
class FenceAgentTest : public ::testing::Test {
  protected:
    static constexpr quint8 kOff = 0;
    static constexpr quint8 kOn = 1;
    static constexpr quint8 kReboot = 2;
    static constexpr quint8 kPendOn = 4;

    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    SimulatedDevice& addDevice(int host, const std::function<void(SimDeviceConfig&)>& tweak = {}) {
        SimDeviceConfig config = TestDeviceConfig();
        config.address = QHostAddress(address(host));
        config.port = port_;
        config.presentOutlets = 0x1F;
        config.outletsOn = 0x05;
        const char* names[] = {"Web", "Database", "Switch", "Spare", "Spare"};
        for (int k = 1; k <= 5; ++k)
            config.image.outlet(k).setName(QString::fromLatin1(names[k - 1]));
        if (tweak)
            tweak(config);
        SimulatedDevice& device = sim_.addDevice(config);
        sim_.start();
        port_ = device.port();
        writeSettings();
        return device;
    }

    static QString address(int host) { return QStringLiteral("127.0.0.%1").arg(host); }

    void writeSettings(const QByteArray& extra = QByteArray(), quint16 devicePort = 0) {
        settingsPath_ = dir_.filePath(QStringLiteral("vtrtool.ini"));
        writeSettingsTo(settingsPath_, extra, devicePort);
    }

    void writeSettingsTo(const QString& path, const QByteArray& extra, quint16 devicePort = 0) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile ini(path);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(
            "[vtrtool]\nexchangeTimeoutMs = 3000\ndiscoveryAddress = 127.255.255.255\n"
            "devicePort = " +
            QByteArray::number(devicePort ? devicePort
                               : port_    ? port_
                                          : 13131) +
            "\n" + extra);
    }

    // No settings of the machine or the user interfere: HOME and XDG_CONFIG_HOME point into
    // the test's folder.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("VTRTOOL_SETTINGS"));
        env.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        return env;
    }

    // fence_vtr with `args` (no --settings added) and `input` on its standard input; `prepare`
    // may set up the process before it starts.
    CliResult runAgent(const QStringList& args, const QByteArray& input = QByteArray(),
                       int timeoutMs = 30000, const QProcessEnvironment& env = {},
                       const std::function<void(QProcess&)>& prepare = {}) {
        CliResult result = RunToolInEventLoop(QStringLiteral("fence_vtr"), args,
                                              env.isEmpty() ? environment() : env, dir_.path(),
                                              input, timeoutMs, {}, prepare);
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(result.crashed);
        EXPECT_TRUE(ShowsNoPassword(result.out)) << "password on stdout";
        EXPECT_TRUE(ShowsNoPassword(result.err)) << "password on stderr";
        return result;
    }

    // fence_vtr --settings SETTINGS -a 127.0.0.HOST -l USER -p PASSWORD ARGS...
    CliResult fence(int host, const QStringList& args, const QString& user = kAdminName,
                    const QString& password = kAdminPassword) {
        return runAgent(QStringList{QStringLiteral("--settings"), settingsPath_,
                                    QStringLiteral("-a"), address(host), QStringLiteral("-l"), user,
                                    QStringLiteral("-p"), password} +
                        args);
    }

    // fence_vtr reading `lines` from standard input, after a line naming the settings.
    CliResult fenceStdin(const QByteArray& lines) {
        return runAgent({}, "settings=" + settingsPath_.toLocal8Bit() + "\n" + lines);
    }

    static QByteArray text(const QString& s) { return s.toUtf8(); }

    QTemporaryDir dir_;
    DeviceSimulator sim_;
    quint16 port_ = 0;
    QString settingsPath_;
};
