// The File menu: open, save, save as and new configurations.
#include <QFileInfo>

#include "config/ConfigFile.h"
#include "config/ModelCatalogue.h"
#include "core/Settings.h"
#include "ui/TForm1.h"
#include "ui/TtheConvertForm.h"
#include "ui/TuploadDLG.h"
#include "widgets/ErrorReport.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"

namespace {

constexpr const char* kFilter = "Voltaro Configuration Files (*.vtrcfg)|*.vtrcfg";
constexpr const char* kOverwriteQuestion = "File already exists. Overwrite ?";

FileDialog::Options dialogOptions(const QString& title, const QString& fileName = QString()) {
    FileDialog::Options options;
    options.title = title;
    options.filter = QLatin1String(kFilter);
    options.fileName = fileName;
    options.defaultSuffix = QLatin1String(ConfigFileFormat::kExtension);
    return options;
}

// True when `path` may be written: no file of that name exists yet, or the user agreed to
// replace it. A folder is left to the save, which refuses it with its own message.
bool mayReplace(const QString& path, QWidget* parent) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return true;
    return MessageBox::show(MessageBox::Kind::Warning, QLatin1String(kOverwriteQuestion),
                            MessageBox::Yes | MessageBox::No, MessageBox::Beep::No,
                            parent) == MessageBox::Yes;
}

// The name a saved file is known by from now on. A name proposed after a download has no folder
// and means the working folder; fixing it here keeps later saves in the same file.
QString savedName(const QString& path) {
    const QFileInfo info(path);
    return info.isRelative() ? info.absoluteFilePath() : path;
}

}  // namespace

void TForm1::Open1Click() {
    if (!mayDropEdits())
        return;
    FileDialog::Options options = dialogOptions(QStringLiteral("Open"));
    // A file is opened by its exact name, also one without the extension.
    options.defaultSuffix.clear();
    const QString path = FileDialog::getOpenFileName(options, this);
    if (path.isEmpty())
        return;
    const ConfigFileContent content = ReadConfigFile(path);
    if (content.layout() != FileLayout::Current &&
        !(dialogs_.convert && dialogs_.convert->askToConvert()))
        return;
    // Throws for a plaintext too short for its layout, before anything has changed.
    document_->working() = ToCurrentLayout(content, document_->working());
    startConfiguration(path);
    if (dialogs_.upload)
        dialogs_.upload->ClearUploadFields();
}

void TForm1::SaveClick() {
    saveConfiguration();
}

bool TForm1::saveConfiguration() {
    QString path = document_->fileName();
    if (path.isEmpty()) {
        path = FileDialog::getSaveFileName(
            dialogOptions(QStringLiteral("SaveAs"), FileDialog::lastFileName()), this);
        // The name was just typed or picked: an existing file is replaced only on Yes, as in
        // Save As, rather than lost without a word.
        if (path.isEmpty() || !mayReplace(path, this))
            return false;
    } else if (QFileInfo(path).isRelative() && !mayReplace(path, this)) {
        // A name proposed after a download, never chosen by the user: the same question.
        return false;
    }
    SaveConfigFile(path, document_->working());
    configurationSaved(savedName(path));
    return true;
}

bool TForm1::mayDropEdits() {
    if (!document_->hasUnsavedEdits())
        return true;
    switch (MessageBox::askToSave(QLatin1String(kUnsavedQuestion), this)) {
        case MessageBox::Save:
            try {
                return saveConfiguration();
            } catch (...) {
                // Not saved: the edits stay, and the report says why.
                ErrorReport::reportCurrent();
                return false;
            }
        case MessageBox::Discard:
            return true;
        default:
            return false;
    }
}

void TForm1::SaveAsClick() {
    const QString path = FileDialog::getSaveFileName(
        dialogOptions(QStringLiteral("Save ") + document_->fileName() + QStringLiteral(" as...")),
        this);
    if (path.isEmpty() || !mayReplace(path, this))
        return;
    SaveConfigFile(path, document_->working());
    configurationSaved(savedName(path));
}

void TForm1::NewDeviceClick(int modelTag) {
    if (!mayDropEdits())
        return;
    const ModelInfo& model = ModelByTag(modelTag);
    MakeNewConfiguration(document_->working(), model, InstallationSettings::current());
    startConfiguration(QString());
    if (dialogs_.upload)
        dialogs_.upload->ClearUploadFields();
}
