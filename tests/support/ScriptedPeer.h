#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <deque>

#include "net/DeviceEndpoint.h"

// A TCP peer on 127.0.0.1 for exchange tests: it records what arrives and answers each request
// as scripted (a reply, silence, closing or resetting the connection), optionally after a delay.
class ScriptedPeer : public QObject {
    Q_OBJECT

  public:
    struct Step {
        enum class Kind { Reply, Silent, Close, Reset };
        // Bytes written `delayMs` after the request arrived.
        struct Piece {
            QByteArray bytes;
            int delayMs = 0;
        };
        Kind kind = Kind::Reply;
        QList<Piece> pieces;

        static Step reply(QByteArray b, int delayMs = 0) {
            return {Kind::Reply, {Piece{std::move(b), delayMs}}};
        }
        // A reply written in several pieces, as TCP may deliver any reply.
        static Step inPieces(QList<Piece> pieces) { return {Kind::Reply, std::move(pieces)}; }
        static Step silent() { return {Kind::Silent, {}}; }
        static Step close() { return {Kind::Close, {}}; }
        // `first` at once, then the connection reset (an RST, not an orderly close).
        static Step reset(QByteArray first = {}) {
            return {Kind::Reset, {Piece{std::move(first), 0}}};
        }
    };

    explicit ScriptedPeer(QObject* parent = nullptr);

    // Listens on 127.0.0.1 and a free port.
    bool listen();
    quint16 port() const { return server_.serverPort(); }
    DeviceEndpoint endpoint() const;

    // The answer to the next request; requests beyond the script are met with silence.
    void script(Step step) { steps_.push_back(std::move(step)); }
    // Writes bytes to the latest connection now, bypassing the event loop.
    void sendNow(const QByteArray& bytes);
    // Closes the latest connection.
    void closeLatest();

    // Each read that arrived, as one request, in order over all connections.
    const QList<QByteArray>& received() const { return received_; }
    void clearReceived() { received_.clear(); }
    int connections() const { return connections_; }
    // Connections still open on this side.
    int openConnections() const;

  signals:
    void requestReceived(const QByteArray& bytes);

  private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);

    QTcpServer server_;
    std::deque<Step> steps_;
    QList<QByteArray> received_;
    QPointer<QTcpSocket> latest_;
    int connections_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound for a moment, then released).
quint16 UnusedLoopbackPort();
