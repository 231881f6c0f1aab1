#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "sim/DeviceSpec.h"
#include "sim/SimDeviceConfig.h"
#include "sim/SimulatedDevice.h"

// Users of the test devices. The passwords are distinctive so that a test can search the
// simulator's log and output for them.
inline const QString kAdminName = QStringLiteral("boss");
inline const QString kAdminPassword = QStringLiteral("Pw-admin-7731");
inline const QString kUserName = QStringLiteral("guest");
inline const QString kUserPassword = QStringLiteral("Pw-guest-5190");

// A one-input model with an admin (slot 0) and a plain user (slot 1) who may switch outlet 1
// and, through group 0, outlet 3; device seconds last 40 ms.
inline SimDeviceConfig TestDeviceConfig(const QString& model = QStringLiteral("Vtr-U15")) {
    SimDeviceConfig config = ModelDeviceConfig(model);
    ConfigImage& image = config.image;
    image.header().setUserCount(2);
    image.header().setGroupCount(1);
    auto admin = image.user(0);
    admin.setName(kAdminName);
    admin.setPassword(kAdminPassword);
    admin.setRole(1);
    auto user = image.user(1);
    user.setName(kUserName);
    user.setPassword(kUserPassword);
    user.setRole(0);
    user.setOutletMask(0x01);
    user.setGroupMask(0x01);
    image.group(0).setName(QStringLiteral("Lab"));
    image.group(0).setOutletMask(0x04);
    config.address = QHostAddress(QStringLiteral("127.0.0.1"));
    config.port = 0;
    config.secondMs = 40;
    return config;
}

// The requests a device received, as "C1" (query), "C2" (on), "G4", "S15"...
inline QStringList RequestsOf(const SimulatedDevice& device) {
    QStringList list;
    for (const RequestLogEntry& e : device.log().entries())
        list << QStringLiteral("%1%2").arg(QLatin1Char(e.command)).arg(e.actionOrSection);
    return list;
}

// True when none of the test users' passwords shows in `printed`.
inline bool ShowsNoPassword(const QByteArray& printed) {
    for (const QString& secret : {kAdminPassword, kUserPassword}) {
        if (printed.contains(secret.toLatin1()))
            return false;
    }
    return true;
}
