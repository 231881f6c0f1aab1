/*
 * Runs one verb per call. main takes --settings out of the arguments, answers version and help
 * requests, finds the verb in the registry, lets it declare its options, parses, loads the
 * settings and then calls run. Errors found on the way go through Fail, which prints them and
 * hands back the exit code. The CliContext made in main carries the streams and settings along,
 * and a verb's result passes through FinishOutput, which can replace it.
 */
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DeviceVerbSupport.h"
#include "NameSuggestion.h"
#include "Terminal.h"
#include "Verb.h"
#include "core/EpollEventDispatcher.h"
#include "core/RuntimeFolder.h"
#include "core/VtrError.h"
#include "crypto/Startup.h"

namespace {

QString usage() {
    QString text;
    QTextStream s(&text);
    s << "Usage: vtrctl [--settings FILE] VERB [ARGS...]\n"
      << "Configures and controls Voltaro power bars from the command line.\n\nVerbs:\n";
    // Names are padded to ten characters so the summaries line up; a longer name is kept whole and
    // pushes its summary to the right.
    for (const auto& verb : VerbRegistry::all())
        s << "  " << verb->name().leftJustified(10) << " " << verb->summary() << "\n";
    s << "\n\"vtrctl help VERB\" or \"vtrctl VERB --help\" describes a verb; \"vtrctl --version\"\n"
      << "prints the version. Exit codes: 0 success, 1 refused by a device (diff: the files\n"
      << "differ), 2 usage, 3 connection or time-out, 4 file error, 130 ended by Ctrl-C; when\n"
      << "several hosts ran, the most severe of theirs (2 > 4 > 3 > 1).\n";
    return text;
}

QStringList verbNames() {
    QStringList names;
    for (const auto& verb : VerbRegistry::all())
        names << verb->name();
    return names;
}

// An unknown verb, with the nearest known one.
int unknownVerb(CliContext& ctx, const QString& given) {
    QString message = QStringLiteral("unknown verb \"%1\"").arg(given);
    const QString nearest = NameSuggestion::Nearest(given, verbNames());
    if (!nearest.isEmpty())
        message += QStringLiteral("; did you mean \"%1\"?").arg(nearest);
    else
        message += QLatin1Char('.');
    return Fail(ctx, kExitUsage, message + QStringLiteral(" See \"vtrctl --help\"."));
}

// The verb's parser with its options and the one every verb has.
void declareVerb(const Verb& verb, QCommandLineParser& parser, const QCommandLineOption& help) {
    parser.setApplicationDescription(verb.summary());
    // Reads "-help" as --help; by default the parser would take it as the short options h, e, l
    // and p.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(help);
    verb.declare(parser);
}

QString verbHelp(const Verb& verb, const QCommandLineParser& parser) {
    // The parser writes its own usage line first, which knows nothing of verbs. section() with
    // start 1 drops that line and keeps the rest, so the line built here takes its place.
    return QStringLiteral("Usage: vtrctl [--settings FILE] %1 %2\n")
               .arg(verb.name(), verb.synopsis()) +
           parser.helpText().section(QLatin1Char('\n'), 1);
}

// A parse error, with the nearest option when an option was mistyped.
int parseProblem(CliContext& ctx, const Verb& verb, const QCommandLineParser& parser) {
    QString message = parser.errorText();
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        // The help text is the one place that lists every option the verb declared.
        QStringList options;
        // The capture leaves out the dashes, as the parser's list of unknown names does, so the
        // two can be compared directly.
        const QRegularExpression optionName(QStringLiteral("--([a-z][a-z-]*)"));
        for (auto it = optionName.globalMatch(parser.helpText()); it.hasNext();)
            options << it.next().captured(1);
        // An option can be mentioned in a description as well as in its own entry, so the same
        // name may be found twice.
        options.removeDuplicates();
        const QString nearest = NameSuggestion::Nearest(unknown.first(), options);
        // The parser reports the name without its dashes, so they are put back by length: "x" is
        // shown as "-x" and "setings" as "--setings".
        message = QStringLiteral("unknown option \"%1%2\"")
                      .arg(unknown.first().size() > 1 ? QStringLiteral("--") : QStringLiteral("-"),
                           unknown.first());
        if (!nearest.isEmpty())
            message += QStringLiteral("; did you mean \"--%1\"?").arg(nearest);
        else
            message += QLatin1Char('.');
    }
    return Fail(ctx, kExitUsage,
                message + QStringLiteral(" See \"vtrctl %1 --help\".").arg(verb.name()));
}

