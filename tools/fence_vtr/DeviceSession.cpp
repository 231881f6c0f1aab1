#include "DeviceSession.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QTimer>

#include "FenceParameters.h"
#include "core/Bytes.h"
#include "core/VtrError.h"

std::optional<DeviceEndpoint> ResolveDevice(const QString& host, quint16 port, int timeoutMs,
                                            QString* error) {
    try {
        return DeviceEndpoint::fromText(host, port);
    } catch (const VtrError&) {
        // Not an address: a name to look up.
    }
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    std::optional<QHostInfo> answer;
    const int id = QHostInfo::lookupHost(host, &loop, [&](const QHostInfo& info) {
        answer = info;
        loop.quit();
    });
    bound.start(timeoutMs);
    if (!answer)
        loop.exec();
    if (!answer) {
        QHostInfo::abortHostLookup(id);
        *error = QStringLiteral("%1: the name lookup took longer than %2 ms")
                     .arg(Bytes::printable(host), QString::number(timeoutMs));
        return std::nullopt;
    }
    for (const QHostAddress& address : answer->addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return DeviceEndpoint{address, port};
    }
    *error = answer->error() != QHostInfo::NoError
                 ? QStringLiteral("%1: %2").arg(Bytes::printable(host), answer->errorString())
                 : QStringLiteral("%1 has no IPv4 address").arg(Bytes::printable(host));
    return std::nullopt;
}

DeviceSession::DeviceSession(DeviceEndpoint endpoint, Protocol::Credentials credentials)
    : endpoint_(std::move(endpoint)), credentials_(std::move(credentials)) {}

QString DeviceSession::addressText() const {
    return QStringLiteral("%1:%2").arg(endpoint_.addressText(), QString::number(endpoint_.port));
}

std::optional<StatusResult> DeviceSession::query() {
    return exchange(Protocol::BuildStatusQuery(credentials_));
}

std::optional<StatusResult> DeviceSession::switchOutlets(Protocol::Action action, quint8 outletMask,
                                                         int cycleSeconds) {
    return exchange(
        Protocol::BuildOutletCommand(credentials_, action, outletMask, 0, cycleSeconds));
}

void DeviceSession::pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::optional<StatusResult> DeviceSession::exchange(const QByteArray& request) {
    error_.clear();
    std::optional<CommandOutcome> outcome;
    QEventLoop loop;
    const QMetaObject::Connection done =
        QObject::connect(&command_, &DeviceCommand::finished, &loop, [&](const CommandOutcome& o) {
            outcome = o;
            loop.quit();
        });
    if (!command_.start(endpoint_, request)) {
        QObject::disconnect(done);
        error_ = QStringLiteral("a request to the power bar is already running");
        return std::nullopt;
    }
    // MainExchange ends every exchange within its time-out, so this wait is bounded.
    if (!outcome)
        loop.exec();
    QObject::disconnect(done);
    if (!outcome) {
        error_ = QStringLiteral("the exchange was interrupted");
        return std::nullopt;
    }
    if (!outcome->exchange.replied()) {
        error_ = outcome->exchange.error.message.trimmed();
        if (error_.endsWith(QLatin1Char('.')))
            error_.chop(1);
        if (error_.isEmpty())
            error_ = QStringLiteral("connection failed");
        return std::nullopt;
    }
    if (!outcome->status || !outcome->status->accepted) {
        error_ = QStringLiteral("user name or password refused");
        return std::nullopt;
    }
    return outcome->status;
}
