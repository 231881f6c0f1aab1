/*
 * Holds the options and file handling that the file verbs share. OutputPath() settles where a verb
 * may write before it does its work, and Load() reads a configuration with errors that name the
 * file.
 */
#include "FileVerbSupport.h"

#include <QDir>
#include <QFileInfo>

#include "core/VtrError.h"

namespace FileVerbs {

// Each call builds a new, equal option. The parser finds options by name, so one call can declare
// it and another can query it.
QCommandLineOption outputOption() {
    return QCommandLineOption({"o", "output"}, "The file to write.", "FILE");
}

QCommandLineOption forceOption() {
    return QCommandLineOption("force", "Replaces the output file when it exists.");
}

QCommandLineOption jsonOption() {
    return QCommandLineOption("json", "Prints one JSON object.");
}

QCommandLineOption showSecretsOption() {
    return QCommandLineOption("show-secrets",
                              "Shows the user and e-mail passwords instead of masking them.");
}

LoadedConfiguration Load(const QString& path) {
    try {
        return LoadConfigFile(path);
    } catch (const FileError& e) {
        // The short-file message is the same in every program; here it says which file.
        if (e.message() == QLatin1String(FileLayouts::kReadBeyondEnd))
            throw FileError(
                QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), e.message()));
        // Other file errors pass on unchanged, with their type and message kept.
        throw;
    }
}

// The parser must have both -o and --force declared.
QString OutputPath(CliContext& ctx, const QCommandLineParser& parser, int* code) {
    const QString path = parser.value(outputOption());
    // Covers a missing option and an empty value alike.
    if (path.isEmpty()) {
        *code = Fail(ctx, kExitUsage, QStringLiteral("an output file is needed: -o FILE"));
        return {};
    }
    if (QFileInfo::exists(path) && !parser.isSet(forceOption())) {
        *code = Fail(ctx, kExitFile,
                     QStringLiteral("%1 exists; add --force to replace it")
                         .arg(QDir::toNativeSeparators(path)));
        return {};
    }
    *code = kExitOk;
    return path;
}

}  // namespace FileVerbs
