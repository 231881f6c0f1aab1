#pragma once

#include <QHostAddress>
#include <QString>

// Where a device listens: its IPv4 address and the installation's device port.
struct DeviceEndpoint {
    QHostAddress address;
    quint16 port = 0;

    // Checks `text` by the strict dotted IPv4 rules and pairs it with `port`. Throws
    // ValidationError or AssertionFailure with the rules' own message for a bad text.
    static DeviceEndpoint fromText(const QString& text, quint16 port);

    QString addressText() const { return address.toString(); }
};
