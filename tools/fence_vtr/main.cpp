/*
 * Carries one request from its parameters to an exit code, in stages that each build on the one
 * before. Help, version and metadata are answered before the settings are loaded; validate-all
 * ends once the request is checked. For the other actions the password is obtained, every bar is
 * resolved to an endpoint and given a session, a delay is waited out before fencing, and
 * RunFenceAction does the work. A mistake in an earlier stage ends in Fail, before that call is
 * reached. Results go to standard output and messages to standard error.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include "DeviceSession.h"
#include "FenceActions.h"
#include "FenceLog.h"
#include "FenceMetadata.h"
#include "FenceParameters.h"
#include "FenceRequest.h"
#include "core/PasswordScript.h"
#include "core/VtrError.h"
#include "crypto/Startup.h"
#include "devices/DeviceStore.h"
#include "fleet/HostResolver.h"

namespace {

// Far more than any parameter list; more input is refused rather than read whole.
constexpr qint64 kMaxStdinBytes = 64 * 1024;

int Fail(FenceLog& log, const QString& message) {
    log.error(message);
    return kFenceFailure;
}

// Ends the run with `code`, unless what was printed could not be written (a full disk, a closed
// pipe): a cluster manager must not take a list or metadata it never got for success.
int Finish(QTextStream& out, FenceLog& log, int code) {
    // The stream's own buffer has to go out first. The C library's buffer behind stdout may still
    // hold data, so fflush and ferror are asked as well. A write error replaces the code, whatever
    // it was.
    out.flush();
    QString problem;
    if (out.status() != QTextStream::Ok) {
        const auto* file = qobject_cast<QFileDevice*>(out.device());
        problem = file ? file->errorString() : QStringLiteral("write failed");
    } else if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (problem.isEmpty())
        return code;
    return Fail(log, QStringLiteral("could not write standard output: %1").arg(problem));
}

// Reads standard input to its end; false when it holds more than a parameter list could.
bool ReadStdin(QByteArray* input) {
    QFile in;
    if (!in.open(STDIN_FILENO, QIODevice::ReadOnly))
        return true;
    for (;;) {
        // Asks for one byte more than the limit in total: exactly 65536 bytes are followed by an
        // empty read and accepted, while byte 65537 makes the size test below fail. A pipe may
        // deliver its data in pieces, hence the loop.
        const QByteArray chunk = in.read(kMaxStdinBytes + 1 - input->size());
        if (chunk.isEmpty())
            return true;
        input->append(chunk);
        if (input->size() > kMaxStdinBytes)
            return false;
    }
}

// The parameters: from the command line when it has any, else from standard input.
ParsedArguments ReadParameters(const QStringList& args, QTextStream& err) {
    // A single argument is enough to leave standard input unread, so the two sources are not
    // mixed.
    if (!args.isEmpty())
        return ParseCommandLine(args);
    // The hint goes to standard error, which keeps standard output for results, and is flushed
    // because the read that follows may block.
    if (isatty(STDIN_FILENO))
        err << "fence_vtr: reading key=value lines until the end of input (Ctrl-D); "
               "\"fence_vtr --help\" lists them\n"
            << Qt::flush;
    QByteArray input;
    if (!ReadStdin(&input)) {
        ParsedArguments parsed;
        parsed.error = QStringLiteral(
                           "standard input holds more than %1 bytes; not a list of "
                           "parameters")
                           .arg(kMaxStdinBytes);
        return parsed;
    }
    return ParseStdinLines(input);
}

// The endpoints of the alias's bars, every one resolved; with ip= given, it must be one of them:
// switching only that bar, or ignoring ip=, could report a half-fenced node as fenced.
std::optional<std::vector<std::pair<DeviceEndpoint, std::optional<OutletList>>>> AliasBars(
    const FenceRequest& request, const InstallationSettings& settings, QString* error) {
    HostDirectory directory;
    if (!LoadHostDirectory(settings, DefaultDeviceStorePath(), request.port, &directory, error))
        return std::nullopt;
    const auto requests = ExpandHosts({request.alias->name}, directory, error);
    if (!requests)
        return std::nullopt;
    // All bars are resolved before the caller gets any of them, and one failure refuses the whole
    // alias.
    const std::vector<FleetHost> hosts =
        ResolveHostsNow(*requests, directory, settings.exchangeTimeoutMs);
    std::vector<std::pair<DeviceEndpoint, std::optional<OutletList>>> bars;
    QStringList addresses;
    for (const FleetHost& host : hosts) {
        if (host.failed()) {
            *error = QStringLiteral("alias \"%1\": %2: %3")
                         .arg(request.alias->name, host.given, host.failure);
            return std::nullopt;
        }
        bars.emplace_back(host.endpoint, host.outlets);
        addresses << host.address();
    }
    // The given address is resolved too and compared as address text, so a bar's DNS name matches
    // as well as its dotted form. A match does not narrow the result: all bars of the alias are
    // returned.
    if (!request.host.isEmpty()) {
        const std::optional<DeviceEndpoint> given =
            ResolveDevice(request.host, request.port, settings.exchangeTimeoutMs, error);
        if (!given)
            return std::nullopt;
        if (!addresses.contains(given->addressText())) {
            *error =
                QStringLiteral(
                    "ip \"%1\" is not a bar of alias \"%2\" (%3); give the alias without ip, "
                    "or the outlets of that bar as the plug")
                    .arg(request.host, request.alias->name, addresses.join(QStringLiteral(", ")));
            return std::nullopt;
        }
    }
    return bars;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fence_vtr"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    FenceLog log(err);

    const ParsedArguments parsed = ReadParameters(app.arguments().mid(1), err);
    // Configured before the parse error is looked at, so that this message too follows the options
    // that were read.
    log.configure(parsed.options);
    if (!parsed.error.isEmpty())
        return Fail(log, parsed.error);
    if (parsed.help) {
        out << FenceUsage();
        return Finish(out, log, kFenceSuccess);
    }
    if (parsed.version) {
        out << "fence_vtr " << VTR_VERSION << "\n";
        return Finish(out, log, kFenceSuccess);
    }
    QString error;
    // The debug file is opened before the first warning is logged. One that cannot be opened ends
    // the run before any bar is contacted.
    const auto debugFile = parsed.options.find(QStringLiteral("debug_file"));
    if (debugFile != parsed.options.end() && !log.openDebugFile(debugFile->second, &error))
        return Fail(log, error);
    for (const QString& warning : parsed.warnings)
        log.warning(warning);
    const FenceAction action = ActionOf(parsed.options, &error);
    if (!error.isEmpty())
        return Fail(log, error);
    // Ends before CheckRequest, so metadata can be had without an address, user name or password.
    if (action == FenceAction::Metadata) {
        out << FenceMetadataXml();
        return Finish(out, log, kFenceSuccess);
    }

    InstallationSettings settings;
    try {
        const auto given = parsed.options.find(QStringLiteral("settings"));
        settings =
            InitialiseInstallation(given == parsed.options.end() ? QString() : given->second);
    } catch (const VtrError& e) {
        return Fail(log, e.message());
    }
    const std::optional<FenceRequest> request = CheckRequest(parsed.options, settings, &error);
    if (!request)
        return Fail(log, error);
    // Nothing was printed, so there is no output for Finish to check. Up to here the password
    // script has not run and no host name has been resolved.
    if (action == FenceAction::ValidateAll)
        return kFenceSuccess;

    // The script runs after the checks have passed, and once however many bars there are.
    std::optional<QString> password = request->password;
    if (!password) {
        password = RunPasswordScript(request->passwordScript, &error);
        if (!password)
            return Fail(log, error);
    }
    // Both branches below fill the same list, so what follows need not know whether an alias was
    // used. A plain address gives one entry, whose outlets are nullopt for list, list-status and
    // monitor.
    std::vector<std::pair<DeviceEndpoint, std::optional<OutletList>>> targets;
    if (request->alias) {
        auto bars = AliasBars(*request, settings, &error);
        if (!bars)
            return Fail(log, error);
        targets = std::move(*bars);
    } else {
        const std::optional<DeviceEndpoint> endpoint =
            ResolveDevice(request->host, request->port, settings.exchangeTimeoutMs, &error);
        if (!endpoint)
            return Fail(log, error);
        targets.emplace_back(*endpoint, request->outlets);
    }
    // The request's login serves every bar.
    std::vector<std::unique_ptr<DeviceSession>> sessions;
    // Each FenceBar holds a bare pointer to a session owned by the vector above. unique_ptr keeps
    // the session in place when that vector grows, and its earlier declaration makes it outlive
    // the bars.
    std::vector<FenceBar> bars;
    for (const auto& [endpoint, outlets] : targets) {
        sessions.push_back(std::make_unique<DeviceSession>(
            endpoint, Protocol::Credentials{request->userName, *password}));
        bars.push_back(FenceBar{sessions.back().get(), outlets});
    }
    // Must stay after the loop, which reads *password for each session.
    password.reset();
    // The wait comes after the password and the addresses are obtained, so a failure there is
    // reported at once. Dividing by 1000.0 keeps the fraction: 1500 is shown as 1.5.
    if (request->fences() && request->delayMs > 0) {
        log.step(
            QStringLiteral("waiting %1 s (delay) before fencing").arg(request->delayMs / 1000.0));
        DeviceSession::pause(request->delayMs);
    }
    // All bars go into one call, which yields a single code for the request.
    const int code = RunFenceAction(*request, bars, out, log);
    return Finish(out, log, code);
}
