#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "config/ConfigImage.h"
#include "ui/setup/ChangeTracker.h"

// The configuration the window edits: the working copy the pages change, the reference copy it
// is compared with (what the file or the device last held), the current file's name, the page
// marks with the upload selection, and whether the baud rate was changed. It holds no widgets;
// the window shows what it says and asks it for every new baseline.
class ConfigDocument : public QObject {
    Q_OBJECT

  public:
    explicit ConfigDocument(QObject* parent = nullptr);

    ConfigImage& working() { return working_; }
    const ConfigImage& working() const { return working_; }
    ConfigImage& reference() { return reference_; }
    const ConfigImage& reference() const { return reference_; }
    ChangeTracker& tracker() { return tracker_; }
    const ChangeTracker& tracker() const { return tracker_; }

    QString fileName() const { return fileName_; }
    void setFileName(const QString& name);

    // The working copy's baud rate differs from the reference copy's. The Device page keeps the
    // flag up to date through baudRateFlag(); an upload reads it.
    bool baudRateChanged() const { return baudRateChanged_; }
    bool& baudRateFlag() { return baudRateChanged_; }

    // Some page holds edits that no save, upload or new baseline has taken yet.
    bool hasUnsavedEdits() const { return tracker_.anyMarked(); }

    // The baseline after a download, an open or a new configuration (the working copy holds it
    // already): the reference copy becomes the working copy, every mark and upload box is
    // cleared, and the file name is set.
    void startBaseline(const QString& fileName);
    // The baseline after a save: reference := working, marks cleared; the upload selection
    // stays as it is.
    void saved(const QString& fileName);
    // The device took these sections of the working copy: they are the reference now, so their
    // marks go, and the baud-rate flag compares the two copies again.
    void sectionsUploaded(const QList<int>& sections);

  signals:
    void fileNameChanged(const QString& name);

  private:
    ConfigImage working_;
    ConfigImage reference_;
    QString fileName_;
    bool baudRateChanged_ = false;
    ChangeTracker tracker_{working_, reference_};
};
