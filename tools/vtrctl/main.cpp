#include <QCoreApplication>
#include <QTextStream>

#include "Verb.h"
#include "core/VtrError.h"
#include "crypto/Startup.h"

namespace {

QString usage() {
    QString text;
    QTextStream s(&text);
    s << "Usage: vtrctl [--settings FILE] VERB [ARGS...]\n"
      << "Configures and controls Voltaro power bars from the command line.\n\nVerbs:\n";
    for (const auto& verb : VerbRegistry::all())
        s << "  " << verb->name().leftJustified(10) << " " << verb->summary() << "\n";
    s << "\n\"vtrctl VERB --help\" describes a verb. Exit codes: 0 success, 1 refused by a device\n"
      << "(diff: the files differ), 2 usage, 3 connection or time-out, 4 file error.\n";
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vtrctl"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    CliContext ctx{out, err, InstallationSettings::defaults()};

    QStringList args = app.arguments().mid(1);
    QString settingsPath;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--settings")) {
            if (i + 1 >= args.size())
                return Fail(ctx, kExitUsage, "--settings needs a file name");
            settingsPath = args.at(i + 1);
            args.remove(i, 2);
            break;
        }
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help") ||
        args.first() == QLatin1String("help")) {
        (args.isEmpty() ? err : out) << usage();
        return args.isEmpty() ? kExitUsage : kExitOk;
    }

    std::unique_ptr<Verb> verb = VerbRegistry::find(args.first());
    if (!verb) {
        err << "vtrctl: unknown verb \"" << args.first() << "\"\n\n" << usage();
        return kExitUsage;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(verb->summary());
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Shows this help.");
    parser.addOption(help);
    verb->declare(parser);
    QStringList verbArgs = args;
    verbArgs.first() = QStringLiteral("vtrctl");
    if (!parser.parse(verbArgs))
        return Fail(ctx, kExitUsage, parser.errorText());
    if (parser.isSet(help)) {
        out << "Usage: vtrctl [--settings FILE] " << verb->name() << " " << verb->synopsis() << "\n"
            << parser.helpText().section(QLatin1Char('\n'), 1);
        return kExitOk;
    }

    try {
        ctx.settings = InitialiseInstallation(settingsPath, app.applicationDirPath());
    } catch (const VtrError& e) {
        return Fail(ctx, kExitUsage, e.message());
    }
    try {
        const int code = verb->run(ctx, parser);
        out.flush();
        return code;
    } catch (const FileError& e) {
        return Fail(ctx, kExitFile, e.message());
    } catch (const VtrError& e) {
        return Fail(ctx, kExitFile, e.message());
    }
}
