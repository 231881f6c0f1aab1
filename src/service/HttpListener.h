#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QUrlQuery>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One HTTP request as the routes see it: a value that outlives the server's own request object.
struct ApiRequest {
    QByteArray method;     // "GET", "POST", ...
    QString path;          // as sent, still encoded
    QStringList segments;  // the path's segments, decoded
    QUrlQuery query;
    QByteArray authorization;
    QByteArray accept;
    QHostAddress client;
};

// What a route answers.
struct ApiReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    // Header lines besides the usual ones: name and value.
    std::vector<std::pair<QByteArray, QByteArray>> headers = {};
};

// The answers of one connection in the order its requests came: a client that sends several
// requests before the first answer matches answers to requests by their order, whichever
// request's work ends first.
struct AnswerOrder {
    quint64 issued = 0;                                    // requests read
    quint64 sent = 0;                                      // answers written
    std::map<quint64, std::pair<QByteArray, bool>> ready;  // by number: bytes, close after
};

// The way back to the client of one request. Sending after the client has gone does nothing.
class HttpAnswer {
  public:
    // An answer outside the order of the connection's requests (the connection ends with it).
    HttpAnswer(QTcpSocket* socket, bool head, bool close)
        : socket_(socket), head_(head), close_(close) {}
    // The answer to the next request read on the connection of `order`.
    HttpAnswer(QTcpSocket* socket, bool head, bool close, std::shared_ptr<AnswerOrder> order)
        : socket_(socket), head_(head), close_(close), order_(std::move(order)) {
        number_ = order_->issued++;
    }
    // An answer dropped unsent would hold up every later answer of its connection: it goes out
    // as a server error.
    ~HttpAnswer();
    HttpAnswer(const HttpAnswer&) = delete;
    HttpAnswer& operator=(const HttpAnswer&) = delete;

    void send(const ApiReply& reply);
    bool sent() const { return sent_; }

  private:
    void write(const QByteArray& bytes, bool close);

    QPointer<QTcpSocket> socket_;
    bool head_;
    bool close_;
    bool sent_ = false;
    std::shared_ptr<AnswerOrder> order_;
    quint64 number_ = 0;
};

using AnswerPtr = std::shared_ptr<HttpAnswer>;

// Qt's HTTP server parses requests and holds connections; the routes answer whenever their work
// is done. QHttpServer itself cannot wait for an engine soundly here: its deferred answers keep a
// reference to a request object the connection owns and a bare socket pointer, both gone when
// the client hangs up before the answer. So the listener copies what a route needs into an
// ApiRequest and answers through a guarded socket.
//
// It also bounds what one client can ask of it: a request (request line, headers and body) of at
// most kMaxRequestBytes, at most kMaxConnectionsPerClient connections open at once from one
// address, and at most requestsPerSecond() requests a second from one address (with bursts of as
// many); a client over a bound gets 413 or 429, or its connection is closed.
class HttpListener : public QAbstractHttpServer {
    Q_OBJECT

  public:
    using Handler = std::function<void(const ApiRequest&, const AnswerPtr&)>;

    static constexpr qint64 kMaxRequestBytes = 64 * 1024;
    static constexpr int kMaxConnectionsPerClient = 256;
    static constexpr int kDefaultRequestsPerSecond = 2000;
    // Connections the kernel holds for the service before it accepts them.
    static constexpr int kListenBacklog = 1024;

    explicit HttpListener(Handler handler, QObject* parent = nullptr)
        : QAbstractHttpServer(parent), handler_(std::move(handler)) {}

    int requestsPerSecond() const { return requestsPerSecond_; }
    void setRequestsPerSecond(int rate) { requestsPerSecond_ = std::max(1, rate); }

    // Listens on `address`:`port` (0: any free port), with TLS when `tls` is given. Returns the
    // port, or 0 and sets *error.
    quint16 listenOn(const QHostAddress& address, quint16 port,
                     const std::optional<QSslConfiguration>& tls, QString* error);

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    // What one client address has used of its bounds.
    struct ClientUse {
        int connections = 0;
        double tokens = 0;  // set to a whole second's allowance when first seen
        QElapsedTimer refilled;
    };

    // Takes a new connection into the bounds; false when its client has too many open.
    bool accepted(QTcpSocket* socket);
    void refill(ClientUse& use) const;
    bool takeRequestToken(const QHostAddress& client);

    Handler handler_;
    int requestsPerSecond_ = kDefaultRequestsPerSecond;
    QHash<QString, ClientUse> clients_;
    // Each open connection: the bytes of the request being read (-1 once it went over the
    // bound) and the order of its answers.
    struct Connection {
        qint64 pendingBytes = 0;
        std::shared_ptr<AnswerOrder> order = std::make_shared<AnswerOrder>();
    };
    QHash<QTcpSocket*, Connection> connections_;
};

// The TLS configuration of a PEM certificate (with its chain) and private key files; nullopt and
// *error set when they cannot be read or do not belong together.
std::optional<QSslConfiguration> ServerTlsConfiguration(const QString& certificateFile,
                                                        const QString& keyFile, QString* error);
