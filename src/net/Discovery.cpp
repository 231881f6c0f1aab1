/*
 * Sends one hello over UDP and stores each device that answers. start() opens the run and posts
 * sendHello(), onReadyRead() drains the socket into handleDatagram(), and a repeating tick looks
 * for silence. Quiet, a bound or a failure all lead to finish(), which releases the socket and
 * emits the result once. The running_ flag guards these paths, since socket_ is null after the
 * end.
 */
#include "net/Discovery.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include "core/Settings.h"
#include "core/VtrError.h"
#include "devices/StoreUpdates.h"
#include "protocol/LinkTimings.h"
#include "protocol/Protocol.h"

namespace {

// 43-byte replies of some thousands of devices, with the kernel's overhead per datagram.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

}  // namespace

Discovery::Discovery(DeviceStore& store, QObject* parent) : QObject(parent), store_(store) {
    tick_.setInterval(LinkTimings::kDiscoveryReceiveMs);
    tick_.setTimerType(Qt::PreciseTimer);
    connect(&tick_, &QTimer::timeout, this, &Discovery::onTick);
}

Discovery::~Discovery() {
    // The socket is a child and is destroyed after this class's own members, so its signals are
    // cut here.
    if (socket_)
        socket_->disconnect(this);
}

bool Discovery::start() {
    const InstallationSettings& settings = InstallationSettings::current();
    return start(QHostAddress(settings.discoveryAddress), settings.discoveryPort);
}

void Discovery::setLimits(int maxDurationMs, int maxDatagrams) {
    maxDurationMs_ = maxDurationMs;
    maxDatagrams_ = maxDatagrams;
}

bool Discovery::start(const QHostAddress& address, quint16 port) {
    if (running_)
        return false;
    running_ = true;
    result_ = DiscoveryResult();
    datagrams_ = 0;
    sinceStart_.start();
    socket_ = new QUdpSocket(this);
    connect(socket_, &QUdpSocket::readyRead, this, &Discovery::onReadyRead);
    sinceLastAnswer_.start();
    tick_.start();
    // Sent from the event loop, so that even a failure reaches the caller after start().
    QUdpSocket* socket = socket_;
    QTimer::singleShot(0, socket, [this, address, port] { sendHello(address, port); });
    return true;
}

void Discovery::sendHello(const QHostAddress& address, quint16 port) {
    // Port 0 lets the system pick a free port.
    if (!socket_->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        fail(DiscoveryResult::Failure::Network,
             QStringLiteral("Discovery cannot open a UDP socket: %1").arg(socket_->errorString()));
        return;
    }
    // A whole fleet answers within a moment: room for its replies until the loop reads them (the
    // system caps the size at its own maximum).
    socket_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
    const QByteArray hello = Protocol::BuildHello();
    if (socket_->writeDatagram(hello, address, port) != hello.size()) {
        fail(DiscoveryResult::Failure::Network,
             QStringLiteral("Discovery cannot send to %1:%2: %3")
                 .arg(address.toString(), QString::number(port), socket_->errorString()));
        return;
    }
    // The quiet time counts from the sent hello, not from start().
    sinceLastAnswer_.start();
}

void Discovery::onReadyRead() {
    // Tested on each pass, because a store failure or a slot of deviceFound() may end the run and
    // clear socket_.
    while (running_ && socket_->hasPendingDatagrams()) {
        if (boundReached())
            return;
        // Counted before it is judged, so unusable datagrams use up the bound too.
        ++datagrams_;
        const QNetworkDatagram datagram = socket_->receiveDatagram();
        if (datagram.isValid())
            handleDatagram(datagram.data());
    }
}

void Discovery::handleDatagram(const QByteArray& datagram) {
    const std::optional<Protocol::DiscoveryReply> reply = Protocol::ParseDiscoveryReply(datagram);
    if (!reply) {
        ++result_.ignored;
        return;
    }
    DiscoveredDevice device;
    device.name = reply->name;
    device.address = reply->address;
    device.identity = reply->identity;
    try {
        // Recorded first: a device is listed and announced only once the store has taken it.
        const DiscoveredSlot recorded =
            RecordDiscoveredDevice(store_, {reply->identity, reply->name, reply->address});
        device.slot = recorded.slot;
        device.added = recorded.added;
    } catch (const VtrError& e) {
        fail(DiscoveryResult::Failure::Store, e.message());
        return;
    }
    // Only a recorded answer restarts the quiet time; ignored datagrams do not prolong the run.
    sinceLastAnswer_.start();
    result_.devices.push_back(device);
    emit deviceFound(device);
}

void Discovery::onTick() {
    // With ticks every 500 ms and a quiet limit of 1000, a tick 900 ms after the last answer goes
    // on and the one at 1400 ends the run.
    if (running_ && !boundReached() && sinceLastAnswer_.elapsed() > LinkTimings::kDiscoveryQuietMs)
        finish();
}

// With a bound of 3, the third datagram is still handled and the next check ends the run.
bool Discovery::boundReached() {
    if (datagrams_ < maxDatagrams_ && sinceStart_.elapsed() < maxDurationMs_)
        return false;
    result_.cutShort = true;
    finish();
    return true;
}

void Discovery::fail(DiscoveryResult::Failure failure, const QString& message) {
    if (!running_)
        return;
    result_.failure = failure;
    result_.error = message;
    finish();
}

void Discovery::finish() {
    if (!running_)
        return;
    // Cleared first, so that a repeated call returns early.
    running_ = false;
    tick_.stop();
    socket_->disconnect(this);
    socket_->close();
    socket_->deleteLater();
    socket_ = nullptr;
    // Emitted last, when start() would be accepted again.
    emit finished(result_);
}
