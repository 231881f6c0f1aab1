#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include "net/DeviceEndpoint.h"
#include "net/LinkError.h"

class QTcpSocket;

// One connection held open for a series of requests (download, upload, reboot), each awaited
// with its own time limit. Asynchronous: open() then wait for connected() or failed(); then any
// number of send() + waitForReply() pairs, each ending in replied() or timedOut(); close().
//
// Typical use by an engine:
//   connect(&x, &DialogExchange::connected, this, &Engine::sendNext);
//   connect(&x, &DialogExchange::replied, this, &Engine::onReply);
//   connect(&x, &DialogExchange::timedOut, this, &Engine::onNoReply);
//   connect(&x, &DialogExchange::failed, this, &Engine::onCannotConnect);
//   x.open(endpoint);  ...  x.request(bytes, 1000, DialogExchange::Wait::Download);
class DialogExchange : public QObject {
    Q_OBJECT

  public:
    // The two ways a reply that arrives just as the limit passes is judged. The limit is
    // exceeded only when more than `limitMs` whole milliseconds have passed.
    enum class Wait {
        Download,  // a reply seen after the limit was exceeded is a time-out
        Upload,    // a reply that arrives before the time-out has been reported still counts
    };
    enum class State { Closed, Opening, Open };

    explicit DialogExchange(QObject* parent = nullptr);
    ~DialogExchange() override;

    // Bound on making the connection (the installation's exchangeTimeoutMs by default).
    void setConnectTimeoutMs(int ms) { connectTimeoutMs_ = ms; }

    // Starts connecting; connected() or failed() follows. Returns false, and does nothing, when
    // the exchange is not closed.
    bool open(const DeviceEndpoint& endpoint);
    // Frames (zero-fills and encrypts) and sends one request; bytes of an earlier reply that
    // were not taken are dropped, so a reply can never belong to an earlier request. TCP may
    // deliver the reply in pieces: it is read until whole (Protocol::IsWholeReply), and when the
    // limit passes or the connection ends first, the bytes that came in time are the reply. Returns
    // false when the connection is not open or a wait is running. Once the connection has been
    // lost nothing more is sent, and each following wait ends by its time limit.
    bool send(const QByteArray& request);
    // Waits for the reply to the last request sent: replied() or timedOut() follows. Returns
    // false when the connection is not open or a wait is already running.
    bool waitForReply(int limitMs, Wait variant);
    // send() and waitForReply() in one step.
    bool request(const QByteArray& request, int limitMs, Wait variant);
    // Closes the connection and ends a running wait silently. Safe in any state.
    void close();

    State state() const { return state_; }
    bool isWaiting() const { return waiting_; }
    QString address() const { return address_; }

  signals:
    void connected();
    // The connection could not be made (only while opening); the exchange is closed again.
    void failed(const LinkError& error);
    // The reply (at most 1,024 bytes); its size is the byte count.
    void replied(const QByteArray& reply);
    // No reply within the limit; the elapsed whole milliseconds when this was noticed.
    void timedOut(int elapsedMs);
    // The open connection was lost (reset, closed by the device). A running wait still ends by
    // its time limit, as a silent device would.
    void connectionLost(const LinkError& error);

  private:
    void onConnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onConnectDeadline();
    void onReplyDeadline();
    void takeReply();
    void reportTimeOut();
    void endWait();
    void loseConnection(const LinkError& error);

    QTcpSocket* socket_ = nullptr;
    QTimer connectDeadline_;
    QTimer replyDeadline_;
    QElapsedTimer waitClock_;
    QString address_;
    State state_ = State::Closed;
    int connectTimeoutMs_;
    bool waiting_ = false;
    bool lateCheckArmed_ = false;
    bool lost_ = false;
    bool sentSinceReply_ = false;  // bytes that arrive now belong to the last request
    bool replyPending_ = false;    // its reply is here, before anyone waited for it
    QByteArray request_;           // the last request, plaintext: what its reply should be
    QByteArray received_;          // its reply so far
    int limitMs_ = 0;
    Wait variant_ = Wait::Upload;
};

// The connections of one engine to a dialog exchange for the length of one run: the engine's
// onConnected, onReplied, onTimedOut, onFailed and onConnectionLost hear the exchange only while
// it is attached.
class ExchangeListener {
  public:
    template <typename Engine>
    void attach(DialogExchange& exchange, Engine* engine) {
        detach();
        connections_ = {
            QObject::connect(&exchange, &DialogExchange::connected, engine, &Engine::onConnected),
            QObject::connect(&exchange, &DialogExchange::replied, engine, &Engine::onReplied),
            QObject::connect(&exchange, &DialogExchange::timedOut, engine, &Engine::onTimedOut),
            QObject::connect(&exchange, &DialogExchange::failed, engine, &Engine::onFailed),
            QObject::connect(&exchange, &DialogExchange::connectionLost, engine,
                             &Engine::onConnectionLost),
        };
    }
    void detach() {
        for (const QMetaObject::Connection& c : connections_)
            QObject::disconnect(c);
        connections_.clear();
    }

  private:
    QVector<QMetaObject::Connection> connections_;
};
