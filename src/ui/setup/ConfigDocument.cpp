#include "ui/setup/ConfigDocument.h"

ConfigDocument::ConfigDocument(QObject* parent) : QObject(parent) {}

void ConfigDocument::setFileName(const QString& name) {
    fileName_ = name;
    emit fileNameChanged(name);
}

void ConfigDocument::startBaseline(const QString& fileName) {
    tracker_.clearUploadSelection();
    tracker_.ClearPageMarks();
    reference_ = working_;
    // Both copies now hold the same baud rate: an upload of the Device section alone does not
    // need a reboot until the rate is changed again.
    baudRateChanged_ = false;
    setFileName(fileName);
}

void ConfigDocument::saved(const QString& fileName) {
    tracker_.ClearPageMarks();
    reference_ = working_;
    setFileName(fileName);
}

void ConfigDocument::sectionsUploaded(const QList<int>& sections) {
    for (int section : sections) {
        reference_.copySectionFrom(working_, section);
        tracker_.RefreshPageMark(Section(section).page);
    }
    baudRateChanged_ = working_.device().baudRate() != reference_.device().baudRate();
}
