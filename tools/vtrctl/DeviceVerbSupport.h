#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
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
// At most this many devices are talked to at the same time.
constexpr int kMaxParallelDevices = 32;

QCommandLineOption storeOption();
QCommandLineOption portOption();
QCommandLineOption userOption();
QCommandLineOption passwordFileOption();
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

// Names and texts from devices and files can hold control characters: they are shown as '?'.
QString Printable(const QString& text);

// The outcome of the work for one device.
struct HostOutcome {
    int exitCode = kExitOk;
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
    virtual void start() = 0;

  signals:
    void done();

  protected:
    void succeed();
    void fail(int exitCode, const QString& error);
    void failLink(const LinkError& error, int timeoutMs);

    Host host_;
    HostOutcome outcome_;

  private:
    bool finished_ = false;
};

// Runs the jobs in one event loop: several devices at once (at most kMaxParallelDevices), one
// job at a time per device address and port. Returns when every job is done.
void RunJobs(const std::vector<DeviceJob*>& jobs);

// The exit code of a run: 0 when every job succeeded, else the code of the first failed job in
// the order the hosts were given.
int CombinedExitCode(const std::vector<DeviceJob*>& jobs);

// "127.0.0.2" or "Rack 2 (127.0.0.2)" when the host was given by name.
QString HostLabel(const Host& host);

}  // namespace DeviceVerbs
