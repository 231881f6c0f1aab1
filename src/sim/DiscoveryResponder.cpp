/*
 * Turns each UDP hello into one queued reply per device and sends the queue in timed bursts.
 * start() opens the sockets, readDatagrams() fills the queue, and sendBurst() empties it and alone
 * starts the timer. Queue entries hold plain pointers to sockets and devices, so stop() clears
 * them before deleting the sockets, and a device must not be destroyed while a reply for it is
 * waiting.
 */
#include "sim/DiscoveryResponder.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include "core/VtrError.h"
#include "protocol/Protocol.h"
#include "sim/SimNetwork.h"
#include "sim/SimulatedDevice.h"

DiscoveryResponder::DiscoveryResponder(DeviceList devices, QObject* parent)
    : QObject(parent), devices_(std::move(devices)) {
    pacer_.setInterval(kBurstGapMs);
    connect(&pacer_, &QTimer::timeout, this, &DiscoveryResponder::sendBurst);
}

quint16 DiscoveryResponder::start(quint16 port, const QList<QHostAddress>& addresses) {
    stop();
    // Checks all addresses before the first bind, so a refused one leaves no socket open.
    for (const QHostAddress& address : addresses)
        RequireLoopback(address);
    for (const QHostAddress& address : addresses) {
        auto* socket = new QUdpSocket(this);
        // Several simulators may share a broadcast address; each gets every hello.
        if (!socket->bind(address, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            // Read before the socket is deleted; stop() then closes those already bound.
            const QString why = socket->errorString();
            delete socket;
            stop();
            throw ConnectionError(QStringLiteral("Cannot receive discovery hellos on %1:%2: %3")
                                      .arg(address.toString(), QString::number(port), why),
                                  address.toString(), false);
        }
        // With port 0 the first socket picks a free port, and the remaining addresses are bound to
        // that same one.
        port = socket->localPort();
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { readDatagrams(socket); });
        sockets_.push_back(socket);
    }
    port_ = port;
    return port_;
}

void DiscoveryResponder::stop() {
    pacer_.stop();
    pending_.clear();
    for (QUdpSocket* socket : sockets_)
        delete socket;
    sockets_.clear();
    port_ = 0;
}

void DiscoveryResponder::readDatagrams(QUdpSocket* socket) {
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram hello = socket->receiveDatagram(Protocol::kMaxRequestSize);
        if (!Protocol::IsHello(hello.data()))
            continue;
        for (SimulatedDevice* device : devices_())
            pending_.push_back({socket, device, hello.senderAddress(),
                                static_cast<quint16>(hello.senderPort()),
                                static_cast<int>(hello.data().size())});
    }
    // The first burst goes at once; a few devices answer without any pause.
    if (!pacer_.isActive())
        sendBurst();
}

void DiscoveryResponder::sendBurst() {
    // 40 waiting replies leave as 16, 16 and 8. Entries skipped below use up a place in the burst
    // too.
    for (int n = 0; n < kRepliesPerBurst && !pending_.empty(); ++n) {
        const PendingReply r = pending_.front();
        pending_.pop_front();
        SimulatedDevice* device = r.device;
        // The device may have stopped or begun a reboot since the hello came.
        if (!device->isListening())
            continue;
        if (device->faults().ignoreHello || device->isRebooting()) {
            // -1 records that no reply was sent.
            device->noteHello(r.to, r.helloBytes, -1);
            continue;
        }
        const qint64 sent = r.socket->writeDatagram(device->discoveryReply(), r.to, r.toPort);
        device->noteHello(r.to, r.helloBytes, static_cast<int>(sent));
    }
    if (pending_.empty())
        pacer_.stop();
    else if (!pacer_.isActive())
        pacer_.start();
}
