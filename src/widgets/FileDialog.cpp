/*
 * Asks for a file path, either with a Qt dialog or, while the test hook is active, from a queue of
 * prepared answers. Both public calls pass through run, which remembers each path that was chosen.
 * Folder, last path and the hook's queue and record share one program-wide state; leaving the hook
 * clears only the hook's part, so the folder and the last path survive.
 */
#include "widgets/FileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QQueue>
#include <QStringList>

namespace {

struct State {
    QString initialFolder;
    QString lastFileName;
    bool hookActive = false;
    // An entry without a value stands for cancel.
    QQueue<std::optional<QString>> answers;
    QList<FileDialog::Request> requests;
};

State& state() {
    static State instance;
    return instance;
}

QString withDefaultSuffix(const QString& path, const QString& suffix) {
    // With the suffix "cfg", "backup" becomes "backup.cfg" and "backup.old" stays. Whatever
    // follows the last dot counts as an extension, so "unit.1" stays too.
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

QString ask(FileDialog::Mode mode, FileDialog::Options options, QWidget* parent) {
    State& s = state();
    // The options are a copy, so the folder filled in here reaches the recorded request but not
    // the caller's own options.
    if (options.folder.isEmpty())
        options.folder = s.initialFolder;
    if (s.hookActive) {
        s.requests.append(FileDialog::Request{mode, options});
        const std::optional<QString> answer =
            s.answers.isEmpty() ? std::nullopt : s.answers.dequeue();
        // No QFileDialog is there to add the suffix, so it is added here. Cancel and an empty
        // queue both come back as an empty text.
        return answer ? withDefaultSuffix(*answer, options.defaultSuffix) : QString();
    }

    QFileDialog dialog(parent ? parent : QApplication::activeWindow(), options.title,
                       options.folder, FileDialog::toolkitFilter(options.filter));
    dialog.setAcceptMode(mode == FileDialog::Mode::Open ? QFileDialog::AcceptOpen
                                                        : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setDefaultSuffix(options.defaultSuffix);
    if (!options.fileName.isEmpty())
        dialog.selectFile(options.fileName);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

QString run(FileDialog::Mode mode, const FileDialog::Options& options, QWidget* parent) {
    const QString chosen = ask(mode, options, parent);
    // A cancel keeps the path remembered before.
    if (!chosen.isEmpty())
        state().lastFileName = chosen;
    return chosen;
}

}  // namespace

QString FileDialog::getOpenFileName(const Options& options, QWidget* parent) {
    return run(Mode::Open, options, parent);
}

QString FileDialog::getSaveFileName(const Options& options, QWidget* parent) {
    return run(Mode::Save, options, parent);
}

void FileDialog::setInitialFolder(const QString& folder) {
    state().initialFolder = folder;
}

QString FileDialog::initialFolder() {
    return state().initialFolder;
}

QString FileDialog::lastFileName() {
    return state().lastFileName;
}

QString FileDialog::toolkitFilter(const QString& filter) {
    if (!filter.contains(QLatin1Char('|')))
        return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Descriptions sit at even positions, their patterns right after. "Text|*.txt;*.log" splits
    // into two parts, the semicolon becomes a space, and the entry reads "Text (*.txt *.log)". A
    // last description without patterns is taken alone.
    for (int i = 0; i < parts.size(); i += 2) {
        const QString description = parts.at(i).trimmed();
        const QString patterns =
            i + 1 < parts.size() ? parts.at(i + 1).trimmed().replace(QLatin1Char(';'), ' ') : "";
        // Qt reads the patterns from the parentheses, so a description that has some is kept as it
        // is; adding more would show the patterns twice.
        if (patterns.isEmpty() || description.contains(QLatin1Char('(')))
            entries.append(description);
        else
            entries.append(description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return entries.join(QStringLiteral(";;"));
}

void FileDialog::enableTestHook() {
    state().hookActive = true;
}

void FileDialog::disableTestHook() {
    State& s = state();
    s.hookActive = false;
    s.answers.clear();
    s.requests.clear();
}

bool FileDialog::testHookActive() {
    return state().hookActive;
}

void FileDialog::setNextPath(const QString& path) {
    // Queuing an answer also switches the hook on; answers are handed out in the order they were
    // queued.
    enableTestHook();
    state().answers.enqueue(path);
}

void FileDialog::setNextCancel() {
    enableTestHook();
    state().answers.enqueue(std::nullopt);
}

// Refers to the live record: later requests extend it and clearing empties it, so copy it to keep
// a snapshot.
const QList<FileDialog::Request>& FileDialog::requests() {
    return state().requests;
}

void FileDialog::clearRequests() {
    state().requests.clear();
}
