/*
 * Reads the arguments into an AppCommandLine, in two passes that share one set of options. The
 * early pass looks only for help and version and treats everything else as a normal run. The full
 * pass turns the first mistake it finds into an Error with a sentence for the user, and otherwise
 * hands back the settings path. Nothing here prints or exits; the caller acts on the action it
 * gets.
 */
#include "app/AppCommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

const QString kSettings = QStringLiteral("settings");
const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");

// The one parser of both readings. A single dash starts a long option, as in Qt's own options:
// read as letters, "-reverse" would hold -v.
void addOptions(QCommandLineParser& parser) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The value name FILE is what makes this option take a value; without it, it would be a plain
    // switch. The descriptions stay empty because helpText() is written by hand, so a new option
    // has to be added there too.
    parser.addOption(QCommandLineOption(kSettings, QString(), QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), kHelp}));
    parser.addOption(
        QCommandLineOption(QStringList{QStringLiteral("v"), QStringLiteral("V"), kVersion}));
}

AppCommandLine withAction(AppCommandLine::Action action) {
    AppCommandLine line;
    line.action = action;
    return line;
}

}  // namespace

// Never gives Error. For "-platform offscreen" the parser sees an unknown option and a stray
// argument, and both are passed over.
AppCommandLine AppCommandLine::parseEarly(const QStringList& arguments) {
    QCommandLineParser parser;
    addOptions(parser);
    // Qt's options are unknown here and make the parse fail; the two that matter are still read.
    parser.parse(arguments);
    // Help wins when both help and version are given, here and in parse().
    if (parser.isSet(kHelp))
        return withAction(Action::Help);
    if (parser.isSet(kVersion))
        return withAction(Action::Version);
    return withAction(Action::Run);
}

AppCommandLine AppCommandLine::parse(const QStringList& arguments) {
    QCommandLineParser parser;
    addOptions(parser);
    // Unlike process(), QCommandLineParser::parse() reports a mistake by returning false and does
    // not end the program, so the caller chooses the output and exit code.
    if (!parser.parse(arguments)) {
        AppCommandLine line = withAction(Action::Error);
        line.error = parser.errorText();
        return line;
    }
    if (parser.isSet(kHelp))
        return withAction(Action::Help);
    if (parser.isSet(kVersion))
        return withAction(Action::Version);
    // The program takes no positional arguments. "VtrTool foo bar" gives "Unexpected argument
    // 'foo'.", naming only the first.
    if (!parser.positionalArguments().isEmpty()) {
        AppCommandLine line = withAction(Action::Error);
        line.error = QStringLiteral("Unexpected argument '%1'.")
                         .arg(parser.positionalArguments().constFirst());
        return line;
    }
    AppCommandLine line = withAction(Action::Run);
    // Empty when the option is absent; when it is repeated, the last value counts.
    line.settingsPath = parser.value(kSettings);
    return line;
}

QString AppCommandLine::helpText() {
    return QStringLiteral(
        "Usage: VtrTool [--settings FILE] [QT-OPTION...]\n"
        "Finds, switches and configures Voltaro network power bars.\n"
        "\n"
        "The window finds power bars on the network, logs into them, switches and cycles\n"
        "their outlets, reboots them, and downloads, edits and uploads their whole\n"
        "configuration. It opens where it was when it last closed. The command line vtrctl\n"
        "does the same tasks without the window.\n"
        "\n"
        "Options:\n"
        "  --settings FILE     installation settings read over the usual files\n"
        "  -h, --help          show this text\n"
        "  -V, --version       show the version\n"
        "  -platform NAME      Qt's window system: xcb, wayland, offscreen, ...\n"
        "  -style NAME         Qt's widget style, e.g. Fusion\n"
        "\n"
        "Files:\n"
        "  /etc/vtrtool/vtrtool.ini, then $XDG_CONFIG_HOME/vtrtool/vtrtool.ini, then the file\n"
        "  named by VTRTOOL_SETTINGS, then --settings FILE: the installation settings, each\n"
        "  overriding the ones before key by key (vtrctl config shows the result).\n"
        "  $XDG_DATA_HOME/vtrtool/VtrList.vtrData (~/.local/share when XDG_DATA_HOME is\n"
        "  unset), or the settings' deviceListPath: the device list, shared with vtrctl.\n"
        "  $XDG_STATE_HOME/vtrtool/window.ini: where the window was.\n"
        "\n"
        "Exit codes: 0 the window was closed, 1 the installation settings or the start-up\n"
        "checks failed, 2 bad usage.\n");
}

QString AppCommandLine::versionText() {
    // VTR_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
    // The newline is part of the text because main() prints it with fputs(), which adds none.
    return QStringLiteral("VtrTool " VTR_VERSION "\n");
}
