/*
 * Holds one TCP connection open and matches each request with its reply under a time limit. send()
 * clears the old reply state, onReadyRead() gathers bytes until the reply is whole, and
 * takeReply() hands it over, at once if a wait runs or when the next wait begins. Two timers bound
 * the connecting and the waiting. Losing an open connection leaves the state Open with lost_ set,
 * so a caller's sequence goes on through time-outs until it calls close().
 */
#include "net/DialogExchange.h"

#include <QPointer>
#include <QTcpSocket>

#include "core/Settings.h"
#include "protocol/Protocol.h"

DialogExchange::DialogExchange(QObject* parent)
    : QObject(parent), connectTimeoutMs_(InstallationSettings::current().exchangeTimeoutMs) {
    connectDeadline_.setSingleShot(true);
    connectDeadline_.setTimerType(Qt::PreciseTimer);
    replyDeadline_.setSingleShot(true);
    replyDeadline_.setTimerType(Qt::PreciseTimer);
    connect(&connectDeadline_, &QTimer::timeout, this, &DialogExchange::onConnectDeadline);
    connect(&replyDeadline_, &QTimer::timeout, this, &DialogExchange::onReplyDeadline);
}

DialogExchange::~DialogExchange() {
    if (socket_) {
        // Cut off first, so that abort() cannot signal into an object that is being destroyed.
        socket_->disconnect(this);
        socket_->abort();
    }
}

bool DialogExchange::open(const DeviceEndpoint& endpoint) {
    if (state_ != State::Closed)
        return false;
    address_ = endpoint.addressText();
    state_ = State::Opening;
    lost_ = false;
    sentSinceReply_ = false;
    replyPending_ = false;
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &DialogExchange::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &DialogExchange::onReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, &DialogExchange::onError);
    connect(socket_, &QTcpSocket::disconnected, this, &DialogExchange::onDisconnected);
    connectDeadline_.start(connectTimeoutMs_);
    QTcpSocket* socket = socket_;
    // Connecting from the event loop lets even an immediate failure arrive after open() has
    // returned. With the socket as context, the call is dropped if the socket is deleted first.
    QTimer::singleShot(
        0, socket, [socket, endpoint] { socket->connectToHost(endpoint.address, endpoint.port); });
    return true;
}

bool DialogExchange::send(const QByteArray& request) {
    if (state_ != State::Open || waiting_)
        return false;
    const QByteArray framed = Protocol::FrameRequest(request);
    replyPending_ = false;
    // The header is kept in plaintext because IsWholeReply() judges the incoming bytes against it.
    request_ = request.left(Protocol::kHeaderSize);
    received_.clear();
    sentSinceReply_ = true;
    if (!lost_) {
        // Unread bytes of an earlier reply are thrown away before the new request goes out.
        socket_->readAll();
        socket_->write(framed);
        socket_->flush();
    }
    return true;
}

bool DialogExchange::waitForReply(int limitMs, Wait variant) {
    if (state_ != State::Open || waiting_)
        return false;
    waiting_ = true;
    limitMs_ = limitMs;
    variant_ = variant;
    waitClock_.start();
    if (replyPending_) {
        // The reply came before the wait began; hand it over once the caller has returned.
        QTimer::singleShot(0, this, [this] {
            if (waiting_ && replyPending_)
                takeReply();
        });
        return true;
    }
    // One millisecond more, since a limit of 1000 is exceeded only at 1001.
    replyDeadline_.start(limitMs_ + 1);
    return true;
}

bool DialogExchange::request(const QByteArray& request, int limitMs, Wait variant) {
    return send(request) && waitForReply(limitMs, variant);
}

void DialogExchange::close() {
    connectDeadline_.stop();
    replyDeadline_.stop();
    waiting_ = false;
    replyPending_ = false;
    received_.clear();
    state_ = State::Closed;
    if (!socket_)
        return;
    QTcpSocket* socket = socket_;
    // The member is cleared at once so that open() can make a new socket, while the old one is
    // deleted later because close() may be running inside one of its signals.
    socket_ = nullptr;
    socket->disconnect(this);
    socket->disconnectFromHost();
    socket->deleteLater();
}

void DialogExchange::onConnected() {
    connectDeadline_.stop();
    state_ = State::Open;
    emit connected();
}

