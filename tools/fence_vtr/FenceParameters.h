#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

// The fence agent's parameters, written once: the command line, the key=value lines on standard
// input, the help text and the metadata are all made from this table.
struct FenceParameter {
    const char* name;          // the key on standard input and the name in the metadata
    char shortOption;          // 0: none
    const char* longOption;    // without the dashes
    const char* valueName;     // nullptr: a switch without a value
    const char* contentType;   // "string", "integer", "second" or "boolean"
    const char* defaultValue;  // nullptr: none
    bool required;             // for the metadata: the cluster manager must set it
    const char* alias;         // an older key meaning the same, or nullptr
    const char* description;

    bool takesValue() const { return valueName != nullptr; }
};

const std::vector<FenceParameter>& FenceParameterTable();
const FenceParameter* FindParameterByKey(const QString& key);

// The parameters as given, each under its table name; the last of repeated ones wins.
using RawOptions = std::map<QString, QString>;

struct ParsedArguments {
    RawOptions options;
    bool help = false;
    bool version = false;
    // Not empty: the arguments could not be read and nothing should run.
    QString error;
    // Lines of standard input that were ignored, each naming the line and key, never a value.
    QStringList warnings;
};

// Reads the command line (without the program name): "-o off", "-ooff", "--action off",
// "--action=off", switches such as "-v". Messages name options only, never their values, so a
// mistyped password option does not show the password.
ParsedArguments ParseCommandLine(const QStringList& args);

// Reads key=value lines: blanks around a line and its key are dropped, '#' starts a comment,
// aliases map to their parameter, a switch may stand alone, a value in double quotes loses them.
// Unknown keys and lines without '=' are ignored with a warning; the keys a cluster manager
// sends with every request (nodename, nodeid) are ignored silently. A NUL byte anywhere is an
// error: the value it cuts would mean something else to a reader that stops there.
ParsedArguments ParseStdinLines(const QByteArray& input);

// The "--help" text.
QString FenceUsage();

// A value as messages show it: control characters replaced, cut after 40 characters, so that a
// huge value does not flood the log.
QString ShownValue(const QString& value);

// A switch's value: 1/true/yes/on or 0/false/no/off, any case; nullopt for anything else.
std::optional<bool> ParseSwitch(const QString& value);
