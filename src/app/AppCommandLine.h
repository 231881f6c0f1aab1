#pragma once

#include <QString>
#include <QStringList>

// VtrTool's command line. It is read twice: first before the application object exists, for
// --help and --version, which must work without a display (creating the application needs one);
// then, with the arguments Qt's own options (-platform NAME, -style NAME, ...) were taken from,
// for the rest, where anything unknown is a mistake.
struct AppCommandLine {
    enum class Action { Run, Help, Version, Error };

    Action action = Action::Run;
    // The file given with --settings FILE; empty when none.
    QString settingsPath;
    // For Action::Error: what is wrong, as a sentence.
    QString error;

    // Only --help and --version, from all of the program's arguments (its name first); any other
    // argument may be one of Qt's and is left for parse().
    static AppCommandLine parseEarly(const QStringList& arguments);
    // Every argument, from those Qt left (its name first).
    static AppCommandLine parse(const QStringList& arguments);

    static QString helpText();
    static QString versionText();
};
