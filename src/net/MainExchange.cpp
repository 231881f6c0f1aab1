/*
 * Carries one request and its reply over a non-blocking TCP socket, driven by the event loop.
 * start() sets the deadline and queues the connect; the socket's first writability settles the
 * connect, the request goes out, and incoming bytes collect in received_ until the reply is whole.
 * Success, failure and timeout alike end in finish(), which closes the socket before it tells the
 * owner. Signals go out in mid-step, so running_ is tested again before the socket is used.
 */
#include "net/MainExchange.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <cstring>

#include "core/Settings.h"
#include "protocol/Protocol.h"

// A socket notifier that tells its exchange directly, without a signal connection.
class MainExchange::Notifier final : public QSocketNotifier {
  public:
    Notifier(int fd, Type type, MainExchange* exchange)
        : QSocketNotifier(fd, type), exchange_(exchange) {}
    // An event already on its way may still arrive after this; with exchange_ null it is swallowed
    // instead of reaching an exchange that is done with the socket.
    void detach() {
        setEnabled(false);
        exchange_ = nullptr;
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::SockAct)
            return QSocketNotifier::event(event);
        if (exchange_) {
            if (type() == Write)
                exchange_->onWritable();
            else
                exchange_->onReadable();
        }
        return true;
    }

  private:
    MainExchange* exchange_;
};

MainExchange::MainExchange(QObject* parent)
    : QObject(parent), timeoutMs_(InstallationSettings::current().exchangeTimeoutMs) {}