void DialogExchange::onReadyRead() {
    if (!sentSinceReply_) {
        socket_->read(Protocol::kDialogReplyCap);  // nothing was asked: not a reply to anything
        return;
    }
    if (waiting_ && variant_ == Wait::Download) {
        const qint64 elapsed = waitClock_.elapsed();
        // Judged by the clock and not by the timer, as the bytes may be handled before an overdue
        // deadline is.
        if (elapsed > limitMs_) {
            // Bytes seen after the limit do not count; what came in time, if anything, is the
            // reply.
            socket_->read(Protocol::kDialogReplyCap);
            if (!received_.isEmpty()) {
                takeReply();
                return;
            }
            sentSinceReply_ = false;
            endWait();
            emit timedOut(static_cast<int>(elapsed));
            return;
        }
    }
    // Reads only up to the cap: with 1,000 of 1,024 bytes here, at most 24 more are taken.
    received_ += socket_->read(Protocol::kDialogReplyCap - received_.size());
    // An unfinished reply stays in received_ for the next bytes, the deadline or the end of the
    // connection.
    if (!Protocol::IsWholeReply(request_, received_))
        return;
    sentSinceReply_ = false;
    if (waiting_)
        takeReply();
    else
        replyPending_ = true;
}

void DialogExchange::takeReply() {
    endWait();
    sentSinceReply_ = false;
    replyPending_ = false;
    // Copied and cleared, with the wait already ended, because a slot of replied() may send the
    // next request at once.
    const QByteArray reply = received_;
    received_.clear();
    emit replied(reply);
}

void DialogExchange::endWait() {
    replyDeadline_.stop();
    waiting_ = false;
}

void DialogExchange::onReplyDeadline() {
    if (!waiting_)
        return;
    const qint64 elapsed = waitClock_.elapsed();
    // The timer came early, so it runs again for the rest: with a limit of 1000 and 998 elapsed, 3
    // ms more.
    if (elapsed <= limitMs_) {
        replyDeadline_.start(static_cast<int>(limitMs_ - elapsed) + 1);
        return;
    }
    // An upload gets one more pass through the event loop. If a reply ends the wait in that pass,
    // the check finds waiting_ false and reports nothing.
    if (variant_ == Wait::Upload && !lateCheckArmed_) {
        // A reply already on its way is still taken: let pending socket events run first.
        lateCheckArmed_ = true;
        QTimer::singleShot(0, this, [this] {
            lateCheckArmed_ = false;
            if (waiting_)
                reportTimeOut();
        });
        return;
    }
    reportTimeOut();
}

// After a time-out with no bytes sentSinceReply_ stays set, so a reply that comes late is held for
// a further wait until send() drops it.
void DialogExchange::reportTimeOut() {
    if (!received_.isEmpty()) {
        takeReply();  // the device answered within the limit, if not all of it
        return;
    }
    const int elapsed = static_cast<int>(waitClock_.elapsed());
    endWait();
    emit timedOut(elapsed);
}

void DialogExchange::onError(QAbstractSocket::SocketError error) {
    // The socket reports a reset by the device as a closed connection too.
    const QString message = error == QAbstractSocket::RemoteHostClosedError
                                ? QStringLiteral("%1 closed the connection.").arg(address_)
                                : socket_->errorString();
    const LinkError failure{message, address_, error == QAbstractSocket::SocketTimeoutError};
    if (state_ == State::Opening) {
        // Closed before the signal, so that a slot of failed() can call open() again. The message
        // was built earlier because close() gives up the socket.
        close();
        emit failed(failure);
        return;
    }
    loseConnection(failure);
}

void DialogExchange::onDisconnected() {
    if (state_ == State::Open)
        loseConnection(
            LinkError{QStringLiteral("%1 closed the connection.").arg(address_), address_, false});
}

void DialogExchange::loseConnection(const LinkError& error) {
    // A close by the device arrives both as an error and as a disconnect; only the first is
    // reported.
    if (lost_)
        return;
    lost_ = true;
    // Nothing more comes: a reply cut short by the end of the connection is what the device sent.
    if (sentSinceReply_ && !received_.isEmpty()) {
        sentSinceReply_ = false;
        if (waiting_) {
            const QPointer<DialogExchange> self(this);
            takeReply();
            // The slot that took the reply may have deleted or closed the exchange, and then the
            // loss is no longer of interest.
            if (!self || state_ != State::Open)
                return;
        } else {
            replyPending_ = true;
        }
    }
    // A wait that is still running is left to its deadline.
    emit connectionLost(error);
}

void DialogExchange::onConnectDeadline() {
    if (state_ != State::Opening)
        return;
    const LinkError failure{QStringLiteral("No connection to %1 within %2 ms.")
                                .arg(address_, QString::number(connectTimeoutMs_)),
                            address_, true};
    close();
    emit failed(failure);
}
