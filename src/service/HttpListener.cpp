/*
 * Accepts HTTP connections over TCP or TLS, limits what each client address may use, and hands
 * whole requests to handler_. A new socket passes BoundedServer and accepted, which counts it and
 * watches its bytes, before Qt's HTTP server reads from it and calls handleRequest. Replies go
 * through HttpAnswer, which may be sent later and in any order; the state shared by a connection's
 * answers puts them back in the order of the requests. connections_ keeps state by socket,
 * clients_ by address.
 */
#include "service/HttpListener.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Content Too Large";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Status";
    }
}

QByteArray MethodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        default:
            return "OTHER";
    }
}

}  // namespace

void HttpAnswer::send(const ApiReply& reply) {
    if (sent_)
        return;
    // The first reply wins: a later send does nothing, and the destructor sees that no substitute
    // is needed.
    sent_ = true;
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + ReasonPhrase(reply.status) + "\r\n";
    bytes += "Content-Type: " + reply.contentType + "\r\n";
    // For a HEAD request this is still the full length of the body, although the body itself is
    // left out below.
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    bytes += "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : reply.headers)
        bytes += name + ": " + value + "\r\n";
    if (close_)
        bytes += "Connection: close\r\n";
    bytes += "\r\n";
    if (!head_)
        bytes += reply.body;
    // Answers made without an order, such as the 413 of the byte limit, are written at once.
    if (!order_) {
        write(bytes, close_);
        return;
    }
    // A reply waits under its number until all earlier ones have gone. With sent at 3, reply 4 is
    // only stored; when reply 3 comes, the loop writes 3 and then 4, and sent ends at 5.
    order_->ready.emplace(number_, std::make_pair(std::move(bytes), close_));
    for (auto next = order_->ready.find(order_->sent); next != order_->ready.end();
         next = order_->ready.find(order_->sent)) {
        ++order_->sent;
        // Moved out before the erase, which destroys the stored pair.
        const auto [ready, close] = std::move(next->second);
        order_->ready.erase(next);
        write(ready, close);
    }
}

HttpAnswer::~HttpAnswer() {
    // An unanswered request would leave a gap in the numbering and hold back every later reply on
    // its connection, so a 500 takes its place.
    if (!sent_ && order_)
        send(ApiReply{500, "text/plain; charset=utf-8", "The request was not answered.\n"});
}

void HttpAnswer::write(const QByteArray& bytes, bool close) {
    // The client may have gone while the answer was being prepared; the reply is then dropped.
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    socket_->write(bytes);
    socket_->flush();
    // disconnectFromHost closes only after the buffered bytes are written, so the reply is not cut
    // short.
    if (close)
        socket_->disconnectFromHost();
}

bool HttpListener::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // The request has been read whole: the next one on the connection starts from nothing. One
    // over the bound has had its answer.
    Connection& connection = connections_[socket];
    if (connection.pendingBytes < 0)
        return true;
    connection.pendingBytes = 0;
    const bool head = request.method() == QHttpServerRequest::Method::Head;
    const bool close = request.value("Connection").toLower() == "close";
    // Made before the rate check, so that a 429 also takes its turn among the connection's
    // replies. Shared ownership lets the handler keep the answer and send it after this function
    // has returned.
    auto answer = std::make_shared<HttpAnswer>(socket, head, close, connection.order);
    if (!takeRequestToken(request.remoteAddress())) {
        answer->send(ApiReply{429, "text/plain; charset=utf-8",
                              "Too many requests from this address; at most " +
                                  QByteArray::number(requestsPerSecond_) + " a second.\n"});
        return true;
    }
    ApiRequest api;
    api.method = MethodName(request.method());
    const QUrl url = request.url();
    api.path = url.path(QUrl::FullyEncoded);
    // Split first, decoded afterwards, so an encoded slash stays inside its segment: "/bars/a%2Fb"
    // gives "bars" and "a/b". Empty parts are skipped, so doubled or trailing slashes make no
    // difference.
    for (const QString& segment : api.path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        api.segments << QUrl::fromPercentEncoding(segment.toLatin1());
    // As HTML forms send it: a '+' in the query is a space (a plus sign comes as %2B).
    api.query =
        QUrlQuery(url.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%20")));
    api.authorization = request.value("Authorization");
    api.accept = request.value("Accept");
    api.client = request.remoteAddress();
    handler_(api, answer);
    return true;
}

void HttpListener::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    // Not reached: handleRequest takes every request.
    HttpAnswer(socket, false, true).send({404, "application/json", "{}"});
}

namespace {

// Accepts connections as plain TCP or TLS sockets and hands each to the listener before the
// HTTP server sees it, so the listener's byte count runs before the server reads.
class BoundedServer : public QTcpServer {
  public:
    BoundedServer(std::optional<QSslConfiguration> tls, std::function<bool(QTcpSocket*)> accepted,
                  QObject* parent)
        : QTcpServer(parent), tls_(std::move(tls)), accepted_(std::move(accepted)) {}

