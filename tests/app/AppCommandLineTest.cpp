// VtrTool's command line: the two readings, and the real program's --help and --version where
// there is no display at all.
#include "app/AppCommandLine.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace {

using Action = AppCommandLine::Action;

QStringList Arguments(const char* text) {
    QStringList arguments{QStringLiteral("VtrTool")};
    const QString line = QString::fromLatin1(text);
    if (!line.isEmpty())
        arguments << line.split(QLatin1Char(' '));
    return arguments;
}

TEST(AppCommandLine, EarlyReadingFindsOnlyHelpAndVersionAmongQtsOptions) {
    const struct {
        const char* arguments;
        Action action;
    } cases[] = {
        {"", Action::Run},
        {"--help", Action::Help},
        {"-h", Action::Help},
        {"--version", Action::Version},
        {"-v", Action::Version},
        {"-V", Action::Version},
        {"-platform offscreen --help", Action::Help},
        {"--settings lab.ini --version", Action::Version},
        // Qt's options are not mistakes yet, and are words, not letters: -reverse holds no -v.
        {"-platform offscreen", Action::Run},
        {"-reverse", Action::Run},
        {"-style Fusion", Action::Run},
        // The value of --settings is a file name, whatever it looks like.
        {"--settings --help", Action::Run},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(AppCommandLine::parseEarly(Arguments(c.arguments)).action, c.action);
    }
}

TEST(AppCommandLine, FullReadingTakesTheSettingsFileAndRefusesTheRest) {
    const struct {
        const char* arguments;
        Action action;
        const char* settings;
        const char* error;
    } cases[] = {
        {"", Action::Run, "", ""},
        {"--settings lab.ini", Action::Run, "lab.ini", ""},
        {"--settings=lab.ini", Action::Run, "lab.ini", ""},
        {"-settings lab.ini", Action::Run, "lab.ini", ""},
        {"--help", Action::Help, "", ""},
        {"--version", Action::Version, "", ""},
        {"--setings lab.ini", Action::Error, "", "Unknown option 'setings'."},
        {"--settings", Action::Error, "", "Missing value after '--settings'."},
        {"lab.ini", Action::Error, "", "Unexpected argument 'lab.ini'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const AppCommandLine line = AppCommandLine::parse(Arguments(c.arguments));
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.settingsPath, QString::fromLatin1(c.settings));
        EXPECT_EQ(line.error, QString::fromLatin1(c.error));
    }
}

// The real program, as started over ssh or from a script: no display, no platform chosen.
// Making the application object first used to abort it (exit 134, "could not connect to
// display") before it printed anything.
TEST(AppCommandLine, HelpAndVersionNeedNoDisplay) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VTRTOOL_SETTINGS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    const struct {
        const char* argument;
        QByteArray expected;
    } cases[] = {
        {"--help", AppCommandLine::helpText().toLatin1()},
        {"-h", AppCommandLine::helpText().toLatin1()},
        {"--version", QByteArray("VtrTool " VTR_VERSION "\n")},
        {"-V", QByteArray("VtrTool " VTR_VERSION "\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VTR_BINARY_DIR "/src/app/VtrTool"),
                      {QString::fromLatin1(c.argument)});
        ASSERT_TRUE(process.waitForFinished(30000)) << qPrintable(process.errorString());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardError(), QByteArray());
        EXPECT_EQ(process.readAllStandardOutput(), c.expected);
    }
    EXPECT_TRUE(AppCommandLine::helpText().startsWith(QStringLiteral("Usage: VtrTool ")));
}

// A mistake is reported as one, with the exit code of bad usage, once Qt took its options.
TEST(AppCommandLine, UnknownOptionIsAUsageError) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VTR_BINARY_DIR "/src/app/VtrTool"),
                  {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                   QStringLiteral("--setings"), QStringLiteral("lab.ini")});
    ASSERT_TRUE(process.waitForFinished(30000)) << qPrintable(process.errorString());
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_EQ(process.readAllStandardError(),
              QByteArray("VtrTool: Unknown option 'setings'. See \"VtrTool --help\".\n"));
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray());
}

}  // namespace
