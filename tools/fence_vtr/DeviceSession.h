#pragma once

#include <QString>
#include <optional>

#include "net/DeviceCommand.h"
#include "net/DeviceEndpoint.h"
#include "protocol/Protocol.h"
#include "protocol/StatusResult.h"

// The address of `host` (dotted IPv4 as it is, a DNS name looked up; its first IPv4 address is
// used), or nullopt with *error set. The lookup waits at most `timeoutMs`.
std::optional<DeviceEndpoint> ResolveDevice(const QString& host, quint16 port, int timeoutMs,
                                            QString* error);

// One power bar's conversation, one request at a time. Each call returns once the device has
// answered or the exchange has failed (bounded by the installation's exchange time-out); the
// event loop runs meanwhile, so waiting costs no CPU.
class DeviceSession {
  public:
    DeviceSession(DeviceEndpoint endpoint, Protocol::Credentials credentials);

    // The outlets' states; nullopt when the exchange failed or the login was refused (error()
    // says which).
    std::optional<StatusResult> query();
    // Switches the outlets of `outletMask` (bit k-1 for outlet k) at once, in one request (delay
    // time 0, the cycle time as the device has it); returns the status the device answered with.
    std::optional<StatusResult> switchOutlets(Protocol::Action action, quint8 outletMask,
                                              int cycleSeconds);

    // How long each later exchange may take; the settings' exchange time-out until set.
    void setTimeoutMs(int ms) { command_.exchange().setTimeoutMs(ms); }
    int timeoutMs() { return command_.exchange().timeoutMs(); }

    const QString& error() const { return error_; }
    QString addressText() const;

    // Lets the event loop run for `ms`.
    static void pause(int ms);

  private:
    std::optional<StatusResult> exchange(const QByteArray& request);

    DeviceEndpoint endpoint_;
    Protocol::Credentials credentials_;
    DeviceCommand command_;
    QString error_;
};
