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
};

// Reads the command line (without the program name): "-o off", "-ooff", "--action off",
// "--action=off", switches such as "-v". Messages name options only, never their values, so a
// mistyped password option does not show the password.
ParsedArguments ParseCommandLine(const QStringList& args);

// Reads key=value lines: blanks around a line and its key are dropped, '#' starts a comment,
// aliases map to their parameter, a switch may stand alone. Unknown keys and lines without '='
// are ignored with a warning in *warnings (naming the line and key, never a value).
RawOptions ParseStdinLines(const QByteArray& input, QStringList* warnings);

// The "--help" text.
QString FenceUsage();

// A switch's value: 1/true/yes/on or 0/false/no/off, any case; nullopt for anything else.
std::optional<bool> ParseSwitch(const QString& value);
