// Login, the status display, outlet commands, the auto-refresh, the reboot and discovery.
#include <QToolButton>

#include "core/VtrError.h"
#include "devices/StoreUpdates.h"
#include "protocol/ResultMessages.h"
#include "ui/ConnectView.h"
#include "ui/ControlView.h"
#include "ui/DeviceListPanel.h"
#include "ui/TForm1.h"
#include "ui/TaddDLG.h"
#include "ui/TuploadDLG.h"
#include "ui/setup/IpAddressPage.h"
#include "ui/setup/SetupView.h"
#include "widgets/ErrorReport.h"
#include "widgets/MessageBox.h"

namespace {

// A record field holds at most 20 characters; longer entries are cut rather than overrun it.
constexpr int kCredentialLength = DeviceRecord::kUserNameWidth - 1;

Protocol::Credentials cutCredentials(const QString& userName, const QString& password) {
    return {userName.left(kCredentialLength), password.left(kCredentialLength)};
}

// Hands an error to the program-wide report with its own type (a connection time-out reads
// differently from other errors).
template <typename Error>
void report(const Error& error) {
    ErrorReport::report(std::make_exception_ptr(error));
}

}  // namespace

bool TForm1::exchangeRunning() const {
    return controller_->exchangeRunning();
}

Protocol::Credentials TForm1::mainCredentials() const {
    return cutCredentials(connectView_->userName(), connectView_->password());
}

bool TForm1::checkDeviceAddress(const QString& address) {
    // An empty or malformed address gets the user's message, never the address rules' own
    // internal texts.
    if (DeviceController::IsDeviceAddress(address))
        return true;
    MessageBox::error(QLatin1String(kInvalidAddress), MessageBox::Beep::No, this);
    return false;
}

bool TForm1::checkAddressAndCredentials() {
    if (!checkDeviceAddress(deviceAddress()))
        return false;
    if (connectView_->userName().isEmpty() || connectView_->password().isEmpty()) {
        MessageBox::error(QLatin1String(kMissingCredentials), MessageBox::Beep::No, this);
        return false;
    }
    return true;
}

void TForm1::loginAndShowControl() {
    if (!checkAddressAndCredentials())
        return;
    const ExchangeEnd end =
        RunExchange(Protocol::BuildStatusQuery(mainCredentials()), ExchangeKind::Login);
    if (end == ExchangeEnd::Accepted || end == ExchangeEnd::Failed)
        ShowControlView();
}

void TForm1::loginBtnClick() {
    DeviceRecord* record = selectedRecord();
    if (record && connectView_->saveTicked()) {
        DeviceRecord changed = *record;
        const Protocol::Credentials saved = mainCredentials();
        changed.setUserName(saved.userName);
        changed.setPassword(saved.password);
        store_.WriteDevice(changed.index(), changed);
        *record = changed;
    }
    loginAndShowControl();
}

void TForm1::ControlButtonClick() {
    // The button stays as it was unless the view really changes.
    ControlButton->setChecked(controlView_->isVisible());
    loginAndShowControl();
}

void TForm1::okBTNClick() {
    TaddDLG* dialog = dialogs_.add;
    if (!dialog || exchangeRunning())
        return;
    const QString address = dialog->address();
    if (!checkDeviceAddress(address))
        return;
    // From now on the dialog's address entry is the device address the main window works with.
    if (!addressFromAddDialog_) {
        addressFromAddDialog_ = true;
        connectView_->setAddress(address);
    }
    const QByteArray request =
        Protocol::BuildStatusQuery(cutCredentials(dialog->userName(), dialog->password()));
    const ExchangeEnd end = RunExchange(request, ExchangeKind::Login);
    if (end == ExchangeEnd::Abandoned)
        return;
    addQueryAnswered_ = end == ExchangeEnd::Accepted;
    // The modal showing ends once the query has ended, whatever its outcome.
    dialog->endModalWithOk();
}

StatusStoreStep TForm1::storeStep(ExchangeKind kind) const {
    StatusStoreStep step;
    step.kind = kind;
    step.address = deviceAddress();
    if (dialogs_.add) {
        step.saveCredentials = dialogs_.add->saveTicked();
        step.credentials = {dialogs_.add->userName(), dialogs_.add->password()};
    }
    return step;
}

TForm1::ExchangeEnd TForm1::RunExchange(const QByteArray& request, ExchangeKind kind) {
    return showOutcome(controller_->run(deviceAddress(), request, storeStep(kind)));
}

