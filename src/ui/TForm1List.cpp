// The device list: selection, the pop-up menus, add, edit, delete and clear.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "widgets/UEditIPAddr.h"
#include "widgets/DeviceListBox.h"
#include "widgets/MessageBox.h"
#include "ui/TEditDLG.h"
#include "ui/TForm1.h"
#include "ui/TaddDLG.h"
#include "ui/TdownloadDLG.h"
#include "ui/TuploadDLG.h"

void TForm1::ReloadDeviceList() {
    ListBox1->clear();
    devices_.clear();
    if (store_.isOpen())
        devices_ = store_.LoadDeviceStore();
    ListBox1->fill(devices_);
}

DeviceRecord* TForm1::selectedRecord() {
    const int slot = ListBox1->selectedSlot();
    if (slot < 0 || slot >= static_cast<int>(devices_.size()))
        return nullptr;
    return &devices_[static_cast<size_t>(slot)];
}

QString TForm1::deviceAddress() const {
    return deviceAddressEntry_->text();
}

void TForm1::setDeviceAddress(const QString& text) {
    ControlIP->setText(text);
    if (deviceAddressEntry_ != ControlIP)
        deviceAddressEntry_->setText(text);
    ipDisplay->setText(text);
}

void TForm1::clearConnectEntries() {
    setDeviceAddress(QString());
    controlUSER->clear();
    controlPASS->clear();
}

void TForm1::ListBox1MouseDown(const QPoint& pos, const QPoint& globalPos) {
    QListWidgetItem* item = ListBox1->itemAt(pos);
    QMenu* menu = noItemPopup;
    if (item) {
        ListBox1->selectQuietly(ListBox1->row(item));
        menu = itemPopup;
    }
    ListBox1->setProperty("attachedPopup", menu->objectName());
    menu->popup(globalPos);
}

void TForm1::ListBox1Click() {
    theControls->hide();
    for (QCheckBox* box : outletBoxes_)
        box->setChecked(false);

    DeviceRecord* record = selectedRecord();
    if (!record)
        return;
    if (record->isNew()) {
        record->setIsNew(false);
        ListBox1->showMarks(*record);
        store_.WriteDevice(record->index(), *record);
    }

    setDeviceAddress(record->ipText());
    controlUSER->setText(record->userName());
    controlPASS->setText(record->password());
    rbButton->setEnabled(record->rebootPending());

    if (dialogs_.upload)
        dialogs_.upload->ipAddress->setText(deviceAddress());
    if (dialogs_.download) {
        dialogs_.download->ipAddress->setText(deviceAddress());
        if (!controlUSER->text().isEmpty()) {
            dialogs_.download->userName->setText(controlUSER->text());
            dialogs_.download->userPassword->setText(controlPASS->text());
        }
    }

    if (controlUSER->text().isEmpty() || controlPASS->text().isEmpty()) {
        ShowConnectView();
        return;
    }
    if (RunExchange(Protocol::BuildStatusQuery(mainCredentials()), ExchangeKind::Login))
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
    addQueryAnswered_ = false;
    if (dialogs_.add->execModal() != QDialog::Accepted)
        return;
    // A device that answered the dialog's query is in the store already (added by that query or
    // known before); a second, nameless record for it would only be a duplicate.
    if (!addQueryAnswered_) {
        DeviceRecord record;
        record.setIpText(dialogs_.add->IPAddress->text());
        record.setUserName(dialogs_.add->userName->text());
        record.setPassword(dialogs_.add->password->text());
        record.setIsNew(true);
        store_.AppendDevice(record);
    }
    ReloadDeviceList();
    theControls->hide();
}

void TForm1::Edit1Click() {
    TEditDLG* dialog = dialogs_.edit;
    if (!dialog)
        return;
    dialog->IPAddress->setText(deviceAddress());
    dialog->uName->setText(controlUSER->text());
    dialog->Password->setText(controlPASS->text());
    if (dialog->exec() != QDialog::Accepted)
        return;
    DeviceRecord* record = selectedRecord();
    if (!record)
        return;
    DeviceRecord changed = *record;
    changed.setUserName(dialog->uName->text());
    changed.setPassword(dialog->Password->text());
    changed.setIpText(dialog->IPAddress->text());
    store_.WriteDevice(changed.index(), changed);
    *record = changed;

    setDeviceAddress(record->ipText());
    controlUSER->setText(record->userName());
    controlPASS->setText(record->password());
}

void TForm1::Delete1Click() {
    QListWidgetItem* item = ListBox1->currentItem();
    const int slot = ListBox1->selectedSlot();
    if (!item || slot < 0)
        return;
    if (!MessageBox::confirm(QLatin1String(kDeleteQuestion) + item->text(), MessageBox::Beep::Yes,
                             this))
        return;
    store_.DeleteDevice(slot);
    ReloadDeviceList();
    ShowConnectView();
    clearConnectEntries();
}

void TForm1::ClearList2Click() {
    if (!MessageBox::confirm(QLatin1String(kClearQuestion), MessageBox::Beep::Yes, this))
        return;
    ListBox1->clear();
    devices_.clear();
    if (!store_.ClearDeviceStore()) {
        MessageBox::error(QLatin1String(DeviceStore::kOpenFailedMessage), MessageBox::Beep::No,
                          this);
        MessageBox::error(QLatin1String(kListNotOpened), MessageBox::Beep::No, this);
    }
    theControls->hide();
}
