#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "net/DeviceEndpoint.h"
#include "net/LinkError.h"

class QTcpSocket;

// How one main exchange ended.
struct ExchangeResult {
    enum class Outcome {
        Replied,           // `reply` holds what the device sent (<= 256 bytes), see below
        ConnectionFailed,  // refused, unreachable, reset, closed without answer or silent: `error`
    };
    Outcome outcome = Outcome::ConnectionFailed;
    QByteArray reply;
    LinkError error;

    bool replied() const { return outcome == Outcome::Replied; }
};

// One request over one connection: connect, send the framed request, read the reply (at most
// 256 bytes), close. Used for login, status queries and outlet commands.
//
// TCP may deliver a reply in pieces: the reply is read until it is whole (Protocol::IsWholeReply)
// or the time limit passes or the device closes the connection; in the last two cases the bytes
// that came are the reply, however few. The device side is bounded: a connection that is not
// made, or a device that accepts the connection and then does not answer, ends the exchange after
// `timeoutMs` (the installation's exchangeTimeoutMs by default) as a timed-out connection error.
// A device that closes the connection without answering ends it at once as a connection error.
// finished() is emitted exactly once per started exchange.
class MainExchange : public QObject {
    Q_OBJECT

  public:
    // Progress texts shown while an exchange runs.
    static constexpr const char* kConnecting = "Connecting";
    static constexpr const char* kConnected = "Connected";
    static constexpr const char* kSending = "Sening Data";
    static constexpr const char* kWaiting = "Waiting for response";

    explicit MainExchange(QObject* parent = nullptr);
    ~MainExchange() override;

    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    int timeoutMs() const { return timeoutMs_; }

    // Starts the exchange with the plaintext request (framed here). Returns false, and starts
    // nothing, while an exchange is already running: one connection at a time.
    bool start(const DeviceEndpoint& endpoint, const QByteArray& request);
    bool isRunning() const { return running_; }

  signals:
    // "Connecting", "Connected", "Sening Data", "Waiting for response", and "" when a reply has
    // been taken. After a failure no further text comes, so the last one stays shown.
    void progress(const QString& text);
    // The connection is made / has been closed (the command buttons are disabled in between).
    void connectionOpened();
    void connectionClosed();
    void finished(const ExchangeResult& result);

  private:
    void onConnected();
    void sendRequest();
    void onReadyRead();
    bool peerClosed() const;
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onDeadline();
    void fail(const QString& message, bool timedOut);
    // Ends with the bytes that came as the reply; false when none came.
    bool takeWhatCame();
    void finish(ExchangeResult result);

    QTcpSocket* socket_ = nullptr;
    QTimer deadline_;
    QByteArray request_;
    QByteArray framed_;
    QByteArray received_;
    QString address_;
    int timeoutMs_;
    bool running_ = false;
    bool sent_ = false;
    bool opened_ = false;
};