// The notifiers must go before the descriptor is closed, and as members they would be destroyed
// only after this body. No callback or signal reports an exchange cut off here.
MainExchange::~MainExchange() {
    writable_.reset();
    readable_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

QString MainExchange::ConnectErrorText(int error) {
    switch (error) {
        case ECONNREFUSED:
        case EINVAL:
            return QStringLiteral("Connection refused");
        case ETIMEDOUT:
            return QStringLiteral("Connection timed out");
        case EHOSTUNREACH:
            return QStringLiteral("Host unreachable");
        case ENETUNREACH:
            return QStringLiteral("Network unreachable");
        case EACCES:
        case EPERM:
            return QStringLiteral("Permission denied");
        case EADDRNOTAVAIL:
            return QStringLiteral("The address is not available");
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return QStringLiteral("Out of resources");
        default:
            return QString::fromLocal8Bit(std::strerror(error));
    }
}

bool MainExchange::start(const DeviceEndpoint& endpoint, const QByteArray& request) {
    if (running_)
        return false;
    request_ = request;
    framed_ = Protocol::FrameRequest(request);
    unsent_ = framed_.size();
    received_.clear();
    address_ = endpoint.addressText();
    // Devices are IPv4 hosts: their addresses are dotted IPv4 texts or IPv4 name lookups.
    peer_ = {};
    // For anything but IPv4 the family stays AF_UNSPEC from the zeroing above. start() still
    // returns true, and connectNow() reports the failure.
    bool isIpv4 = false;
    const quint32 ipv4 = endpoint.address.toIPv4Address(&isIpv4);
    if (isIpv4) {
        peer_.sin_family = AF_INET;
        peer_.sin_port = htons(endpoint.port);
        peer_.sin_addr.s_addr = htonl(ipv4);
    }
    running_ = true;
    opened_ = false;
    // If the deadline ends exchange 1 before its queued connect runs and the owner starts exchange
    // 2, the old call carries serial 1, finds 2 and does nothing.
    ++serial_;

    // One limit covers connecting, sending and waiting together; it isn't restarted between them.
    deadlineTimer_ = startTimer(timeoutMs_, Qt::PreciseTimer);
    // Connecting from the event loop: every outcome, even an immediate refusal, then reaches
    // the caller after start() has returned.
    QMetaObject::invokeMethod(
        this,
        [this, serial = serial_] {
            if (running_ && serial == serial_ && fd_ < 0)
                connectNow();
        },
        Qt::QueuedConnection);
    return true;
}

void MainExchange::connectNow() {
    emit progress(QString::fromLatin1(kConnecting));
    if (!running_)
        return;
    if (peer_.sin_family != AF_INET) {
        fail(QStringLiteral("Host not found"), false);
        return;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        fail(ConnectErrorText(errno), false);
        return;
    }
    const int result = ::connect(fd_, reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    // An interrupted connect goes on in the kernel; it is told like one in progress.
    if (result < 0 && errno != EINPROGRESS && errno != EALREADY && errno != EINTR) {
        fail(ConnectErrorText(errno), false);
        return;
    }
    if (result == 0) {
        onConnected();
        return;
    }
    watch(writable_, QSocketNotifier::Write);
}

void MainExchange::watch(std::unique_ptr<Notifier>& notifier, int type) {
    if (!notifier)
        notifier = std::make_unique<Notifier>(fd_, static_cast<QSocketNotifier::Type>(type), this);
}

void MainExchange::unwatch(std::unique_ptr<Notifier>& notifier) {
    if (!notifier)
        return;
    // The notifier may be telling us right now: it goes once its event is over.
    notifier->detach();
    notifier.release()->deleteLater();
}

void MainExchange::onWritable() {
    if (!running_)
        return;
    if (opened_) {
        // The rest of a request the kernel did not take at once.
        if (sendRest() && unsent_ == 0)
            unwatch(writable_);
        return;
    }
    // A socket turns writable when its connect fails as well as when it succeeds; SO_ERROR tells
    // which, with 0 for success.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        fail(ConnectErrorText(error), false);
        return;
    }
    onConnected();
}

void MainExchange::onConnected() {
    // Set before the signals: from here on onWritable() sends instead of judging the connect, the
    // deadline speaks of a missing answer, and finish() will emit connectionClosed().
    opened_ = true;
    emit connectionOpened();
    emit progress(QString::fromLatin1(kConnected));
    emit progress(QString::fromLatin1(kSending));
    if (!running_)
        return;
    // A request is a few dozen bytes into a fresh connection: the kernel takes it whole at once.
    if (!sendRest())
        return;
    if (unsent_ == 0)
        unwatch(writable_);
    else
        watch(writable_, QSocketNotifier::Write);
    // Reading starts only now, yet a reply that came earlier isn't lost: it waits in the kernel
    // and triggers the notifier.
    watch(readable_, QSocketNotifier::Read);
    emit progress(QString::fromLatin1(kWaiting));
}

// unsent_ also gives the offset: of 40 framed bytes with 30 taken, 10 are left and the next send
// begins at offset 30. A full socket buffer returns true as well, since the write notifier tries
// again later.
bool MainExchange::sendRest() {
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL turns a SIGPIPE, which would end the process by default, into the EPIPE
        // error handled below.
        sent = ::send(fd_, framed_.constData() + (framed_.size() - unsent_),
                      static_cast<size_t>(unsent_), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) {
        unsent_ -= sent;
        return true;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return true;
    if (errno == EPIPE || errno == ECONNRESET)
        onPeerClosed();
    else
        fail(ConnectErrorText(errno), false);
    return false;
}

void MainExchange::onReadable() {
    if (!running_)
        return;
    char bytes[Protocol::kMainReplyCap];
    // Keeps received_ within the cap: with 200 of 256 bytes held, at most 56 more are read. A full
    // buffer ends the exchange in the same call, so recv() isn't asked for 0 bytes, and its result
    // of 0 means that the peer closed.
    const qsizetype room = Protocol::kMainReplyCap - received_.size();
    ssize_t got = 0;
    do {
        got = ::recv(fd_, bytes, static_cast<size_t>(room), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;  // a spurious wake
    if (got == 0 || (got < 0 && errno == ECONNRESET)) {
        // The device closed the connection, or reset it.
        onPeerClosed();
        return;
    }
    if (got < 0) {
        fail(ConnectErrorText(errno), false);
        return;
    }
    received_.append(bytes, got);
    if (received_.size() >= Protocol::kMainReplyCap || Protocol::IsWholeReply(request_, received_))
        takeWhatCame();
}

void MainExchange::onPeerClosed() {
    // A reply cut short by the connection's end is what the device sent.
    if (running_ && !takeWhatCame())
        fail(QStringLiteral("%1 closed the connection without answering.").arg(address_), false);
}

// Bytes in hand count as a reply even when incomplete, so a closed connection or a passed deadline
// is an error only if nothing came. On false nothing has changed and the caller reports its own
// error.
bool MainExchange::takeWhatCame() {
    if (received_.isEmpty())
        return false;
    ExchangeResult result;
    result.outcome = ExchangeResult::Outcome::Replied;
    result.reply = received_;
    received_.clear();
    emit progress(QString());
    finish(std::move(result));
    return true;
}

void MainExchange::timerEvent(QTimerEvent* event) {
    if (event->timerId() == deadlineTimer_)
        onDeadline();
    else
        QObject::timerEvent(event);
}

void MainExchange::onDeadline() {
    if (!running_ || takeWhatCame())
        return;
    const QString message = opened_ ? QStringLiteral("%1 did not answer within %2 ms.")
                                    : QStringLiteral("No connection to %1 within %2 ms.");
    fail(message.arg(address_, QString::number(timeoutMs_)), true);
}

void MainExchange::fail(const QString& message, bool timedOut) {
    ExchangeResult result;
    result.outcome = ExchangeResult::Outcome::ConnectionFailed;
    result.error = LinkError{message, address_, timedOut};
    finish(std::move(result));
}

void MainExchange::closeSocket() {
    // The notifiers let go of the descriptor before it is closed: its number may come back at
    // once for another connection.
    unwatch(writable_);
    unwatch(readable_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// The timer, running_ and the socket are settled before anyone is told, so the owner can start the
// next exchange from its callback. connectionClosed() is tied to opened_, so a connect that never
// succeeded doesn't emit it.
void MainExchange::finish(ExchangeResult result) {
    if (deadlineTimer_ != 0) {
        killTimer(deadlineTimer_);
        deadlineTimer_ = 0;
    }
    running_ = false;
    closeSocket();
    if (opened_)
        emit connectionClosed();
    // The owner may end with the exchange.
    const QPointer<MainExchange> alive(this);
    if (onFinished_)
        onFinished_(result);
    if (alive)
        emit finished(result);
}