// Output that could not be written (a full disk, a closed pipe) is a file error, not a success.
int FinishOutput(CliContext& ctx, int code) {
    // There are two buffers to empty, in this order: the text stream's into stdout, then stdout's
    // into the descriptor. The other way round, the stream's last text would still sit in stdout's
    // buffer when the result is checked.
    ctx.out.flush();
    // Cleared so that a value left by some earlier call isn't reported as the reason for this
    // write error.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    // ferror also catches a write that failed earlier, while the verb was still printing, even if
    // the last flush succeeds.
    if (flushed && ctx.out.status() == QTextStream::Ok && !std::ferror(stdout))
        return code;
    QString reason = QStringLiteral("write error");
    if (ctx.out.status() != QTextStream::Ok && ctx.out.device())
        reason = ctx.out.device()->errorString();
    else if (flushError != 0)
        reason = QString::fromLocal8Bit(std::strerror(flushError));
    Fail(ctx, kExitFile, QStringLiteral("cannot write to standard output: ") + reason);
    // The more severe code wins, by the order given in the usage text: a time-out (3) becomes 4
    // when the output is lost, while a usage error (2) stays 2.
    return DeviceVerbs::ExitSeverity(code) > DeviceVerbs::ExitSeverity(kExitFile) ? code
                                                                                  : kExitFile;
}

}  // namespace

int main(int argc, char* argv[]) {
    PrepareRuntimeFolder();
    // Thousands of hosts at once are thousands of sockets and timers in one event loop.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    // The dispatcher has to be set before this object exists; the application otherwise creates
    // its own.
    QCoreApplication app(argc, argv);
    Terminal::InstallInterruptHandler();
    QCoreApplication::setApplicationName(QStringLiteral("vtrctl"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Holds the default settings for now, because Fail needs a context for errors that come before
    // the settings are read.
    CliContext ctx{out, err, InstallationSettings::defaults()};

    QStringList args = app.arguments().mid(1);
    QString settingsPath;
    // Taken out by hand before the verb's parser runs, so the option may stand before or after the
    // verb and no verb has to declare it. "show --settings a.ini FILE" leaves "show FILE". The
    // loop ends at the first match, so removing two elements can't upset the index.
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--settings")) {
            if (i + 1 >= args.size())
                return Fail(ctx, kExitUsage, "--settings needs a file name");
            settingsPath = args.at(i + 1);
            args.remove(i, 2);
            break;
        }
    }
    const QCommandLineOption help({"h", "help"}, "Shows this help.");
    if (!args.isEmpty() &&
        (args.first() == QLatin1String("--version") || args.first() == QLatin1String("-V"))) {
        out << "vtrctl " << VTR_VERSION << "\n";
        return kExitOk;
    }
    // A bare "help" has no second argument and falls through to the general usage below.
    if (args.size() >= 2 && args.first() == QLatin1String("help")) {
        const std::unique_ptr<Verb> described = VerbRegistry::find(args.at(1));
        if (!described)
            return unknownVerb(ctx, args.at(1));
        QCommandLineParser parser;
        declareVerb(*described, parser, help);
        out << verbHelp(*described, parser);
        return kExitOk;
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help") ||
        args.first() == QLatin1String("-h") || args.first() == QLatin1String("help")) {
        (args.isEmpty() ? err : out) << usage();
        return args.isEmpty() ? kExitUsage : kExitOk;
    }

    std::unique_ptr<Verb> verb = VerbRegistry::find(args.first());
    if (!verb)
        return unknownVerb(ctx, args.first());

    QCommandLineParser parser;
    declareVerb(*verb, parser, help);
    QStringList verbArgs = args;
    // parse() skips the first element as the program's name. The verb stands there now, so it is
    // overwritten instead of being read as a positional argument.
    verbArgs.first() = QStringLiteral("vtrctl");
    if (!parser.parse(verbArgs))
        return parseProblem(ctx, *verb, parser);
    // Checked before the settings are loaded, so a verb's help can be read even when the settings
    // file is broken.
    if (parser.isSet(help)) {
        out << verbHelp(*verb, parser);
        return kExitOk;
    }

    try {
        ctx.settings = InitialiseInstallation(settingsPath);
    } catch (const VtrError& e) {
        return Fail(ctx, kExitUsage, e.message());
    }
    int code = kExitOk;
    try {
        code = verb->run(ctx, parser);
    } catch (const VtrError& e) {
        // No early return here: what the verb printed before it threw still has to be flushed and
        // checked below.
        code = Fail(ctx, kExitFile, e.message());
    }
    return FinishOutput(ctx, code);
}