TForm1::ExchangeEnd TForm1::showOutcome(const DeviceController::Outcome& outcome) {
    switch (outcome.end) {
        case DeviceController::End::Accepted:
            controlView_->showStatus(*outcome.status);
            ShowControlView();
            if (outcome.deviceAdded)
                afterDeviceAdded();
            if (outcome.storeError)
                report(FileError(*outcome.storeError));
            return ExchangeEnd::Accepted;
        case DeviceController::End::Refused:
            MessageBox::error(QLatin1String(StatusResult::kRefusedMessage), MessageBox::Beep::Yes,
                              this);
            return ExchangeEnd::Refused;
        case DeviceController::End::Abandoned:
            return ExchangeEnd::Abandoned;
        case DeviceController::End::Busy:
            return ExchangeEnd::Failed;
        case DeviceController::End::Failed:
            break;
    }
    report(outcome.error.toException());
    return ExchangeEnd::Failed;
}

void TForm1::afterDeviceAdded() {
    ReloadDeviceList();
    ShowConnectView();
    clearConnectEntries();
    if (dialogs_.add) {
        dialogs_.add->clearSaveTick();
        dialogs_.add->hide();
    }
}

void TForm1::sendOutletCommand(Protocol::Action action) {
    showOutcome(controller_->outletCommand(deviceAddress(), mainCredentials(), action,
                                           OutletControl::MaskOfChecked(controlView_->ticked()),
                                           controlView_->delayText(), controlView_->cycleText(),
                                           storeStep(ExchangeKind::Command)));
}

void TForm1::Button1Click() {
    sendOutletCommand(Protocol::kActionOn);
}

void TForm1::Button2Click() {
    sendOutletCommand(Protocol::kActionOff);
}

void TForm1::Button3Click() {
    sendOutletCommand(Protocol::kActionCycle);
}

void TForm1::Button4Click() {
    RunExchange(Protocol::BuildStatusQuery(mainCredentials()), ExchangeKind::Command);
}

void TForm1::AutoRefreshTimerTimer() {
    // The controller has switched the refresh off for this tick; the reply decides whether it goes
    // on.
    RunExchange(Protocol::BuildStatusQuery(mainCredentials()), ExchangeKind::Command);
}

void TForm1::ControlCycleKeyUp() {
    if (OutletControl::CycleTextRefused(controlView_->cycleText()))
        MessageBox::error(QLatin1String(OutletControl::kCycleRangeMessage), MessageBox::Beep::Yes,
                          this);
}

void TForm1::rbButtonClick() {
    if (!dialogs_.upload || controller_->rebootRunning())
        return;
    TuploadDLG* upload = dialogs_.upload;
    const QString address = upload->deviceAddress();
    if (!checkDeviceAddress(address))
        return;
    const std::optional<RebootResult> result =
        controller_->reboot(address, mainCredentials(), document_->working());
    if (!result)
        return;

    switch (result->outcome) {
        case RebootResult::Outcome::Done:
            break;
        case RebootResult::Outcome::Refused:
            MessageBox::error(result->message, MessageBox::Beep::No, this);
            return;
        case RebootResult::Outcome::NoResponse:
            upload->setWindowTitle(ResultMessages::TimeOutTitle(result->elapsedMs));
            MessageBox::error(result->message, MessageBox::Beep::No, this);
            return;
        case RebootResult::Outcome::ConnectionFailed:
            report(result->error.toException());
            return;
        case RebootResult::Outcome::UnknownAnswer:
            return;
    }

    connectView_->setRebootEnabled(false);
    DeviceRecord* record = selectedRecord();
    if (!record)
        return;
    DeviceRecord changed = *record;
    ApplyRebootToRecord(changed, addressAfterReboot(changed.ipText()));
    *record = changed;
    deviceList_->selectNothing();
    deviceList_->showMarks(changed);
    store_.WriteDevice(changed.index(), changed);
}

QString TForm1::addressAfterReboot(const QString& knownAddress) {
    // The address the IP Address page shows is the one the device now has. A page never shown
    // holds no address yet: then the working copy's, and without a configuration the known one,
    // so that a reboot never leaves the record without an address.
    QString address;
    if (auto* page = qobject_cast<IpAddressPage*>(setupView_->page(IpAddressPage::kIndex)))
        address = page->addressText();
    if (address.isEmpty())
        address = document_->working().ipAddress().address();
    return address.isEmpty() ? knownAddress : address;
}

void TForm1::Discover1Click() {
    const std::optional<DiscoveryResult> result = controller_->discover();
    if (!result)
        return;
    ReloadDeviceList();
    if (result->error)
        report(VtrError(*result->error));
}
