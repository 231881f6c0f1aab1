#pragma once

#include <QList>
#include <QString>
#include <optional>

class QWidget;

// Every file dialog of the program goes through here.
//
// Filters may be written as "Description (*.ext)|*.ext" pairs separated by "|", or in the
// toolkit's own ";;" form. Neither mode asks before overwriting, and Open accepts names of files
// that do not exist yet: callers check and ask themselves.
//
// Test hook: while it is active (enableTestHook(), setNextPath(), setNextCancel()), no dialog is
// shown; each request is recorded and answered from the queue (a path, or cancel). An empty queue
// answers cancel.
class FileDialog {
  public:
    enum class Mode { Open, Save };

    struct Options {
        QString title;
        QString filter;
        // Empty: the program-wide initial folder.
        QString folder;
        // The name shown in the name field when the dialog opens.
        QString fileName;
        // Appended, with a dot, to a chosen name that has no extension.
        QString defaultSuffix;
    };

    struct Request {
        Mode mode = Mode::Open;
        Options options;  // as shown: `folder` holds the folder actually used
    };

    // The chosen path, or an empty text when the user cancelled.
    static QString getOpenFileName(const Options& options, QWidget* parent = nullptr);
    static QString getSaveFileName(const Options& options, QWidget* parent = nullptr);

    static void setInitialFolder(const QString& folder);
    static QString initialFolder();
    // The path last chosen in any file dialog; empty before the first choice.
    static QString lastFileName();

    // "A (*.x)|*.x|B (*.y)|*.y" -> "A (*.x);;B (*.y)"; a text without "|" is returned as it is.
    static QString toolkitFilter(const QString& filter);

    // --- Test hook ---
    static void enableTestHook();
    // Leaves the hook, forgetting queued answers and the record.
    static void disableTestHook();
    static bool testHookActive();
    static void setNextPath(const QString& path);
    static void setNextCancel();
    static const QList<Request>& requests();
    static void clearRequests();
};
