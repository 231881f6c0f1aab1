#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QUrlQuery>
#include <functional>
#include <memory>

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
};

// The way back to the client of one request. Sending after the client has gone does nothing.
class HttpAnswer {
  public:
    HttpAnswer(QTcpSocket* socket, bool head, bool close)
        : socket_(socket), head_(head), close_(close) {}
    void send(const ApiReply& reply);
    bool sent() const { return sent_; }

  private:
    QPointer<QTcpSocket> socket_;
    bool head_;
    bool close_;
    bool sent_ = false;
};

using AnswerPtr = std::shared_ptr<HttpAnswer>;

// Qt's HTTP server parses requests and holds connections; the routes answer whenever their work
// is done. QHttpServer itself cannot wait for an engine soundly here: its deferred answers keep a
// reference to a request object the connection owns and a bare socket pointer, both gone when
// the client hangs up before the answer. So the listener copies what a route needs into an
// ApiRequest and answers through a guarded socket.
class HttpListener : public QAbstractHttpServer {
    Q_OBJECT

  public:
    using Handler = std::function<void(const ApiRequest&, const AnswerPtr&)>;

    explicit HttpListener(Handler handler, QObject* parent = nullptr)
        : QAbstractHttpServer(parent), handler_(std::move(handler)) {}

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    Handler handler_;
};
