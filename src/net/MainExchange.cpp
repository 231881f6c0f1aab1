#include "net/MainExchange.h"

#include <errno.h>
#include <sys/socket.h>

#include <QTcpSocket>

#include "core/Settings.h"
#include "protocol/Protocol.h"

MainExchange::MainExchange(QObject* parent)
    : QObject(parent), timeoutMs_(InstallationSettings::current().exchangeTimeoutMs) {
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &MainExchange::onDeadline);
}

MainExchange::~MainExchange() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

bool MainExchange::start(const DeviceEndpoint& endpoint, const QByteArray& request) {
    if (running_)
        return false;
    request_ = request;
    framed_ = Protocol::FrameRequest(request);
    received_.clear();
    address_ = endpoint.addressText();
    running_ = true;
    sent_ = false;
    opened_ = false;

    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &MainExchange::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &MainExchange::onReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, &MainExchange::onError);
    connect(socket_, &QTcpSocket::disconnected, this, &MainExchange::onDisconnected);

    deadline_.start(timeoutMs_);
    // Connecting from the event loop: every outcome, even an immediate refusal, then reaches
    // the caller after start() has returned.
    QTcpSocket* socket = socket_;
    QTimer::singleShot(0, socket, [this, socket, endpoint] {
        emit progress(QString::fromLatin1(kConnecting));
        // Unbuffered: a reply of a few hundred bytes is read from the kernel straight into
        // received_, rather than through a read buffer of 16 KB per connection.
        socket->connectToHost(endpoint.address, endpoint.port,
                              QIODevice::ReadWrite | QIODevice::Unbuffered);
    });
    return true;
}

void MainExchange::onConnected() {
    opened_ = true;
    emit connectionOpened();
    emit progress(QString::fromLatin1(kConnected));
    emit progress(QString::fromLatin1(kSending));
    sendRequest();
    sent_ = true;
    emit progress(QString::fromLatin1(kWaiting));
}

void MainExchange::sendRequest() {
    // A request is a few dozen bytes into a fresh connection: the kernel takes it whole at once.
    // Handed to the socket itself it would go through a write buffer of 16 KB, allocated and
    // touched per connection, which thousands of bars at once feel.
    qint64 sent = 0;
    do {
        sent = ::send(static_cast<int>(socket_->socketDescriptor()), framed_.constData(),
                      static_cast<size_t>(framed_.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent == framed_.size())
        return;
    // Whatever the kernel did not take, or would not take, goes the usual way, and so does its
    // error.
    socket_->write(sent > 0 ? framed_.mid(sent) : framed_);
    socket_->flush();
}

void MainExchange::onReadyRead() {
    if (!running_)
        return;
    if (!sent_) {
        // Nothing can answer a request that has not been sent.
        if (socket_->readAll().isEmpty() && peerClosed())
            onDisconnected();
        return;
    }
    const QByteArray got = socket_->read(Protocol::kMainReplyCap - received_.size());
    if (got.isEmpty() && peerClosed()) {
        onDisconnected();
        return;
    }
    received_ += got;
    if (Protocol::IsWholeReply(request_, received_))
        takeWhatCame();
}

bool MainExchange::peerClosed() const {
    // An unbuffered socket says nothing of the device closing the connection: the descriptor
    // is readable and a read gives nothing. A look at what waits tells it from a spurious wake.
    char next = 0;
    ssize_t peeked = 0;
    do {
        peeked = ::recv(static_cast<int>(socket_->socketDescriptor()), &next, 1,
                        MSG_PEEK | MSG_DONTWAIT);
    } while (peeked < 0 && errno == EINTR);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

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

void MainExchange::onError(QAbstractSocket::SocketError error) {
    // A reply cut short by the connection's end is what the device sent.
    if (!running_ || takeWhatCame())
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        fail(QStringLiteral("%1 closed the connection without answering.").arg(address_), false);
        return;
    }
    fail(socket_->errorString(), error == QAbstractSocket::SocketTimeoutError);
}

void MainExchange::onDisconnected() {
    if (running_ && !takeWhatCame())
        fail(QStringLiteral("%1 closed the connection without answering.").arg(address_), false);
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

void MainExchange::finish(ExchangeResult result) {
    deadline_.stop();
    running_ = false;
    QTcpSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    if (result.replied())
        socket->disconnectFromHost();
    else
        socket->abort();
    socket->deleteLater();
    if (opened_)
        emit connectionClosed();
    emit finished(result);
}
