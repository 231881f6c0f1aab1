#include "service/HttpListener.h"

#include <QHttpServerRequest>
#include <QUrl>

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
    sent_ = true;
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + ReasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    if (close_)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket_->write(head);
    if (!head_)
        socket_->write(reply.body);
    socket_->flush();
    if (close_)
        socket_->disconnectFromHost();
}

bool HttpListener::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    ApiRequest api;
    api.method = MethodName(request.method());
    const QUrl url = request.url();
    api.path = url.path(QUrl::FullyEncoded);
    for (const QString& segment : api.path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        api.segments << QUrl::fromPercentEncoding(segment.toLatin1());
    api.query = request.query();
    api.authorization = request.value("Authorization");
    api.accept = request.value("Accept");
    api.client = request.remoteAddress();
    const bool close = request.value("Connection").toLower() == "close";
    handler_(api, std::make_shared<HttpAnswer>(socket, api.method == "HEAD", close));
    return true;
}

void HttpListener::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    HttpAnswer(socket, false, true).send({404, "application/json", "{}"});
}
