#pragma once

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "devices/DeviceStore.h"
#include "sim/DeviceSimulator.h"
#include "sim/SimFixture.h"
#include "support/CliRunner.h"

// vtrctl, while this process's event loop keeps the simulated devices answering.
inline CliResult RunCliWithEventLoop(const QStringList& args, const QProcessEnvironment& env,
                                     const QString& workingDir, int timeoutMs = 30000,
                                     const std::function<void(qint64 pid)>& whileRunning = {}) {
    return RunToolInEventLoop(QStringLiteral("vtrctl"), args, env, workingDir, QByteArray(),
                              timeoutMs, whileRunning);
}

// A loopback port nothing listens on (bound for a moment, then released).
inline quint16 UnusedLoopbackPortForCli() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

// Simulated devices on loopback addresses that share one TCP port, settings that point vtrctl's
// device port at it, and a store in a temporary folder. Every device has the users of
// TestDeviceConfig: the admin kAdminName / kAdminPassword and a plain user.
class CliDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Adds and starts a device at 127.0.0.`host`; the first one picks the shared port.
    SimulatedDevice& addDevice(int host, const std::function<void(SimDeviceConfig&)>& tweak = {},
                               const QString& model = QStringLiteral("Vtr-U15")) {
        SimDeviceConfig config = TestDeviceConfig(model);
        config.address = QHostAddress(QStringLiteral("127.0.0.%1").arg(host));
        config.port = port_;
        config.identity = DeviceIdentity::fromByteArray(QByteArray::fromHex(
            QByteArray("0a0b0c0d0e") + QByteArray::number(host, 16).rightJustified(2, '0')));
        if (tweak)
            tweak(config);
        SimulatedDevice& device = sim_.addDevice(config);
        sim_.start();
        port_ = device.port();
        writeSettings();
        return device;
    }

    static QString address(int host) { return QStringLiteral("127.0.0.%1").arg(host); }

    void writeSettings(const QByteArray& extra = QByteArray()) {
        settingsPath_ = dir_.filePath(QStringLiteral("vtrtool.ini"));
        QFile ini(settingsPath_);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Discovery stays on loopback even where a test gives no --target.
        ini.write(
            "[vtrtool]\nexchangeTimeoutMs = 3000\ndiscoveryAddress = 127.255.255.255\n"
            "devicePort = " +
            QByteArray::number(port_) + "\n" + extra);
    }

    QString storePath() const { return dir_.filePath(QStringLiteral("devices.vtrData")); }

    QProcessEnvironment environment(const QString& password = kAdminPassword) const {
        QProcessEnvironment env = IsolatedEnvironment(dir_.path());
        env.remove(QStringLiteral("VTR_PASSWORD"));
        if (!password.isEmpty())
            env.insert(QStringLiteral("VTR_PASSWORD"), password);
        return env;
    }

    // vtrctl --settings SETTINGS VERB ARGS... --store STORE; the password (if any) through
    // VTR_PASSWORD. A password must never show in what vtrctl prints.
    CliResult run(const QString& verb, const QStringList& args,
                  const QString& password = kAdminPassword, int timeoutMs = 30000,
                  const std::function<void(qint64)>& whileRunning = {}) {
        const QStringList all = QStringList{QStringLiteral("--settings"), settingsPath_, verb} +
                                args + QStringList{QStringLiteral("--store"), storePath()};
        CliResult result =
            RunCliWithEventLoop(all, environment(password), dir_.path(), timeoutMs, whileRunning);
        EXPECT_FALSE(result.timedOut) << verb.toStdString();
        EXPECT_FALSE(result.crashed) << verb.toStdString();
        EXPECT_TRUE(ShowsNoPassword(result.out)) << "password on stdout";
        EXPECT_TRUE(ShowsNoPassword(result.err)) << "password on stderr";
        return result;
    }

    static QJsonDocument parseJson(const CliResult& result) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(result.out, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
        return doc;
    }

    // A store record for a device, appended to the test's store.
    void storeDevice(const QString& name, const QString& ip, const DeviceIdentity& identity,
                     const QString& user = QString(), const QString& password = QString(),
                     bool rebootPending = false) {
        DeviceStore store;
        ASSERT_TRUE(store.OpenDeviceStore(storePath()));
        DeviceRecord record;
        record.setName(name);
        record.setIpText(ip);
        record.setIdentity(identity);
        record.setUserName(user);
        record.setPassword(password);
        record.setRebootPending(rebootPending);
        store.AppendDevice(record);
    }

    // The one host entry of a --json run (always an array).
    static QJsonObject onlyEntry(const CliResult& result) {
        const QJsonDocument doc = parseJson(result);
        EXPECT_TRUE(doc.isArray()) << result.out.toStdString();
        EXPECT_EQ(doc.array().size(), 1) << result.out.toStdString();
        return doc.array().at(0).toObject();
    }

    // The objects of a --json-lines run, one per line.
    static QList<QJsonObject> jsonLines(const CliResult& result) {
        QList<QJsonObject> list;
        for (const QByteArray& line : result.out.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            list << doc.object();
        }
        return list;
    }

    TVtrArray storedDevices() const {
        DeviceStore store;
        if (!store.OpenDeviceStoreForReading(storePath()))
            return {};
        return store.LoadDeviceStore();
    }

    QTemporaryDir dir_;
    DeviceSimulator sim_;
    quint16 port_ = 0;
    QString settingsPath_;
};
