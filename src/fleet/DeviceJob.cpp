/*
 * Gives the jobs that run against single hosts a common way to end and to report their end. A job
 * ends through succeed or fail, and failLink and abandon go through fail; the resulting outcome
 * holds an exit code, an error kind and a text, which HostEntry puts into JSON. The remaining
 * functions word link errors and refusals, open an existing store and build queue keys.
 */
#include "fleet/DeviceJob.h"

#include "core/VtrError.h"
#include "devices/DeviceStore.h"
#include "fleet/HostResolver.h"
#include "protocol/Protocol.h"

int ExitCodeOfKind(const QString& kind) {
    if (kind.isEmpty())
        return kExitOk;
    if (kind == QLatin1String(ErrorKind::kUsage))
        return kExitUsage;
    if (kind == QLatin1String(ErrorKind::kFile))
        return kExitFile;
    // Several kinds share one exit code, so KindOfExitCode cannot always restore the kind: kOutlet
    // goes out as kExitRefused and would come back as kRefused.
    if (kind == QLatin1String(ErrorKind::kRefused) || kind == QLatin1String(ErrorKind::kOutlet))
        return kExitRefused;
    return kExitConnection;
}

QString KindOfExitCode(int exitCode) {
    switch (exitCode) {
        case kExitOk:
            return QString();
        case kExitRefused:
            return QString::fromLatin1(ErrorKind::kRefused);
        case kExitUsage:
            return QString::fromLatin1(ErrorKind::kUsage);
        case kExitFile:
            return QString::fromLatin1(ErrorKind::kFile);
        default:
            return QString::fromLatin1(ErrorKind::kConnection);
    }
}

QString DescribeLinkError(const LinkError& error, int timeoutMs) {
    if (error.timedOut)
        return QStringLiteral("no answer within %1 ms").arg(timeoutMs);
    QString text = error.message.trimmed();
    // Engine texts may begin with the address, which the caller already puts in front.
    if (!error.address.isEmpty() && text.startsWith(error.address + QLatin1Char(' ')))
        text = text.mid(error.address.size() + 1);
    // The text is fitted to follow a "host: " prefix: "Connection refused." becomes "connection
    // refused".
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A second capital marks an abbreviation, which keeps its case: "TLS error" stays as it is.
    if (!text.isEmpty() && text.at(0).isUpper() && (text.size() < 2 || !text.at(1).isUpper()))
        text[0] = text.at(0).toLower();
    return text.isEmpty() ? QStringLiteral("connection failed") : text;
}

QString RefusalText(quint16 code) {
    switch (code) {
        case Protocol::kResultTypeMismatch:
            return QStringLiteral("type mismatch: the configuration is for another model");
        case Protocol::kResultBadCredentials:
            return QStringLiteral("user name or password refused");
        case Protocol::kResultNoRights:
            return QStringLiteral("the user lacks the rights for this");
        default:
            return QStringLiteral("refused with code %1").arg(code);
    }
}

std::unique_ptr<DeviceStore> OpenExistingStoreForWriting(const QString& path) {
    // Has to come before the open, since OpenDeviceStore would create a missing store. A null
    // result means there is no store; one that exists but cannot be opened throws.
    if (!StoreFileExists(path))
        return nullptr;
    auto store = std::make_unique<DeviceStore>();
    if (!store->OpenDeviceStore(path))
        throw FileError(store->openError());
    return store;
}

namespace {

// One text shared by all jobs. It is built with its default at the first call, so SetAbandonText
// may run at any time before or after a job exists.
DeviceJob::AbandonText& abandonText() {
    static DeviceJob::AbandonText text = [](int boundMs) {
        // Dividing by 1000.0 keeps fractions: 1500 gives "1.5 s" and 2000 gives "2 s".
        return QStringLiteral("no result within %1 s").arg(boundMs / 1000.0);
    };
    return text;
}

}  // namespace

void DeviceJob::SetAbandonText(AbandonText text) {
    abandonText() = std::move(text);
}

QString DeviceJob::details() const {
    return HostLabel(host_) + QStringLiteral(": ") + line() + QLatin1Char('\n');
}

void DeviceJob::abandon(int boundMs) {
    fail(kExitConnection, abandonText()(boundMs), QString::fromLatin1(ErrorKind::kTimeout));
}

// Hosts with the same address and port get the same key. Without an address, `unique` keeps hosts
// apart that would otherwise all share one key.
QString FleetQueueKey(const FleetHost& host, quintptr unique) {
    if (host.address().isEmpty())
        return QStringLiteral("unresolved:%1").arg(unique);
    return QStringLiteral("%1:%2").arg(host.address(), QString::number(host.endpoint.port));
}

// The object's own address differs from that of any other living job. The key changes once the
// host has an address, so one taken earlier no longer matches.
QString DeviceJob::queueKey() const {
    return FleetQueueKey(host_, reinterpret_cast<quintptr>(this));
}

void DeviceJob::succeed() {
    // A result that arrives after the job has finished, for instance after abandon, is dropped and
    // leaves the outcome alone.
    if (isFinished())
        return;
    outcome_ = HostOutcome{};
    finish();
}

void DeviceJob::fail(int exitCode, const QString& error, const QString& kind) {
    if (isFinished())
        return;
    // Set before finish(), so that code run from there sees the final outcome. Callers pass a kind
    // where the exit code is too coarse, as with kTimeout under kExitConnection.
    outcome_ = HostOutcome{exitCode, kind.isEmpty() ? KindOfExitCode(exitCode) : kind, error};
    finish();
}

void DeviceJob::failLink(const LinkError& error, int timeoutMs) {
    fail(kExitConnection, DescribeLinkError(error, timeoutMs),
         QString::fromLatin1(error.timedOut ? ErrorKind::kTimeout : ErrorKind::kConnection));
}

JsonOut HostEntry(const FleetHost& host, const HostOutcome& outcome) {
    const QString address = host.address();
    // The address and error keys are present even when there is nothing to report; only alias is
    // left out when empty.
    JsonOut entry = JsonOut::Object({
        {"host", host.given},
        {"address", address.isEmpty() ? JsonOut() : JsonOut(address)},
        {"ok", outcome.ok()},
        {"exit", outcome.exitCode},
        {"error", outcome.ok()
                      ? JsonOut()
                      : JsonOut::Object({{"kind", outcome.kind}, {"message", outcome.error}})},
    });
    if (!host.alias.isEmpty())
        entry.insert("alias", host.alias);
    return entry;
}

JsonOut HostEntry(const DeviceJob& job) {
    JsonOut entry = HostEntry(job.host(), job.outcome());
    // Runs last, so the job extends an entry that already holds the common fields.
    job.describe(entry);
    return entry;
}
