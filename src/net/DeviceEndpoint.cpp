/*
 * Builds an endpoint from address text, which is validated before Qt parses it.
 */
#include "net/DeviceEndpoint.h"

#include "core/UIPAddrUtils.h"

DeviceEndpoint DeviceEndpoint::fromText(const QString& text, quint16 port) {
    ValidateIPString(text);
    DeviceEndpoint endpoint;
    endpoint.address = QHostAddress(text);
    endpoint.port = port;
    return endpoint;
}
