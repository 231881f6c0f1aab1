#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "fleet/ErrorKind.h"
#include "fleet/ExitCode.h"
#include "fleet/FleetHost.h"
#include "fleet/FleetJob.h"
#include "fleet/JsonOut.h"
#include "net/LinkError.h"

class DeviceStore;

// The exit code that goes with a failed host's kind.
int ExitCodeOfKind(const QString& kind);

// The kind that goes with an exit code when nothing more precise is known.
QString KindOfExitCode(int exitCode);

// A failed conversation in words a user understands: "no answer within 3000 ms",
// "connection refused", "closed the connection without answering".
QString DescribeLinkError(const LinkError& error, int timeoutMs);

// A device's 2-byte refusal in words: "user name or password refused" and the like.
QString RefusalText(quint16 code);

// Opens the store at `path` for writing a record when the file exists (nothing is created).
// Returns null when there is no store file; throws FileError when it cannot be opened.
std::unique_ptr<DeviceStore> OpenExistingStoreForWriting(const QString& path);

// The queue key of the work for `host` (FleetJob::queueKey): its address and port. A host that
// did not resolve shares a queue with no other; `unique` tells it from the others.
QString FleetQueueKey(const FleetHost& host, quintptr unique);

// The outcome of the work for one device.
struct HostOutcome {
    int exitCode = kExitOk;
    QString kind;   // one of ErrorKind, empty on success
    QString error;  // what failed, without the host: "user name or password refused"
    bool ok() const { return exitCode == kExitOk; }
};

// The work for one device, as an asynchronous job: start() begins it and done() follows once,
// from the event loop.
class DeviceJob : public FleetJob {
    Q_OBJECT

  public:
    // What an abandoned job says, given the bound that passed (ms).
    using AbandonText = std::function<QString(int boundMs)>;

    explicit DeviceJob(FleetHost host) : host_(std::move(host)) {}
    const FleetHost& host() const { return host_; }
    const HostOutcome& outcome() const { return outcome_; }
    QString queueKey() const override;
    // Ends a job that is still running or waiting when its bound has passed (kind timeout).
    void abandon(int boundMs) override;
    // Replaces the message of abandoned jobs ("no result within 2.5 s" by default).
    static void SetAbandonText(AbandonText text);

    // What a successful job adds to its JSON entry (beyond host, address, ok, exit, error).
    virtual void describe(JsonOut& entry) const { Q_UNUSED(entry); }
    // The line a successful job prints, without the host: "Row A  on:1,3 off:2  2.5 A".
    virtual QString line() const { return QStringLiteral("ok"); }
    // The detailed block printed with --verbose; the line by default.
    virtual QString details() const;

  protected:
    void succeed();
    // `kind` empty: the kind of the exit code.
    void fail(int exitCode, const QString& error, const QString& kind = QString());
    void failLink(const LinkError& error, int timeoutMs);

    FleetHost host_;
    HostOutcome outcome_;
};

// A host's JSON entry, as `vtrctl status --json` prints it: "host", "address" (null when it did
// not resolve), "ok", "exit", "error" (null, or {"kind", "message"}), "alias" when an alias named
// the bar.
JsonOut HostEntry(const FleetHost& host, const HostOutcome& outcome);
// The same for a job's host and outcome, with what the job describes.
JsonOut HostEntry(const DeviceJob& job);
