#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    if (!args.isEmpty())
        return ParseCommandLine(args);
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

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fence_vtr"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    FenceLog log(err);

    const ParsedArguments parsed = ReadParameters(app.arguments().mid(1), err);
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
    const auto debugFile = parsed.options.find(QStringLiteral("debug_file"));
    if (debugFile != parsed.options.end() && !log.openDebugFile(debugFile->second, &error))
        return Fail(log, error);
    for (const QString& warning : parsed.warnings)
        log.warning(warning);
    const FenceAction action = ActionOf(parsed.options, &error);
    if (!error.isEmpty())
        return Fail(log, error);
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
    if (action == FenceAction::ValidateAll)
        return kFenceSuccess;

    std::optional<QString> password = request->password;
    if (!password) {
        password = RunPasswordScript(request->passwordScript, &error);
        if (!password)
            return Fail(log, error);
    }
    const std::optional<DeviceEndpoint> endpoint =
        ResolveDevice(request->host, request->port, settings.exchangeTimeoutMs, &error);
    if (!endpoint)
        return Fail(log, error);
    DeviceSession session(*endpoint, {request->userName, *password});
    password.reset();
    if (request->fences() && request->delayMs > 0) {
        log.step(
            QStringLiteral("waiting %1 s (delay) before fencing").arg(request->delayMs / 1000.0));
        DeviceSession::pause(request->delayMs);
    }
    const int code = RunFenceAction(*request, {FenceBar{&session, request->outlets}}, out, log);
    return Finish(out, log, code);
}
