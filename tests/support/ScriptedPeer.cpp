/*
 * Plays the server side of a TCP exchange from a queue of prepared steps. Each accepted socket is
 * tied to the read handler, which records the bytes, announces them and takes one step off the
 * queue. All connections share that queue, so steps are used up in the order of reads, whichever
 * socket they arrive on.
 */
#include "support/ScriptedPeer.h"

#include <sys/socket.h>

#include <QTimer>

ScriptedPeer::ScriptedPeer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedPeer::onNewConnection);
}

bool ScriptedPeer::listen() {
    return server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
}

DeviceEndpoint ScriptedPeer::endpoint() const {
    return DeviceEndpoint::fromText(QStringLiteral("127.0.0.1"), port());
}

void ScriptedPeer::sendNow(const QByteArray& bytes) {
    if (!latest_)
        return;
    latest_->write(bytes);
    latest_->flush();
}

void ScriptedPeer::closeLatest() {
    if (latest_)
        latest_->disconnectFromHost();
}

void ScriptedPeer::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        latest_ = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ScriptedPeer::onReadyRead(QTcpSocket* socket) {
    const QByteArray bytes = socket->readAll();
    received_.append(bytes);
    // Emitted before the queue is looked at, so a directly connected slot can still script the
    // answer to this very read.
    emit requestReceived(bytes);
    if (steps_.empty())
        return;
    const Step step = steps_.front();
    steps_.pop_front();
    // A delayed piece may come due after its socket was deleted; the guarded pointer is null by
    // then and the write is skipped.
    QPointer<QTcpSocket> target(socket);
    if (step.kind == Step::Kind::Close) {
        socket->disconnectFromHost();
        return;
    }
    if (step.kind == Step::Kind::Reset) {
        for (const Step::Piece& piece : step.pieces)
            socket->write(piece.bytes);
        // Hands the bytes to the kernel first, since abort() drops whatever Qt still buffers.
        socket->flush();
        // Closing with a zero linger time sends a reset.
        const linger now{1, 0};
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now,
                     sizeof now);
        socket->abort();
        return;
    }
    for (const Step::Piece& piece : step.pieces) {
        auto write = [target, bytes = piece.bytes] {
            if (!target)
                return;
            target->write(bytes);
            target->flush();
        };
        if (piece.delayMs > 0)
            QTimer::singleShot(piece.delayMs, this, write);
        else
            write();
    }
}

int ScriptedPeer::openConnections() const {
    int open = 0;
    // Accepted sockets are children of the server, and closed ones stay so until their deferred
    // deletion runs; hence the check of the state.
    for (const QTcpSocket* socket : server_.findChildren<QTcpSocket*>())
        open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return open;
}

quint16 UnusedLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    // Read before close(), after which serverPort() returns 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
