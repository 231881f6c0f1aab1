// The device list: selection, add, edit, delete and clear.
#include "ui/ConnectView.h"
#include "ui/ControlView.h"
#include "ui/DeviceListPanel.h"
#include "ui/TEditDLG.h"
#include "ui/TForm1.h"
#include "ui/TaddDLG.h"
#include "ui/TdownloadDLG.h"
#include "ui/TuploadDLG.h"
#include "widgets/MessageBox.h"

// The list rows and devices_ are rebuilt together because selectedRecord() uses the selected slot
// as an index into devices_. With the store not open both end up empty. Any DeviceRecord pointer
// taken before this call is invalid after it.
void TForm1::ReloadDeviceList() {
    deviceList_->clear();
    devices_.clear();
    if (store_.isOpen())
        devices_ = store_.LoadDeviceStore();
    deviceList_->fill(devices_);
}

// Gives a pointer into devices_, good only until the next reload or clear. No selection gives
// null, and so does a slot past the end: with three records, slot 3 fails the range check.
DeviceRecord* TForm1::selectedRecord() {
    const int slot = deviceList_->selectedSlot();
    if (slot < 0 || slot >= static_cast<int>(devices_.size()))
        return nullptr;
    return &devices_[static_cast<size_t>(slot)];
}

QString TForm1::deviceAddress() const {
    return addressFromAddDialog_ && dialogs_.add ? dialogs_.add->address()
                                                 : connectView_->address();
}

// The connect view gets the text in either mode and the Add dialog only while it is the address
// source, so deviceAddress() then reads from an entry that was just set.
void TForm1::setDeviceAddress(const QString& text) {
    connectView_->setAddress(text);
    if (addressFromAddDialog_ && dialogs_.add)
        dialogs_.add->setAddress(text);
}

void TForm1::clearConnectEntries() {
    setDeviceAddress(QString());
    connectView_->setCredentials(QString(), QString());
}

void TForm1::ListBox1Click() {
    controlView_->hideOutlets();
    DeviceRecord* record = selectedRecord();
    if (!record)
        return;
    // The first selection takes the "new" mark off in memory, in the list and in the store, so a
    // later reload does not bring it back.
    if (record->isNew()) {
        record->setIsNew(false);
        deviceList_->showMarks(*record);
        store_.WriteDevice(record->index(), *record);
    }

    setDeviceAddress(record->ipText());
    connectView_->setCredentials(record->userName(), record->password());
    connectView_->setRebootEnabled(record->rebootPending());

    if (dialogs_.upload)
        dialogs_.upload->setDeviceAddress(deviceAddress());
    if (dialogs_.download) {
        dialogs_.download->setDeviceAddress(deviceAddress());
        // With no user name saved, the download dialog keeps the credentials it already shows.
        if (!connectView_->userName().isEmpty())
            dialogs_.download->setCredentials(connectView_->userName(), connectView_->password());
    }

    // The login query needs both a name and a password, so the user is taken to the entries
    // instead.
    if (connectView_->userName().isEmpty() || connectView_->password().isEmpty()) {
        ShowConnectView();
        return;
    }
    // A saved address that is not a device address is reported, and nothing is sent.
    if (!checkDeviceAddress(deviceAddress()))
        return;
    // A failed exchange still leads to the control view; after any other end but Accepted the
    // present view stays.
    const ExchangeEnd end =
        RunExchange(Protocol::BuildStatusQuery(mainCredentials()), ExchangeKind::Login);
    if (end == ExchangeEnd::Accepted || end == ExchangeEnd::Failed)
        ShowControlView();
}

void TForm1::AddVtrClick() {
    if (!dialogs_.add)
        return;
    dialogs_.add->show();
    dialogs_.add->raise();
    dialogs_.add->activateWindow();
}

void TForm1::AddVoltaro1Click() {
    if (!dialogs_.add)
        return;
    // Reset before the dialog runs, so that the test after it reflects only a query answered
    // during this showing.
    addQueryAnswered_ = false;
    if (dialogs_.add->execModal() != QDialog::Accepted)
        return;
    // A device that answered the dialog's query is in the store already (added by that query or
    // known before); a second, nameless record for it would only be a duplicate.
    if (!addQueryAnswered_) {
        DeviceRecord record;
        record.setIpText(dialogs_.add->address());
        record.setUserName(dialogs_.add->userName());
        record.setPassword(dialogs_.add->password());
        record.setIsNew(true);
        store_.AppendDevice(record);
    }
    // Reloaded in both cases, to pick up a record appended here or one that the dialog's query put
    // into the store.
    ReloadDeviceList();
    controlView_->hideOutletArea();
}

void TForm1::Edit1Click() {
    TEditDLG* dialog = dialogs_.edit;
    // The record is taken when the dialog closes: the list cannot change meanwhile, the dialog
    // being modal.
    if (!dialog || !selectedRecord())
        return;
    if (!dialog->editDevice(deviceAddress(), connectView_->userName(), connectView_->password()))
        return;
    DeviceRecord* record = selectedRecord();
    if (!record)
        return;
    // The edit is made on a copy that goes to the store first; the record in memory takes it only
    // after WriteDevice() has returned.
    DeviceRecord changed = *record;
    changed.setUserName(dialog->userName());
    changed.setPassword(dialog->password());
    changed.setIpText(dialog->address());
    store_.WriteDevice(changed.index(), changed);
    *record = changed;

    setDeviceAddress(record->ipText());
    connectView_->setCredentials(record->userName(), record->password());
}

void TForm1::Delete1Click() {
    const int slot = deviceList_->selectedSlot();
    if (slot < 0)
        return;
    if (!MessageBox::confirm(QLatin1String(kDeleteQuestion) + deviceList_->selectedText(),
                             MessageBox::Beep::Yes, this))
        return;
    // The slot must be used before the reload, which may give the later records new slots.
    store_.DeleteDevice(slot);
    ReloadDeviceList();
    ShowConnectView();
    clearConnectEntries();
}

void TForm1::ClearList2Click() {
    if (!MessageBox::confirm(QLatin1String(kClearQuestion), MessageBox::Beep::Yes, this))
        return;
    // The list is emptied before the store is tried, so it is blank even when the failure is
    // reported.
    deviceList_->clear();
    devices_.clear();
    if (!store_.ClearDeviceStore())
        reportListNotOpened();
    controlView_->hideOutletArea();
}
