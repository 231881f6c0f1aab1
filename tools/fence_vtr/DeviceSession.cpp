/*
 * Talks to one device in a blocking style on top of asynchronous calls. ResolveDevice turns a host
 * into an endpoint, by parsing it as an address or by a name lookup. The query and switchOutlets
 * methods each build a request and hand it to exchange, which waits for the command's finished
 * signal and sorts the outcome into a status or a text in error_.
 */
#include "DeviceSession.h"

#include "FenceParameters.h"
#include "core/Bytes.h"
#include "core/VtrError.h"
#include "fleet/Await.h"
#include "fleet/NameLookup.h"

std::optional<DeviceEndpoint> ResolveDevice(const QString& host, quint16 port, int timeoutMs,
                                            QString* error) {
    try {
        // Parsing comes first so that an address needs no lookup; a VtrError here means going on,
        // not failing.
        return DeviceEndpoint::fromText(host, port);
    } catch (const VtrError&) {
        // Not an address: a name to look up.
    }
    std::optional<NameLookup::Answer> answer;
    Awaiter awaiter;
    QObject context;
    NameLookup::Lookup(host, timeoutMs, &context, [&](const NameLookup::Answer& a) {
        answer = a;
        awaiter.finish();
    });
    awaiter.wait();
    if (!answer->ok()) {
        *error = QStringLiteral("%1: %2").arg(Bytes::printable(host), answer->error);
        return std::nullopt;
    }
    return DeviceEndpoint{answer->address, port};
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
    AwaitPause(ms);
}

std::optional<StatusResult> DeviceSession::exchange(const QByteArray& request) {
    error_.clear();
    // Keeps what start returned, so that a refused start gets its own message ahead of the check
    // for an empty outcome.
    bool started = false;
    // MainExchange ends every exchange within its time-out, so this wait is bounded.
    const std::optional<CommandOutcome> outcome =
        AwaitSignal(command_, &DeviceCommand::finished,
                    [&] { return started = command_.start(endpoint_, request); });
    if (!started) {
        error_ = QStringLiteral("a request to the power bar is already running");
        return std::nullopt;
    }
    if (!outcome) {
        error_ = QStringLiteral("the exchange was interrupted");
        return std::nullopt;
    }
    if (!outcome->exchange.replied()) {
        error_ = outcome->exchange.error.message.trimmed();
        if (error_.endsWith(QLatin1Char('.')))
            error_.chop(1);
        // Checked after the trimming and chopping, since a message of blanks or a lone period is
        // empty only by now. Only one final period is removed.
        if (error_.isEmpty())
            error_ = QStringLiteral("connection failed");
        return std::nullopt;
    }
    // A reply without a status and a status that was not accepted get the same text.
    if (!outcome->status || !outcome->status->accepted) {
        error_ = QStringLiteral("user name or password refused");
        return std::nullopt;
    }
    return outcome->status;
}