  protected:
    void incomingConnection(qintptr descriptor) override {
        if (!tls_) {
            auto* socket = new QTcpSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
            if (!accepted_(socket)) {
                // The refused client gets no HTTP reply; deleting the socket closes the
                // connection.
                delete socket;
                return;
            }
            addPendingConnection(socket);
            return;
        }
        auto* socket = new QSslSocket(this);
        // accepted_ runs before the handshake, so connections that are still negotiating count
        // towards the client's limit too.
        if (!socket->setSocketDescriptor(descriptor) || !accepted_(socket)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(*tls_);
        // A client that fails the handshake or never finishes it is let go.
        QObject::connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->abort(); });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                         [socket] { socket->disconnectFromHost(); });
        // A child of the socket, so it goes when the socket does. Once the handshake is complete,
        // its timeout has no effect.
        auto* handshake = new QTimer(socket);
        handshake->setSingleShot(true);
        QObject::connect(handshake, &QTimer::timeout, socket, [socket] {
            if (!socket->isEncrypted())
                socket->abort();
        });
        handshake->start(kHandshakeMs);
        // The configuration and the handlers above have to be in place before the handshake
        // starts.
        socket->startServerEncryption();
        addPendingConnection(socket);
    }

  private:
    static constexpr int kHandshakeMs = 10000;
    std::optional<QSslConfiguration> tls_;
    std::function<bool(QTcpSocket*)> accepted_;
};

}  // namespace

// Returns the port really in use, which matters when port is 0 and the system picks one; a result
// of 0 means failure, with the reason in *error.
quint16 HttpListener::listenOn(const QHostAddress& address, quint16 port,
                               const std::optional<QSslConfiguration>& tls, QString* error) {
    auto* server = new BoundedServer(
        tls, [this](QTcpSocket* socket) { return accepted(socket); }, this);
    // A burst of clients connecting at once (a lab starting its jobs) waits in the kernel's
    // queue rather than having its connections dropped and tried again a second later.
    server->setListenBacklogSize(kListenBacklog);
    if (!server->listen(address, port)) {
        *error = server->errorString();
        delete server;
        return 0;
    }
    // Qt's HTTP server takes only a TCP server that is already listening, so this follows listen.
    bind(server);
    return server->serverPort();
}

bool HttpListener::accepted(QTcpSocket* socket) {
    const QString client = socket->peerAddress().toString();
    ClientUse& use = clients_[client];
    // Refused before it is counted and before the destroyed handler is connected, so a refused
    // socket never lowers the count.
    if (use.connections >= kMaxConnectionsPerClient)
        return false;
    ++use.connections;
    connections_.insert(socket, Connection());
    // The address is captured as text because the socket can no longer be asked for it when
    // destroyed is emitted.
    connect(socket, &QObject::destroyed, this, [this, socket, client] {
        connections_.remove(socket);
        auto it = clients_.find(client);
        if (it == clients_.end() || --it->connections > 0)
            return;
        // Forgotten once its request allowance would be whole again, so that reconnecting does
        // not refill it.
        refill(*it);
        if (it->tokens >= requestsPerSecond_)
            clients_.erase(it);
    });
    // Connected before the server's own reader: what is available now is what it is about to
    // read into the request.
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        qint64& bytes = connections_[socket].pendingBytes;
        if (bytes < 0) {
            // Refused already, and still sending.
            socket->abort();
            return;
        }
        // Adds up what arrives over several signals; handleRequest sets the sum back to 0 once a
        // request is whole.
        bytes += socket->bytesAvailable();
        if (bytes <= kMaxRequestBytes)
            return;
        // Marks the connection as refused: further data aborts it, and handleRequest gives no
        // second answer if the request still completes.
        bytes = -1;
        HttpAnswer(socket, false, true)
            .send(ApiReply{413, "text/plain; charset=utf-8",
                           "A request may have at most " + QByteArray::number(kMaxRequestBytes) +
                               " bytes.\n"});
    });
    return true;
}

void HttpListener::refill(ClientUse& use) const {
    // A client seen for the first time starts with a full second's allowance.
    if (!use.refilled.isValid()) {
        use.refilled.start();
        use.tokens = requestsPerSecond_;
        return;
    }
    // The allowance grows with the time passed and is capped at one second's worth. At 20 requests
    // a second, 250 ms add 5, so 17 left become 20, not 22. restart also begins the next
    // measurement, so no time is counted twice.
    use.tokens = std::min<double>(
        requestsPerSecond_, use.tokens + use.refilled.restart() * requestsPerSecond_ / 1000.0);
}

bool HttpListener::takeRequestToken(const QHostAddress& client) {
    ClientUse& use = clients_[client.toString()];
    refill(use);
    // A refused request takes nothing from the allowance, so retrying does not lengthen the wait.
    if (use.tokens < 1)
        return false;
    use.tokens -= 1;
    return true;
}

std::optional<QSslConfiguration> ServerTlsConfiguration(const QString& certificateFile,
                                                        const QString& keyFile, QString* error) {
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile);
    if (chain.isEmpty()) {
        *error = QStringLiteral("%1 holds no PEM certificate").arg(certificateFile);
        return std::nullopt;
    }
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the TLS key %1: %2").arg(keyFile, file.errorString());
        return std::nullopt;
    }
    const QByteArray pem = file.readAll();
    QSslKey key;
    // QSslKey has to be told the algorithm and is null when the file does not fit it, so each is
    // tried in turn. A key protected by a passphrase also stays null, since none is given.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        *error = QStringLiteral("%1 holds no PEM private key without a passphrase").arg(keyFile);
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Qt takes the first certificate as the server's own and the rest as its issuers, so their
    // order in the file matters.
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    return tls;
}
