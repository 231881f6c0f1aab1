/*
 * Supplies the plumbing of verbs that work on devices: options, host and login resolution, the
 * --timeout bound and the running of jobs. Resolving applies the timeout first, loads the device
 * directory, expands the host arguments, resolves them and then assigns logins. Host names may be
 * left for LookupFirstJob, which finishes the lookup and login when the job starts, using what the
 * last resolve left in pendingHosts. That state, the run bound and its deadline are shared by the
 * whole process, so one run has to end before another is resolved.
 */
#include "DeviceVerbSupport.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "Terminal.h"
#include "core/Bytes.h"
#include "core/VtrError.h"
#include "devices/DeviceStore.h"
#include "fleet/Await.h"
#include "fleet/Credentials.h"
#include "fleet/DownloadJob.h"
#include "fleet/FleetAliases.h"
#include "fleet/FleetLimits.h"
#include "fleet/HostResolver.h"
#include "fleet/NameLookup.h"

namespace DeviceVerbs {

// The option functions build a new object at each call. The parser finds an option by its names,
// so the same function serves both to declare an option and to read it later.
QCommandLineOption storeOption() {
    return QCommandLineOption(
        QStringLiteral("store"),
        QStringLiteral("The device list store to use instead of the default."),
        QStringLiteral("FILE"));
}

QCommandLineOption portOption() {
    return QCommandLineOption(QStringLiteral("port"),
                              QStringLiteral("The devices' TCP port instead of the settings' one."),
                              QStringLiteral("N"));
}

QCommandLineOption userOption() {
    return QCommandLineOption({QStringLiteral("u"), QStringLiteral("user")},
                              QStringLiteral("The user name to log in with."),
                              QStringLiteral("NAME"));
}

QCommandLineOption passwordFileOption() {
    return QCommandLineOption(QStringLiteral("password-file"),
                              QStringLiteral("Reads the password from the first line of FILE."),
                              QStringLiteral("FILE"));
}

QCommandLineOption passwordScriptOption() {
    return QCommandLineOption(
        QStringLiteral("password-script"),
        QStringLiteral("Runs COMMAND (split into words as a shell would, without a shell) and "
                       "takes the first line it prints as the password."),
        QStringLiteral("COMMAND"));
}

QCommandLineOption jsonOption() {
    return QCommandLineOption(QStringLiteral("json"), QStringLiteral("Prints JSON."));
}

QCommandLineOption timeoutOption() {
    return QCommandLineOption(
        QStringLiteral("timeout"),
        QStringLiteral("Bounds the whole run, and each exchange when shorter than the settings' "
                       "time-out, to SECONDS."),
        QStringLiteral("SECONDS"));
}

// jsonOption is not among these: it is left to the verb to declare.
void DeclareDeviceOptions(QCommandLineParser& parser) {
    parser.addOption(storeOption());
    parser.addOption(portOption());
    parser.addOption(userOption());
    parser.addOption(passwordFileOption());
    parser.addOption(passwordScriptOption());
    parser.addOption(timeoutOption());
}

// The order of password file before script given here mirrors the else-if in Resolve; change the
// two together.
QString CredentialsHelp() {
    return QStringLiteral(
        "HOST is an IPv4 address, the name of a device in the device list store (case does\n"
        "not count when only one device matches), a host name, any of these with :PORT, or a\n"
        "range such as 10.0.7.[1-17] or 10.0.7.[1-3,7]. The user name is -u NAME, else the\n"
        "one saved for the device, else the settings' defaultUserName. The password comes\n"
        "from --password-file FILE, else --password-script COMMAND (the first line it\n"
        "prints), else the environment variable VTR_PASSWORD, else the one saved for the\n"
        "device (when the user names match), else a prompt on a terminal.\n"
        "Passwords are never taken from the command line and never printed.");
}

// Without --store a null string is passed on, which leaves the choice of the store to
// LocateDeviceStore.
QString StorePath(CliContext& ctx, const QCommandLineParser& parser) {
    const DeviceStoreLocation location =
        LocateDeviceStore(parser.isSet(storeOption()) ? parser.value(storeOption()) : QString());
    // Static, so the hint shows once per process even when the path is asked for again.
    static bool told = false;
    const QString hint = location.hint();
    if (!hint.isEmpty() && !told) {
        told = true;
        ctx.err << "vtrctl: " << hint << "\n";
    }
    return location.path;
}

// On failure *port is left untouched. Port 0 is refused along with text that is no number, so
// 65535 passes while 0, 65536 and "-1" do not.
bool DevicePort(const CliContext& ctx, const QCommandLineParser& parser, quint16* port,
                UsageProblem* problem) {
    if (!parser.isSet(portOption())) {
        *port = ctx.settings.devicePort;
        return true;
    }
    bool ok = false;
    const uint value = parser.value(portOption()).toUInt(&ok);
    if (!ok || value == 0 || value > 65535) {
        *problem = {kExitUsage, QStringLiteral("--port \"%1\" is not a port number (1 to 65535)")
                                    .arg(Bytes::printable(parser.value(portOption())))};
        return false;
    }
    *port = static_cast<quint16>(value);
    return true;
}

namespace {

// Asks for the password on the terminal with echo switched off; nullopt when standard input is
// no terminal or nothing could be read.
std::optional<QString> PromptPassword(const QString& user, const QString& hostLabel) {
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    // Echo goes off before the prompt shows, so that nothing typed at once is shown.
    const bool hidden = Terminal::HideEcho(STDIN_FILENO);
    // The prompt goes to standard error so that it does not mix with output that is piped or
    // saved. It needs the flush because it ends without a line break.
    std::fprintf(stderr,
                 "Password for %s at %s: ", Bytes::printable(user).toLocal8Bit().constData(),
                 Bytes::printable(hostLabel).toLocal8Bit().constData());
    std::fflush(stderr);
    char buffer[256] = {};
    const bool read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (hidden)
        Terminal::RestoreEcho();
    std::fprintf(stderr, "\n");
    QByteArray line(buffer);
    // The line end is not part of the password. Pressing Enter alone leaves an empty line, which
    // counts as no password given.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // The buffer held the password; it does not stay in memory longer than needed.
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    if (!read || line.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(line);
}

// The store's records, the settings' aliases and the port a HOST is resolved against.
bool LoadDirectory(CliContext& ctx, const QCommandLineParser& parser, HostDirectory* directory,
                   UsageProblem* problem) {
    quint16 port = 0;
    if (!DevicePort(ctx, parser, &port, problem))
        return false;
    QString error;
    // A store that cannot be loaded stops the run with the file exit code; a mere warning, below,
    // is printed and the run goes on.
    if (!LoadHostDirectory(ctx.settings, StorePath(ctx, parser), port, directory, &error)) {
        *problem = {kExitFile, error};
        return false;
    }
    if (!directory->storeWarning.isEmpty())
        ctx.err << "vtrctl: " << directory->storeWarning << "\n";
    return true;
}

// The bound of a name lookup: --timeout (the lookups come first in the run), else the settings'
// exchange time-out.
int LookupTimeoutMs(const CliContext& ctx) {
    // With --timeout 2 a lookup gets 2000 ms; without the option it gets the settings'
    // exchangeTimeoutMs.
    return RunTimeoutMs() > 0 ? RunTimeoutMs() : ctx.settings.exchangeTimeoutMs;
}

}  // namespace

namespace {

// What the hosts whose names are looked up as their jobs start need then.
struct PendingHosts {
    // A copy of the records, since the directory they come from is local to Resolve and gone by
    // the time the jobs start.
    TVtrArray records;
    std::shared_ptr<CredentialAssigner> assigner;  // null: no login needed
    int lookupTimeoutMs = 0;
};
// Set by Resolve and read by LookupFirstJob. Another Resolve overwrites it, so jobs with a pending
// lookup must be done by then.
PendingHosts pendingHosts;

// Works for both public resolvers. With deferLookups, host names come back still pending; without
// it they are looked up here. A host that fails stays in the result with its failure, while
// nullopt is kept for problems that stop the run.
std::optional<std::vector<Host>> Resolve(CliContext& ctx, const QCommandLineParser& parser,
                                         const QStringList& hostArgs, bool needCredentials,
                                         bool deferLookups, UsageProblem* problem) {
    // Comes first because it starts the run clock, so lookups count against the bound, and because
    // it may lower the exchange time-out that LookupTimeoutMs reads.
    if (!ApplyTimeout(ctx, parser, problem))
        return std::nullopt;
    HostDirectory directory;
    if (!LoadDirectory(ctx, parser, &directory, problem))
        return std::nullopt;
    std::vector<HostRequest> requests;
    if (hostArgs.isEmpty()) {
        requests = InventoryHosts(directory);
    } else {
        QString error;
        std::optional<std::vector<HostRequest>> expanded = ExpandHosts(hostArgs, directory, &error);
        if (!expanded) {
            *problem = {kExitUsage, error};
            return std::nullopt;
        }
        requests = std::move(*expanded);
    }
    std::vector<Host> hosts;
    HostResolver resolver(directory, LookupTimeoutMs(ctx));
    resolver.setDeferLookups(deferLookups);
    // The result arrives through a callback that fills hosts by reference. Nothing may read hosts,
    // and this function may not return, before wait() has seen finish().
    Awaiter awaiter;
    resolver.resolve(requests, [&](std::vector<Host> resolved) {
        hosts = std::move(resolved);
        awaiter.finish();
    });
    awaiter.wait();
    // The assigner stays null until the credentials are ready. For a run without logins it remains
    // so, and LookupFirstJob then skips the login step; this also clears the assigner of an
    // earlier run.
    pendingHosts = PendingHosts{directory.records, nullptr, LookupTimeoutMs(ctx)};
    if (!needCredentials)
        return hosts;

    CredentialSources sources;
    // Set only when the option was given, so that an absent -u leaves room for the saved or
    // default user name.
    if (parser.isSet(userOption()))
        sources.userName = parser.value(userOption());
    sources.defaultUserName = ctx.settings.defaultUserName;
    // When both options are given the file wins and the script is not passed on.
    if (parser.isSet(passwordFileOption()))
        sources.passwordFile = parser.value(passwordFileOption());
    else if (parser.isSet(passwordScriptOption()))
        sources.passwordScript = parser.value(passwordScriptOption());
    sources.prompt = PromptPassword;
    sources.userHint = QStringLiteral("give -u NAME");
    sources.passwordHint =
        QStringLiteral("use --password-file FILE, --password-script COMMAND or set %1")
            .arg(QString::fromLatin1(CredentialSources::kPasswordVariable));
    // A password file or script that was given and fails serves no host: the run stops.
    CredentialProblem credentialProblem;
    // Fetched once for the whole run, not once per host. Failure is judged by the message and not
    // by a missing password: without a common one the run goes on, and the assigner looks for a
    // password per host.
    const std::optional<QString> common = CommonPassword(sources, &credentialProblem);
    if (!credentialProblem.message.isEmpty()) {
        *problem = {credentialProblem.fileError ? kExitFile : kExitUsage,
                    credentialProblem.message};
        return std::nullopt;
    }
    auto assigner = std::make_shared<CredentialAssigner>(sources, common);
    // A host still to be looked up is only prepared here. Its assign() follows in
    // LookupFirstJob::start, once CompleteLookup has matched the answer against the store records.
    for (Host& host : hosts) {
        if (host.lookupPending())
            assigner->prepare(host);
        else
            assigner->assign(host);
    }
    pendingHosts.assigner = assigner;
    return hosts;
}

}  // namespace

std::optional<std::vector<Host>> ResolveFleet(CliContext& ctx, const QCommandLineParser& parser,
                                              const QStringList& hostArgs, bool needCredentials,
                                              UsageProblem* problem) {
    return Resolve(ctx, parser, hostArgs, needCredentials, true, problem);
}

std::optional<std::vector<Host>> ResolveHosts(CliContext& ctx, const QCommandLineParser& parser,
                                              const QStringList& hostArgs, bool needCredentials,
                                              UsageProblem* problem) {
    std::optional<std::vector<Host>> hosts =
        Resolve(ctx, parser, hostArgs, needCredentials, false, problem);
    if (!hosts)
        return std::nullopt;
    // Checked in order, so of several failed hosts the first one is reported and decides the exit
    // code.
    for (const Host& host : *hosts) {
        if (host.failed()) {
            *problem = {ExitCodeOfKind(host.failureKind),
                        QStringLiteral("%1: %2").arg(HostLabel(host), host.failure)};
            return std::nullopt;
        }
    }
    return hosts;
}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

// The ranks are for comparing only and are not exit codes: a file failure ranks 3 and so outweighs
// a refusal at 1. An unlisted code ranks 2, the same as a failed connection.
int ExitSeverity(int exitCode) {
    switch (exitCode) {
        case kExitOk:
            return 0;
        case kExitRefused:
            return 1;
        case kExitConnection:
            return 2;
        case kExitFile:
            return 3;
        case kExitUsage:
            return 4;
        default:
            return 2;
    }
}

// Expects host_ to carry a failure already, and passes its kind, text and matching exit code on as
// the outcome.
void FailedHostJob::start() {
    fail(ExitCodeOfKind(host_.failureKind), host_.failure, host_.failureKind);
}

LookupFirstJob::LookupFirstJob(Host host, Factory factory)
    : FailedHostJob(std::move(host)), factory_(std::move(factory)) {}

// Runs in two stages: the lookup, then the job made by the factory. inner_ is null during the
// first stage, and the other methods use that to tell the stages apart.
void LookupFirstJob::start() {
    NameLookup::Lookup(host_.pendingLookup, pendingHosts.lookupTimeoutMs, this,
                       [this](const NameLookup::Answer& answer) {
                           // The answer can come after abandon() has ended this job; going on
                           // would start work for a host already reported.
                           if (isFinished())
                               return;
                           // The login must wait for this step, since the matching store record
                           // may hold the user name and password to use.
                           CompleteLookup(host_, answer, pendingHosts.records);
                           if (pendingHosts.assigner)
                               pendingHosts.assigner->assign(host_);
                           if (host_.failed()) {
                               FailedHostJob::start();
                               return;
                           }
                           // The factory sees the host complete with address and login, which is
                           // why it is called here and not in the constructor.
                           inner_ = factory_(host_);
                           // Connected before start(), because a job may end within start() itself
                           // and its signal would otherwise be missed. The inner outcome is copied
                           // before finish(), so that whoever hears this job end finds the result
                           // in place.
                           connect(inner_.get(), &FleetJob::done, this, [this] {
                               outcome_ = inner_->outcome();
                               finish();
                           });
                           inner_->start();
                       });
}

// A running inner job is abandoned itself, and its end then finishes this job through the
// connection made in start(). During the lookup the job fails with a lookup time-out instead of
// the general abandon text. Anything else goes to the base class.
void LookupFirstJob::abandon(int boundMs) {
    if (inner_ && !inner_->isFinished()) {
        inner_->abandon(boundMs);
    } else if (!inner_ && !isFinished()) {
        // The run's bound is the lookup's: ending while the name is still looked up, the run
        // ends because the lookup had no answer, whichever of the two timers fired first.
        CompleteLookup(host_, NameLookup::TimedOutAnswer(pendingHosts.lookupTimeoutMs),
                       pendingHosts.records);
        FailedHostJob::start();
    } else {
        DeviceJob::abandon(boundMs);
    }
}

// Adds nothing when the host failed before an inner job was made; line() and details() fall back
// to the base class in that case.
void LookupFirstJob::describe(JsonOut& entry) const {
    if (inner_)
        inner_->describe(entry);
}

QString LookupFirstJob::line() const {
    return inner_ ? inner_->line() : DeviceJob::line();
}

QString LookupFirstJob::details() const {
    return inner_ ? inner_->details() : DeviceJob::details();
}

namespace {

// Added to the run's bound in RunJobs, so the run's timer fires after that of an exchange with the
// same limit.
constexpr int kRunTimeoutGraceMs = 100;
// The length of the bound, with 0 for none; runDeadline is the moment it ends. RestartRunClock
// derives the second from the first.
int runTimeoutMs = 0;
QDeadlineTimer runDeadline(QDeadlineTimer::Forever);

}  // namespace

bool ApplyTimeout(CliContext& ctx, const QCommandLineParser& parser, UsageProblem* problem) {
    if (!parser.isSet(timeoutOption()))
        return true;
    bool ok = false;
    // The check below is written as a negated >= so that "nan", which fails every comparison, is
    // refused too. The upper limit of 86400 s gives 86,400,000 ms, which fits an int.
    const double seconds = parser.value(timeoutOption()).trimmed().toDouble(&ok);
    // At least the shortest exchange time-out the settings accept, at most a day.
    if (!ok || !(seconds * 1000 >= kMinExchangeTimeoutMs) || seconds > 86400) {
        *problem = {kExitUsage,
                    QStringLiteral("--timeout \"%1\" is not a number of seconds (%2 to 86400)")
                        .arg(Bytes::printable(parser.value(timeoutOption())))
                        .arg(kMinExchangeTimeoutMs / 1000.0)};
        return false;
    }
    // Fractions count: 2.5 becomes 2500 ms. This must be set before RestartRunClock, which reads
    // it.
    runTimeoutMs = static_cast<int>(seconds * 1000);
    DownloadJob::SetReplyBoundMs(runTimeoutMs);
    RestartRunClock();
    // The option can shorten the exchange time-out but not lengthen it. With 5000 ms in the
    // settings, --timeout 2 lowers it to 2000, while --timeout 60 leaves it at 5000 and bounds
    // just the run.
    if (runTimeoutMs < ctx.settings.exchangeTimeoutMs) {
        ctx.settings.exchangeTimeoutMs = runTimeoutMs;
        // The exchanges read their bound from the settings in force.
        InstallationSettings::install(ctx.settings);
    }
    return true;
}

int RunTimeoutMs() {
    return runTimeoutMs;
}

// Once the deadline has passed this gives 0, so -1 is unambiguous as the sign of no bound.
qint64 RunTimeLeftMs() {
    return runDeadline.isForever() ? -1 : runDeadline.remainingTime();
}

QDeadlineTimer RunDeadline() {
    return runDeadline;
}

// Keeps the length and moves the deadline to that length from now, or to never when no --timeout
// was given.
void RestartRunClock() {
    runDeadline =
        runTimeoutMs > 0 ? QDeadlineTimer(runTimeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
}

void RunJobs(FleetJobSource& source, int descriptorsPerJob,
             const std::function<void(size_t, DeviceJob*)>& onDone) {
    DownloadJob::SetProgressSink({Terminal::ShowProgress, Terminal::EndProgress});
    // Ignores the bound it is passed, which is what was left of the time plus the grace, and names
    // the figure the user gave: 2500 ms reads as 2.5 s.
    DeviceJob::SetAbandonText([](int) {
        return QStringLiteral("no result within the --timeout of %1 s").arg(runTimeoutMs / 1000.0);
    });
    // The bound is taken from the time left, not the full time-out, as resolving has used some of
    // it. With --timeout 10 and 3 s spent it is 7000 + 100 = 7100 ms. If the time is already up,
    // the floor of 1 keeps it positive, at 101 ms. Without --timeout boundMs keeps its default.
    FleetRunLimits limits;
    limits.maxParallel = FleetLimits::ParallelDevices(std::max(1, descriptorsPerJob));
    // A little grace, so that an exchange bounded by the same time reports its own time-out.
    if (runTimeoutMs > 0)
        limits.boundMs =
            static_cast<int>(std::max<qint64>(RunTimeLeftMs(), 1)) + kRunTimeoutGraceMs;
    // The cast is not checked at run time, so a source passed here must yield nothing but
    // DeviceJob objects.
    RunFleetJobs(source, limits, [&](size_t index, FleetJob* job) {
        if (onDone)
            onDone(index, static_cast<DeviceJob*>(job));
    });
}

void RunJobs(const std::vector<DeviceJob*>& jobs, const std::function<void(DeviceJob*)>& onDone) {
    // The hungriest job sets the figure for all, since any mix of them may run at once: needs of
    // 1, 1 and 3 descriptors count as 3 per device.
    int descriptorsPerDevice = 1;
    for (const DeviceJob* job : jobs)
        descriptorsPerDevice = std::max(descriptorsPerDevice, job->descriptorsInUse());
    // The list can be a local because the call below returns after the jobs are done.
    FleetJobList source({jobs.begin(), jobs.end()});
    RunJobs(source, descriptorsPerDevice, [&](size_t, DeviceJob* job) {
        if (onDone)
            onDone(job);
    });
}

// Call it after the run, when the outcomes are set. An equal rank does not replace the code found
// earlier, so the first of equals is kept; an empty list gives kExitOk.
int CombinedExitCode(const std::vector<DeviceJob*>& jobs) {
    int code = kExitOk;
    for (const DeviceJob* job : jobs) {
        if (ExitSeverity(job->outcome().exitCode) > ExitSeverity(code))
            code = job->outcome().exitCode;
    }
    return code;
}

}  // namespace DeviceVerbs
