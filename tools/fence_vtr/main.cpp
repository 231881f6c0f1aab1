#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include "DeviceSession.h"
#include "FenceActions.h"
#include "FenceMetadata.h"
#include "FenceParameters.h"
#include "FenceRequest.h"
#include "core/PasswordScript.h"
#include "core/VtrError.h"
#include "crypto/Startup.h"

namespace {

// Far more than any parameter list; more input is refused rather than read whole.
constexpr qint64 kMaxStdinBytes = 64 * 1024;

int Fail(QTextStream& err, const QString& message) {
    err << "fence_vtr: " << message << "\n";
    return kFenceFailure;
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
    ParsedArguments parsed;
    if (isatty(STDIN_FILENO))
        err << "fence_vtr: reading key=value lines until the end of input (Ctrl-D); "
               "\"fence_vtr --help\" lists them\n"
            << Qt::flush;
    QByteArray input;
    if (!ReadStdin(&input)) {
        parsed.error = QStringLiteral(
                           "standard input holds more than %1 bytes; not a list of "
                           "parameters")
                           .arg(kMaxStdinBytes);
        return parsed;
    }
    QStringList warnings;
    parsed.options = ParseStdinLines(input, &warnings);
    for (const QString& warning : warnings)
        err << "fence_vtr: warning: " << warning << "\n";
    return parsed;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fence_vtr"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    const ParsedArguments parsed = ReadParameters(app.arguments().mid(1), err);
    if (!parsed.error.isEmpty())
        return Fail(err, parsed.error);
    if (parsed.help) {
        out << FenceUsage();
        return kFenceSuccess;
    }
    if (parsed.version) {
        out << "fence_vtr " << VTR_VERSION << "\n";
        return kFenceSuccess;
    }
    QString error;
    const FenceAction action = ActionOf(parsed.options, &error);
    if (!error.isEmpty())
        return Fail(err, error);
    if (action == FenceAction::Metadata) {
        out << FenceMetadataXml();
        return kFenceSuccess;
    }

    InstallationSettings settings;
    try {
        const auto given = parsed.options.find(QStringLiteral("settings"));
        settings = InitialiseInstallation(given == parsed.options.end() ? QString() : given->second,
                                          app.applicationDirPath());
    } catch (const VtrError& e) {
        return Fail(err, e.message());
    }
    const std::optional<FenceRequest> request = CheckRequest(parsed.options, settings, &error);
    if (!request)
        return Fail(err, error);
    if (action == FenceAction::ValidateAll)
        return kFenceSuccess;

    std::optional<QString> password = request->password;
    if (!password) {
        password = RunPasswordScript(request->passwordScript, &error);
        if (!password)
            return Fail(err, error);
    }
    const std::optional<DeviceEndpoint> endpoint =
        ResolveDevice(request->host, request->port, settings.exchangeTimeoutMs, &error);
    if (!endpoint)
        return Fail(err, error);
    DeviceSession session(*endpoint, {request->userName, *password});
    password.reset();
    const int code = RunFenceAction(*request, session, out, err);
    out.flush();
    return code;
}
