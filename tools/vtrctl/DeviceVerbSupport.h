#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Verb.h"
#include "devices/DeviceRecord.h"
#include "fleet/DeviceJob.h"
#include "fleet/ErrorKind.h"
#include "fleet/FleetHost.h"
#include "fleet/FleetJob.h"
#include "fleet/JsonOut.h"
#include "net/DeviceEndpoint.h"
#include "net/LinkError.h"
#include "protocol/Protocol.h"

class DeviceStore;

// What the verbs that talk to devices share: the store, port and credential options, turning a
// HOST argument into an address (and the store record that goes with it), and running the work
// for many devices at once in one event loop.
namespace DeviceVerbs {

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

// The store given with --store, else the settings' or the default one (LocateDeviceStore); the
// first call tells on standard error where an earlier version's list was left behind.
QString StorePath(CliContext& ctx, const QCommandLineParser& parser);

// A device as named on the command line (the fleet layer's host).
using Host = FleetHost;
using ::HostLabel;

// A failure of the command line itself (exit code and message, without the "vtrctl: " prefix).
struct UsageProblem {
    int code = kExitUsage;
    QString message;
};

// Resolves the HOST arguments and the credentials for each, for a run over many hosts: a host
// that does not resolve or lacks a login is failed on its own (Host::failed()); a host name is
// left to be looked up when its job starts (Host::lookupPending(); HostReport::RunForEach makes
// a LookupFirstJob of it). Returns nullopt and sets *problem only for what stops the whole run:
// a malformed argument, the store or the password source that cannot be read.
// `needCredentials` false skips the user name and password. No HOST arguments: every device of
// the store.
std::optional<std::vector<Host>> ResolveFleet(CliContext& ctx, const QCommandLineParser& parser,
                                              const QStringList& hostArgs, bool needCredentials,
                                              UsageProblem* problem);

// What a run over the whole inventory says when the store holds no device.
inline constexpr const char* kEmptyInventory = "the device list holds no devices; name the HOSTs";

// The same for verbs that need every host they name, looked up at once: the first failed host
// stops the run (nullopt, with its label and reason in *problem).
std::optional<std::vector<Host>> ResolveHosts(CliContext& ctx, const QCommandLineParser& parser,
                                              const QStringList& hostArgs, bool needCredentials,
                                              UsageProblem* problem);

// The device port from --port, else the settings'. Returns false (and sets *problem) for a bad
// number.
bool DevicePort(const CliContext& ctx, const QCommandLineParser& parser, quint16* port,
                UsageProblem* problem);

// True when standard error is a terminal (progress is shown only then).
bool StderrIsTerminal();

// The kinds of failure a script can tell apart (the "kind" of a JSON "error").
namespace ErrorKind = ::ErrorKind;

// The fleet layer's jobs and the rules that go with them.
using ::DescribeLinkError;
using ::DeviceJob;
using ::ExitCodeOfKind;
using ::HostOutcome;
using ::KindOfExitCode;
using ::OpenExistingStoreForWriting;
using ::RefusalText;

// How bad an exit code is when several hosts ran: usage 2 > file 4 > connection 3 > refused 1.
// A run exits with the most severe code of its hosts.
int ExitSeverity(int exitCode);

// The job of a host that failed before anything was sent (it did not resolve, it has no login):
// it ends at once with that failure.
class FailedHostJob : public DeviceJob {
    Q_OBJECT

  public:
    using DeviceJob::DeviceJob;
    void start() override;
};

// The job of a host named by a host name: the name is looked up first (within the lookup bound,
// beside the other hosts' work), then the host gets its login and the job `factory` makes for it
// runs; a failed lookup or a missing login fails the host alone.
class LookupFirstJob : public FailedHostJob {
    Q_OBJECT

  public:
    using Factory = std::function<std::unique_ptr<DeviceJob>(const Host&)>;
    LookupFirstJob(Host host, Factory factory);
    void start() override;
    void abandon(int boundMs) override;
    void describe(JsonOut& entry) const override;
    QString line() const override;
    QString details() const override;

  private:
    Factory factory_;
    std::unique_ptr<DeviceJob> inner_;
};

// Runs the jobs in one event loop (RunFleetJobs): several devices at once
// (FleetLimits::ParallelDevices), one job at a time per device address and port. `onDone` runs as
// each job ends. With a --timeout (SetRunTimeout) the jobs still running or waiting when it passes
// are abandoned. Returns when every job is done.
void RunJobs(const std::vector<DeviceJob*>& jobs,
             const std::function<void(DeviceJob*)>& onDone = {});
// The same for jobs made as they start (every one a DeviceJob), each holding up to
// `descriptorsPerJob` descriptors while it runs; `onDone` gets each job's index in the source.
void RunJobs(FleetJobSource& source, int descriptorsPerJob,
             const std::function<void(size_t, DeviceJob*)>& onDone);

// The exit code of a run: 0 when every job succeeded, else the most severe code of the failed
// jobs (ExitSeverity).
int CombinedExitCode(const std::vector<DeviceJob*>& jobs);

// --timeout SECONDS: bounds the whole run and each exchange.
QCommandLineOption timeoutOption();
// Reads --timeout: a positive number of seconds. The settings' exchange time-out becomes the
// smaller of the two (for every exchange made from now on) and the whole run is bounded by it.
// Returns false (and sets *problem) for a bad value.
bool ApplyTimeout(CliContext& ctx, const QCommandLineParser& parser, UsageProblem* problem);
// The bound of the whole run in ms (0: none) and the time left of it (-1: no bound). The run
// begins when the timeout is applied, before the hosts are resolved (name lookups count).
int RunTimeoutMs();
qint64 RunTimeLeftMs();
QDeadlineTimer RunDeadline();
// Begins the bound anew: each round of a repeated run has its own.
void RestartRunClock();

}  // namespace DeviceVerbs
