#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// How long a password script may take.
constexpr int kPasswordScriptTimeoutMs = 30000;
// The longest first line taken from a password script; what it prints after that line is read
// and dropped.
constexpr int kMaxPasswordScriptLineBytes = 4096;

// The words of a command line as a POSIX shell splits them: blanks separate words, '...' keeps
// its text as it is, "..." keeps it too except that a backslash escapes " \ $ and `, and a
// backslash outside quotes keeps the next character. Nothing is expanded. Returns nullopt for an
// unclosed quote or a trailing backslash.
std::optional<QStringList> SplitCommandLine(const QString& commandLine);

// The words of a password script's command line, the program first. Returns nullopt with *error
// set for a line SplitCommandLine refuses or one without words.
std::optional<QStringList> PasswordScriptWords(const QString& commandLine, QString* error);

// Runs the password script: the command line split by PasswordScriptWords and run without a shell,
// with no input; its error output goes to ours. Returns the first line of its output, or nullopt
// with *error set when it cannot be started, fails, takes too long, prints nothing or a first line
// longer than kMaxPasswordScriptLineBytes. At most that much of its output is kept, however much
// it prints. The password never appears in *error.
std::optional<QString> RunPasswordScript(const QString& commandLine, QString* error,
                                         int timeoutMs = kPasswordScriptTimeoutMs);
