#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Verb.h"
#include "devices/DeviceRecord.h"
#include "net/DeviceEndpoint.h"
#include "net/LinkError.h"
#include "protocol/Protocol.h"

class DeviceStore;

// What the verbs that talk to devices share: the store, port and credential options, turning a
// HOST argument into an address (and the store record that goes with it), and running the work
// for many devices at once in one event loop.
namespace DeviceVerbs {

// The environment variable that may hold the password.
inline constexpr const char* kPasswordVariable = "VTR_PASSWORD";
// At most this many devices are talked to at the same time; fewer when the open-file limit
// (raised to its hard limit first) leaves room for fewer (FleetLimits).
constexpr int kMaxParallelDevices = 1024;

QCommandLineOption storeOption();
QCommandLineOption portOption();
QCommandLineOption userOption();
QCommandLineOption passwordFileOption();
QCommandLineOption passwordScriptOption();
QCommandLineOption jsonOption();
// The store, port and credential options, for verbs that log into devices.
void DeclareDeviceOptions(QCommandLineParser& parser);
// The help text that says where the password comes from.
QString CredentialsHelp();

// The store given with --store, else the default one.
QString StorePath(const QCommandLineParser& parser);

// A device as named on the command line.
struct Host {
    QString given;  // as typed: an address or a device name
    DeviceEndpoint endpoint;
    // The device's record in the store, when there is one (by name, else by address).
    std::optional<DeviceRecord> record;
    int slot = -1;
    Protocol::Credentials credentials;

    QString address() const { return endpoint.addressText(); }
};

// A failure of the command line itself (exit code and message, without the "vtrctl: " prefix).
struct UsageProblem {
    int code = kExitUsage;
    QString message;
};

// Resolves the HOST arguments and the credentials for each. Returns nullopt and sets *problem
// on a usage or file error. `needCredentials` false skips the user name and password.
std::optional<std::vector<Host>> ResolveHosts(CliContext& ctx, const QCommandLineParser& parser,
                                              const QStringList& hostArgs, bool needCredentials,
                                              UsageProblem* problem);

// The device port from --port, else the settings'. Returns false (and sets *problem) for a bad
// number.
bool DevicePort(const CliContext& ctx, const QCommandLineParser& parser, quint16* port,
                UsageProblem* problem);

// A failed conversation in words a user understands: "no answer within 3000 ms",
// "connection refused", "closed the connection without answering".
QString DescribeLinkError(const LinkError& error, int timeoutMs);

// A device's 2-byte refusal in words: "user name or password refused" and the like.
QString RefusalText(quint16 code);

// Opens the store at `path` for writing a record when the file exists (nothing is created).
// Returns null when there is no store file; throws FileError when it cannot be opened.
std::unique_ptr<DeviceStore> OpenExistingStoreForWriting(const QString& path);

// True when standard error is a terminal (progress is shown only then).
bool StderrIsTerminal();

// The kinds of failure a script can tell apart (the "kind" of a JSON "error").
namespace ErrorKind {
inline constexpr const char* kRefused = "refused";        // credentials, rights, type mismatch
inline constexpr const char* kUsage = "usage";            // the command line
inline constexpr const char* kConnection = "connection";  // refused, reset or closed connection
inline constexpr const char* kTimeout = "timeout";        // silent device or --timeout reached
inline constexpr const char* kIncomplete = "incomplete";  // a reply or a download cut short
inline constexpr const char* kFile = "file";              // a file or the store
inline constexpr const char* kOutlet = "outlet";          // an outlet the device does not have
}  // namespace ErrorKind

// The kind that goes with an exit code when nothing more precise is known.
QString KindOfExitCode(int exitCode);

// How bad an exit code is when several hosts ran: usage 2 > file 4 > connection 3 > refused 1.
// A run exits with the most severe code of its hosts.
int ExitSeverity(int exitCode);

// The outcome of the work for one device.
struct HostOutcome {
    int exitCode = kExitOk;
    QString kind;   // one of ErrorKind, empty on success
    QString error;  // what failed, without the host: "user name or password refused"
    bool ok() const { return exitCode == kExitOk; }
};

// The work for one device, as an asynchronous job: start() begins it and done() follows once,
// from the event loop.
class DeviceJob : public QObject {
    Q_OBJECT

  public:
    explicit DeviceJob(Host host) : host_(std::move(host)) {}
    const Host& host() const { return host_; }
    const HostOutcome& outcome() const { return outcome_; }
    bool isFinished() const { return finished_; }
    virtual void start() = 0;
    // Ends a job that is still running or waiting when the run's --timeout has passed.
    void abandon(int timeoutMs);

    // What a successful job adds to its JSON entry (beyond host, address, ok, exit, error).
    virtual void describe(QJsonObject& entry) const { Q_UNUSED(entry); }
    // The line a successful job prints, without the host: "Row A  on:1,3 off:2  2.5 A".
    virtual QString line() const { return QStringLiteral("ok"); }
    // The detailed block printed with --verbose; the line by default.
    virtual QString details() const;

  signals:
    void done();

  protected:
    void succeed();
    // `kind` empty: the kind of the exit code.
    void fail(int exitCode, const QString& error, const QString& kind = QString());
    void failLink(const LinkError& error, int timeoutMs);

    Host host_;
    HostOutcome outcome_;

  private:
    bool finished_ = false;
};

// Runs the jobs in one event loop: several devices at once (FleetLimits::ParallelDevices), one
// job at a time per device address and port. `onDone` runs as each job ends. With a --timeout
// (SetRunTimeout) the jobs still running or waiting when it passes are abandoned. Returns when
// every job is done.
void RunJobs(const std::vector<DeviceJob*>& jobs,
             const std::function<void(DeviceJob*)>& onDone = {});

// The exit code of a run: 0 when every job succeeded, else the most severe code of the failed
// jobs (ExitSeverity).
int CombinedExitCode(const std::vector<DeviceJob*>& jobs);

// --timeout SECONDS: bounds the whole run and each exchange.
QCommandLineOption timeoutOption();
// Reads --timeout: a positive number of seconds. The settings' exchange time-out becomes the
// smaller of the two (for every exchange made from now on) and the whole run is bounded by it.
// Returns false (and sets *problem) for a bad value.
bool ApplyTimeout(CliContext& ctx, const QCommandLineParser& parser, UsageProblem* problem);
// The bound of the whole run in ms (0: none) and the time left of it while RunJobs runs
// (-1: no bound).
int RunTimeoutMs();
qint64 RunTimeLeftMs();

// "127.0.0.2" or "Rack 2 (127.0.0.2)" when the host was given by name.
QString HostLabel(const Host& host);

}  // namespace DeviceVerbs
