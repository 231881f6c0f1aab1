#include "sim/SimNetwork.h"

#include "core/UIPAddrUtils.h"
#include "core/VtrError.h"

void RequireLoopback(const QHostAddress& address) {
    bool isIPv4 = false;
    const quint32 ip = address.toIPv4Address(&isIPv4);
    if (address.protocol() != QAbstractSocket::IPv4Protocol || !isIPv4 || (ip >> 24) != 127)
        throw ValidationError(
            QStringLiteral("The simulator uses only loopback addresses (127.0.0.0/8), not \"%1\".")
                .arg(address.toString()));
}

QHostAddress LoopbackAddress(const QString& text, const QString& what) {
    try {
        ValidateIPString(text);
    } catch (const VtrError& e) {
        throw ValidationError(QStringLiteral("%1: %2").arg(what, e.message()));
    }
    const QHostAddress address(text);
    RequireLoopback(address);
    return address;
}
