// Download and upload of a device's configuration from the main window.
#include <QPointer>

#include "config/ConfigFile.h"
#include "config/RecordLists.h"
#include "core/VtrError.h"
#include "ui/ConnectView.h"
#include "ui/DeviceListPanel.h"
#include "ui/TForm1.h"
#include "ui/TdownloadDLG.h"
#include "ui/TuploadDLG.h"
#include "widgets/MessageBox.h"

void TForm1::Upload1Click() {
    TuploadDLG* dialog = dialogs_.upload;
    if (!dialog)
        return;
    // Handed over before each showing: the dialog knows nothing of this window's controls.
    TuploadDLG::MainWindowLink link;
    link.runner = runner_;
    link.image = &document_->working();
    link.checkAddress = [this](const QString& address) { return checkDeviceAddress(address); };
    link.baudRateChanged = [this] { return document_->baudRateChanged(); };
    link.rebootNeeded = [this](bool toStore) { rebootMarkedByUpload(toStore); };
    link.uploaded = [this](const QList<int>& sections) { sectionsUploaded(sections); };
    dialog->setMainWindowLink(link);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TForm1::Download1Click() {
    TdownloadDLG* dialog = dialogs_.download;
    if (!dialog || dialog->isVisible() || !mayDropEdits())
        return;
    TdownloadDLG::MainWindowLink link;
    link.runner = runner_;
    link.image = &document_->working();
    link.checkAddress = [this](const QString& address) { return checkDeviceAddress(address); };
    dialog->setMainWindowLink(link);

    dialog->setCredentials(connectView_->userName(), connectView_->password());
    // An address the entry cannot show is left out; "&Download" then asks for a valid one.
    try {
        dialog->setDeviceAddress(deviceAddress());
    } catch (const VtrError&) {
        dialog->setDeviceAddress(QString());
    }

    const QPointer<TForm1> self(this);
    const int result = dialog->exec();
    if (!self || result != QDialog::Accepted)
        return;
    startConfiguration(ProposedFileName(document_->working()));
}

void TForm1::sectionsUploaded(const QList<int>& sections) {
    document_->sectionsUploaded(sections);
    if (sections.contains(kUsersSection))
        offerNewLoginPassword();
}

void TForm1::offerNewLoginPassword() {
    // The login the window works with would be refused from now on: "Invalid User Name or
    // Password" at the next selection of the device.
    const Protocol::Credentials login = mainCredentials();
    if (login.userName.isEmpty())
        return;
    const ConfigImage& working = document_->working();
    for (int s : RecordLists::ListedSlots(working, kUsersSection)) {
        const auto user = working.user(s);
        if (user.name() != login.userName)
            continue;
        const QString password = user.password();
        if (password.isEmpty() || password == login.password)
            return;
        if (!MessageBox::confirm(QLatin1String(kNewPasswordQuestion).arg(login.userName),
                                 MessageBox::Beep::No, this))
            return;
        connectView_->setCredentials(connectView_->userName(), password);
        if (dialogs_.upload)
            dialogs_.upload->passwordChanged(login.userName, password);
        DeviceRecord* record = selectedRecord();
        if (record && record->userName() == login.userName && !record->password().isEmpty()) {
            DeviceRecord changed = *record;
            changed.setPassword(password);
            store_.WriteDevice(changed.index(), changed);
            *record = changed;
        }
        return;
    }
}

// The record is written to the store (and its list item repainted) when `writtenToStore`;
// the Device section's mark stays in memory.
void TForm1::rebootMarkedByUpload(bool writtenToStore) {
    // Reboot is offered even when the record cannot be written.
    connectView_->setRebootEnabled(true);
    DeviceRecord* record = selectedRecord();
    if (!record)
        return;
    record->setRebootPending(true);
    if (!writtenToStore)
        return;
    deviceList_->showMarks(*record);
    store_.WriteDevice(record->index(), *record);
}
