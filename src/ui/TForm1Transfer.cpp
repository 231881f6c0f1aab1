// Download and upload of a device's configuration from the main window.
#include <QPointer>

#include "config/ConfigFile.h"
#include "core/VtrError.h"
#include "ui/ConnectView.h"
#include "ui/DeviceListPanel.h"
#include "ui/TForm1.h"
#include "ui/TdownloadDLG.h"
#include "ui/TuploadDLG.h"

void TForm1::Upload1Click() {
    TuploadDLG* dialog = dialogs_.upload;
    if (!dialog)
        return;
    // Handed over before each showing: the dialog knows nothing of this window's controls.
    TuploadDLG::MainWindowLink link;
    link.runner = runner_;
    link.image = &working_;
    link.checkAddress = [this](const QString& address) { return checkDeviceAddress(address); };
    link.baudRateChanged = [this] { return baudRateChanged_; };
    link.rebootNeeded = [this](bool toStore) { rebootMarkedByUpload(toStore); };
    dialog->setMainWindowLink(link);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TForm1::Download1Click() {
    TdownloadDLG* dialog = dialogs_.download;
    if (!dialog || dialog->isVisible())
        return;
    TdownloadDLG::MainWindowLink link;
    link.runner = runner_;
    link.image = &working_;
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
    startConfiguration(ProposedFileName(working_));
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
