#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include "Verb.h"
#include "config/ConfigFile.h"

// What the verbs that read and write configuration files share.
namespace FileVerbs {

QCommandLineOption outputOption();
QCommandLineOption forceOption();
QCommandLineOption jsonOption();
QCommandLineOption showSecretsOption();

// Reads any layout and converts it in memory, starting from an all-zero image as the program
// does at start-up. Throws FileError with a message that names the file.
LoadedConfiguration Load(const QString& path);

// The -o file, or empty after printing a usage message (returned in *code). Refuses a file that
// exists unless --force is set.
QString OutputPath(CliContext& ctx, const QCommandLineParser& parser, int* code);

}  // namespace FileVerbs
