/*
 * Builds the label of a host for messages, passing typed text through Bytes::printable unless it
 * equals the address.
 */
#include "fleet/FleetHost.h"

#include "core/Bytes.h"

QString HostLabel(const FleetHost& host) {
    const QString address = host.address();
    if (address.isEmpty())
        return Bytes::printable(host.given);
    if (host.given == address)
        return host.given;
    return QStringLiteral("%1 (%2)").arg(Bytes::printable(host.given), address);
}
