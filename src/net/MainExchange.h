#pragma once

#include <netinet/in.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "net/DeviceEndpoint.h"
#include "net/LinkError.h"

class QSocketNotifier;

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
//
// The connection is a non-blocking socket of the exchange's own, watched by one socket notifier
// at a time and bounded by one timer of the exchange itself: thousands of exchanges at once (a
// fleet's status) cost a few hundred bytes and about nine system calls each. Its failures read as
// the socket layer's texts ("Connection refused", "Network unreachable", ...).
class MainExchange : public QObject {
    Q_OBJECT

  public:
    // Progress texts shown while an exchange runs.
    static constexpr const char* kConnecting = "Connecting";
    static constexpr const char* kConnected = "Connected";
    static constexpr const char* kSending = "Sening Data";
    static constexpr const char* kWaiting = "Waiting for response";

    // What the exchange's owner runs as it ends, before finished() is emitted: an owner needs no
    // signal connection for its own exchange.
    using Done = std::function<void(const ExchangeResult&)>;

    explicit MainExchange(QObject* parent = nullptr);
    ~MainExchange() override;

    void setOnFinished(Done done) { onFinished_ = std::move(done); }

    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    int timeoutMs() const { return timeoutMs_; }

    // Starts the exchange with the plaintext request (framed here). Returns false, and starts
    // nothing, while an exchange is already running: one connection at a time.
    bool start(const DeviceEndpoint& endpoint, const QByteArray& request);
    bool isRunning() const { return running_; }

    // The socket layer's text for a failed connection's error number: "Connection refused".
    static QString ConnectErrorText(int error);

  signals:
    // "Connecting", "Connected", "Sening Data", "Waiting for response", and "" when a reply has
    // been taken. After a failure no further text comes, so the last one stays shown.
    void progress(const QString& text);
    // The connection is made / has been closed (the command buttons are disabled in between).
    void connectionOpened();
    void connectionClosed();
    void finished(const ExchangeResult& result);

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    class Notifier;
    friend class Notifier;

    void connectNow();
    void onWritable();
    void onConnected();
    // Hands what is left of the request to the kernel; false when the exchange has ended.
    bool sendRest();
    void onReadable();
    void onPeerClosed();
    void onDeadline();
    void watch(std::unique_ptr<Notifier>& notifier, int type);
    void unwatch(std::unique_ptr<Notifier>& notifier);
    void fail(const QString& message, bool timedOut);
    // Ends with the bytes that came as the reply; false when none came.
    bool takeWhatCame();
    void finish(ExchangeResult result);
    void closeSocket();

    int fd_ = -1;
    std::unique_ptr<Notifier> writable_;  // while connecting, and while the request is sent
    std::unique_ptr<Notifier> readable_;  // once the request is on its way
    int deadlineTimer_ = 0;
    sockaddr_in peer_{};  // AF_UNSPEC for an endpoint that is no IPv4 address
    QByteArray request_;
    QByteArray framed_;
    qsizetype unsent_ = 0;  // bytes of framed_ the kernel has yet to take
    QByteArray received_;
    QString address_;
    Done onFinished_;
    int timeoutMs_;
    quint32 serial_ = 0;  // tells a queued connect of this exchange from one of an earlier
    bool running_ = false;
    bool opened_ = false;
};
