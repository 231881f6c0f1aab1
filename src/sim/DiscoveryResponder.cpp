#include "sim/DiscoveryResponder.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include "core/VtrError.h"
#include "protocol/Protocol.h"
#include "sim/SimNetwork.h"
#include "sim/SimulatedDevice.h"

DiscoveryResponder::DiscoveryResponder(DeviceList devices, QObject* parent)
    : QObject(parent), devices_(std::move(devices)) {}

quint16 DiscoveryResponder::start(quint16 port, const QList<QHostAddress>& addresses) {
    stop();
    for (const QHostAddress& address : addresses)
        RequireLoopback(address);
    for (const QHostAddress& address : addresses) {
        auto* socket = new QUdpSocket(this);
        // Several simulators may share a broadcast address; each gets every hello.
        if (!socket->bind(address, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            const QString why = socket->errorString();
            delete socket;
            stop();
            throw ConnectionError(QStringLiteral("Cannot receive discovery hellos on %1:%2: %3")
                                      .arg(address.toString(), QString::number(port), why),
                                  address.toString(), false);
        }
        port = socket->localPort();
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { readDatagrams(socket); });
        sockets_.push_back(socket);
    }
    port_ = port;
    return port_;
}

void DiscoveryResponder::stop() {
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
        for (SimulatedDevice* device : devices_()) {
            if (!device->isListening())
                continue;
            const int helloBytes = static_cast<int>(hello.data().size());
            if (device->faults().ignoreHello || device->isRebooting()) {
                device->noteHello(hello.senderAddress(), helloBytes, -1);
                continue;
            }
            const QByteArray reply = device->discoveryReply();
            const qint64 sent =
                socket->writeDatagram(reply, hello.senderAddress(), hello.senderPort());
            device->noteHello(hello.senderAddress(), helloBytes, static_cast<int>(sent));
        }
    }
}
