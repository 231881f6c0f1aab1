#pragma once

#include <QtCore/qtestsupport_core.h>
#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include "protocol/Protocol.h"
#include "sim/SimulatedDevice.h"

// A bare client for the simulator's tests: frames requests with the codec and collects what
// comes back, letting the event loop run (the simulator shares the thread). Every wait is
// bounded.
class SimTestClient {
  public:
    SimTestClient(const QHostAddress& address, quint16 port) : address_(address), port_(port) {}
    explicit SimTestClient(const SimulatedDevice& device)
        : SimTestClient(device.address(), device.port()) {}

    bool connect(int timeoutMs = 2000) {
        socket_.connectToHost(address_, port_);
        return QTest::qWaitFor(
            [this] { return socket_.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
    }

    // Sends raw wire bytes.
    void sendWire(const QByteArray& wire) {
        socket_.write(wire);
        socket_.flush();
    }

    // Waits until at least `bytes` have arrived (or the peer closed, or the time is up) and
    // returns everything received so far.
    QByteArray receive(int bytes, int timeoutMs = 2000) {
        (void)QTest::qWaitFor(
            [&] {
                received_ += socket_.readAll();
                return received_.size() >= bytes ||
                       socket_.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        received_ += socket_.readAll();
        QByteArray out = received_;
        received_.clear();
        return out;
    }

    // Frames and sends a plaintext request and returns its reply (at least `replyBytes`).
    QByteArray exchange(const QByteArray& request, int replyBytes, int timeoutMs = 2000) {
        sendWire(Protocol::FrameRequest(request));
        return receive(replyBytes, timeoutMs);
    }

    // Collects whatever arrives within `ms` (for replies that must not come).
    QByteArray silence(int ms) {
        QTest::qWait(ms);
        QByteArray out = received_ + socket_.readAll();
        received_.clear();
        return out;
    }

    bool waitClosed(int timeoutMs = 2000) {
        return QTest::qWaitFor(
            [this] {
                received_ += socket_.readAll();
                return socket_.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }

    QTcpSocket& socket() { return socket_; }

  private:
    QHostAddress address_;
    quint16 port_;
    QTcpSocket socket_;
    QByteArray received_;
};

// One request on a connection of its own, as the program's main exchange makes them.
inline QByteArray OneExchange(const SimulatedDevice& device, const QByteArray& request,
                              int replyBytes, int timeoutMs = 2000) {
    SimTestClient client(device);
    if (!client.connect())
        return QByteArray();
    return client.exchange(request, replyBytes, timeoutMs);
}
