/*
 * Runs the listening side of one simulated device and ties its connections to a shared model,
 * fault settings and log. start() binds the port and watches the listening descriptor itself;
 * peers that arrive become SimConnection children, which call back into faultsTouch(), record()
 * and beginReboot(). A shortage of descriptors pauses accepting, while a reboot keeps accepting
 * but closes new peers at once. stop() undoes start(), and the device can then be started again.
 */
#include "sim/SimulatedDevice.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "core/VtrError.h"
#include "sim/DeviceModel.h"
#include "sim/SimConnection.h"
#include "sim/SimNetwork.h"

namespace {

// How long a device out of descriptors waits before it tries to accept again.
constexpr int kAcceptRetryMs = 200;
// Connections taken in one go, so that one busy device does not hold up the others.
constexpr int kAcceptBurst = 64;

}  // namespace

// The model is built from config_, not from the parameter, which has been moved from by then. This
// relies on config_ being declared before model_.
SimulatedDevice::SimulatedDevice(SimDeviceConfig config, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      model_(std::make_unique<DeviceModel>(config_)),
      server_(new QTcpServer(this)),
      rebootTimer_(new QTimer(this)) {
    rebootTimer_->setSingleShot(true);
    connect(rebootTimer_, &QTimer::timeout, this, [this] { rebooting_ = false; });
}

SimulatedDevice::~SimulatedDevice() {
    stop();
}

void SimulatedDevice::start() {
    if (server_->isListening())
        return;
    RequireLoopback(config_.address);
    if (!server_->listen(config_.address, config_.port))
        throw ConnectionError(QStringLiteral("Cannot listen on %1:%2: %3")
                                  .arg(config_.address.toString(), QString::number(config_.port),
                                       server_->errorString()),
                              config_.address.toString(), false);
    // With a configured port of 0 the real number is known only after listen(), and the identity
    // below needs it.
    port_ = server_->serverPort();
    server_->pauseAccepting();  // for good: the notifier below takes the peers
    acceptNotifier_ = new QSocketNotifier(server_->socketDescriptor(), QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this,
            &SimulatedDevice::acceptConnections);
    if (config_.identity.isZero()) {
        // Unique per address and port, and marked as locally administered.
        const quint32 ip = config_.address.toIPv4Address();
        config_.identity.bytes = {0x02,
                                  0x56,
                                  static_cast<quint8>(ip >> 8),
                                  static_cast<quint8>(ip),
                                  static_cast<quint8>(port_ >> 8),
                                  static_cast<quint8>(port_)};
        model_->setIdentity(config_.identity);
    }
}

// The notifier goes before the server closes the descriptor it watches. With the pointer null and
// the pause cleared, a late retry timer or a connection's destroyed signal finds nothing to
// resume.
void SimulatedDevice::stop() {
    delete acceptNotifier_;
    acceptNotifier_ = nullptr;
    acceptPaused_ = false;
    server_->close();
    // abort() only schedules deletion, so the pointers in this list stay valid throughout the
    // loop.
    for (SimConnection* connection :
         findChildren<SimConnection*>(QString(), Qt::FindDirectChildrenOnly))
        connection->abort();
}

bool SimulatedDevice::isListening() const {
    return server_->isListening();
}

QString SimulatedDevice::endpointText() const {
    return QStringLiteral("%1:%2").arg(config_.address.toString(), QString::number(port_));
}

QString SimulatedDevice::name() const {
    return model_->image().device().name();
}

const ConfigImage& SimulatedDevice::image() const {
    return model_->image();
}

void SimulatedDevice::setImage(const ConfigImage& image) {
    model_->setImage(image);
}

quint8 SimulatedDevice::outletState(int k) const {
    return model_->state(k);
}

void SimulatedDevice::setOutletState(int k, quint8 code) {
    model_->setState(k, code);
}

bool SimulatedDevice::outletPresent(int k) const {
    return model_->present(k);
}

void SimulatedDevice::setFaults(const SimFaults& faults) {
    config_.faults = faults;
    // skipRequests counts from the moment the faults are set, so earlier matches must not use it
    // up.
    matchingRequests_ = 0;
    model_->setRefuseCredentials(faults.refuseCredentials);
}

bool SimulatedDevice::faultsTouch(char command, int actionOrSection) {
    const SimFaults& f = config_.faults;
    if (!f.touchesReplies())
        return false;
    if (f.onlyCommand != 0 && f.onlyCommand != command)
        return false;
    if (f.onlySection >= 0 && f.onlySection != actionOrSection)
        return false;
    // Only requests that pass the filters are counted. With skipRequests 2, the first two give 1 >
    // 2 and 2 > 2 and are answered normally; the third gives 3 > 2 and is touched.
    return ++matchingRequests_ > f.skipRequests;
}

// Takes waiting peers until none is left, the burst is used up or accepting pauses. Peers beyond
// the burst are not lost: the descriptor stays readable, so the notifier fires again on the next
// turn of the event loop.
void SimulatedDevice::acceptConnections() {
    for (int i = 0; i < kAcceptBurst && acceptNotifier_ && !acceptPaused_; ++i) {
        const int descriptor = ::accept4(static_cast<int>(acceptNotifier_->socket()), nullptr,
                                         nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            takeConnection(descriptor);
            continue;
        }
        switch (errno) {
            // Where both names have the same value, as on Linux, a second case label would not
            // compile, hence the guard.
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                return;  // no one waiting
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
            case EPERM:
                // This continues the for loop, so a failed accept also uses up one round of the
                // burst.
                continue;  // that peer is gone or was refused; there may be more
            default:
                // Out of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM), or worse:
                // the same peer would wake the device again at once.
                pauseAccepting();
                return;
        }
    }
}

// Owns the descriptor until the socket has adopted it, so both early exits close it. Peers turned
// away during a reboot still count as accepted.
void SimulatedDevice::takeConnection(int descriptor) {
    ++connectionsAccepted_;
    if (rebooting_) {
        ::close(descriptor);
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    auto* connection = new SimConnection(*this, socket);
    // A finished connection frees a descriptor, so its end is a good moment to try accepting again
    // before the retry time is up.
    connect(connection, &QObject::destroyed, this, &SimulatedDevice::resumeAccepting);
}

void SimulatedDevice::pauseAccepting() {
    acceptNotifier_->setEnabled(false);
    acceptPaused_ = true;
    QTimer::singleShot(kAcceptRetryMs, this, &SimulatedDevice::resumeAccepting);
}

// Both the retry timer and a destroyed connection lead here; whichever comes second finds the
// pause already lifted and does nothing.
void SimulatedDevice::resumeAccepting() {
    if (!acceptPaused_ || !acceptNotifier_)
        return;
    acceptPaused_ = false;
    acceptNotifier_->setEnabled(true);
}

void SimulatedDevice::record(RequestLogEntry entry) {
    // Fault notes are appended with a leading space, which would stand alone in front when the
    // detail was empty.
    entry.detail = entry.detail.trimmed();
    if (config_.keepLog)
        log_.append(entry);
    emit requestHandled(entry);
}

// Listening goes on during the reboot; rebooting_ makes takeConnection() close newcomers until the
// timer clears it. With rebootMs 0 there is no such period. rebooted() is emitted when the reboot
// begins, not when it is over.
void SimulatedDevice::beginReboot() {
    ++rebootCount_;
    // A restarting device drops its connections; the reply already written still goes out.
    for (SimConnection* connection :
         findChildren<SimConnection*>(QString(), Qt::FindDirectChildrenOnly))
        connection->closeGracefully();
    if (config_.rebootMs > 0) {
        rebooting_ = true;
        rebootTimer_->start(config_.rebootMs);
    }
    emit rebooted();
}

QByteArray SimulatedDevice::discoveryReply() const {
    Protocol::DiscoveryReply reply;
    // The name comes from the model's current image, so a name changed by setImage() shows up in
    // discovery.
    reply.name = name();
    reply.address = config_.address.toString();
    reply.identity = config_.identity;
    return Protocol::EncodeDiscoveryReply(reply);
}

void SimulatedDevice::noteHello(const QHostAddress& from, int helloBytes, int replyBytes) {
    RequestLogEntry entry;
    entry.device = endpointText();
    entry.command = 'H';
    entry.requestBytes = helloBytes;
    entry.replyBytes = replyBytes;
    // A reply size of -1 means the hello was ignored; 0 or more counts as answered.
    entry.outcome =
        replyBytes >= 0 ? RequestLogEntry::Outcome::Answered : RequestLogEntry::Outcome::Ignored;
    entry.detail = QStringLiteral("discovery hello from %1").arg(from.toString());
    record(entry);
}
