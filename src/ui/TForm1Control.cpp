// Login, the status display, outlet commands, the auto-refresh, the reboot and discovery.
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include "widgets/UEditIPAddr.h"
#include "core/Settings.h"
#include "net/Discovery.h"
#include "net/RebootExchange.h"
#include "devices/StoreUpdates.h"
#include "protocol/ResultMessages.h"
#include "widgets/DeviceListBox.h"
#include "widgets/ErrorReport.h"
#include "widgets/MessageBox.h"
#include "ui/TForm1.h"
#include "ui/TaddDLG.h"
#include "ui/TuploadDLG.h"

namespace {

// A record field holds at most 20 characters; longer entries are cut rather than overrun it.
constexpr int kCredentialLength = DeviceRecord::kUserNameWidth - 1;

void setPanelColour(QLabel* panel, quint32 rgb) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(static_cast<QRgb>(rgb)));
    palette.setColor(QPalette::Button, QColor::fromRgb(static_cast<QRgb>(rgb)));
    panel->setPalette(palette);
    panel->setBackgroundRole(QPalette::Window);
}

bool isDigitOrBackspace(const QKeyEvent* key) {
    if (key->key() == Qt::Key_Backspace)
        return true;
    const QString text = key->text();
    return text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

// Installed on the application while a main exchange runs: mouse presses that would activate the
// main window are refused with a beep.
class BusyClickFilter : public QObject {
  public:
    explicit BusyClickFilter(QWidget* window) : QObject(window), window_(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_)
            return false;
        MessageBox::beep();
        return true;
    }

  private:
    QWidget* window_;
};

}  // namespace

bool TForm1::exchangeRunning() const {
    return mainTCP_.isRunning();
}

bool TForm1::discoveryRunning() const {
    return discovery_->isRunning();
}

Protocol::Credentials TForm1::mainCredentials() const {
    return {controlUSER->text().left(kCredentialLength),
            controlPASS->text().left(kCredentialLength)};
}

bool TForm1::checkAddressAndCredentials() {
    const QString address = deviceAddress();
    bool valid = address != QLatin1String("255.255.255.255");
    if (valid) {
        try {
            DeviceEndpoint::fromText(address, InstallationSettings::current().devicePort);
        } catch (const VtrError&) {
            valid = false;
        }
    }
    if (!valid) {
        MessageBox::error(QLatin1String(kInvalidAddress), MessageBox::Beep::No, this);
        return false;
    }
    if (controlUSER->text().isEmpty() || controlPASS->text().isEmpty()) {
        MessageBox::error(QLatin1String(kMissingCredentials), MessageBox::Beep::No, this);
        return false;
    }
    return true;
}

void TForm1::loginBtnClick() {
    DeviceRecord* record = selectedRecord();
    if (record && controlSavePass->isChecked()) {
        DeviceRecord changed = *record;
        changed.setUserName(controlUSER->text().left(kCredentialLength));
        changed.setPassword(controlPASS->text().left(kCredentialLength));
        store_.WriteDevice(changed.index(), changed);
        *record = changed;
    }
    if (!checkAddressAndCredentials())
        return;
    if (RunExchange(Protocol::BuildStatusQuery(mainCredentials()), ExchangeKind::Login))
        ShowControlView();
}

void TForm1::ControlButtonClick() {
    // The button stays as it was unless the view really changes.
    const bool wasDown = theControlPanel->isVisible();
    ControlButton->setChecked(wasDown);
    if (!checkAddressAndCredentials())
        return;
    if (RunExchange(Protocol::BuildStatusQuery(mainCredentials()), ExchangeKind::Login))
        ShowControlView();
}

void TForm1::okBTNClick() {
    TaddDLG* dialog = dialogs_.add;
    if (!dialog || exchangeRunning())
        return;
    // From now on the dialog's address entry is the device address the main window works with.
    if (deviceAddressEntry_ != dialog->IPAddress) {
        deviceAddressEntry_ = dialog->IPAddress;
        ControlIP->setText(dialog->IPAddress->text());
    }
    const Protocol::Credentials credentials{dialog->userName->text().left(kCredentialLength),
                                            dialog->password->text().left(kCredentialLength)};
    const QByteArray request = Protocol::BuildStatusQuery(credentials);
    // The modal showing ends once the query has ended, whatever its outcome.
    struct EndModal {
        TaddDLG* dialog;
        ~EndModal() { dialog->endModalWithOk(); }
    } endModal{dialog};
    RunExchange(request, ExchangeKind::Login);
    addQueryAnswered_ = lastExchangeAccepted_;
}

bool TForm1::RunExchange(const QByteArray& request, ExchangeKind kind) {
    if (mainTCP_.isRunning())
        return true;  // one exchange at a time; a second request is dropped

    const DeviceEndpoint endpoint =
        DeviceEndpoint::fromText(deviceAddress(), InstallationSettings::current().devicePort);
    StatusStoreStep step;
    step.kind = kind;
    step.address = deviceAddress();
    if (dialogs_.add) {
        step.saveCredentials = dialogs_.add->CheckBox1->isChecked();
        step.credentials = {dialogs_.add->userName->text(), dialogs_.add->password->text()};
    }

    lastExchangeAccepted_ = false;
    std::optional<CommandOutcome> outcome;
    QEventLoop loop;
    const QMetaObject::Connection done =
        connect(&mainTCP_, &DeviceCommand::finished, &loop, [&](const CommandOutcome& o) {
            outcome = o;
            loop.quit();
        });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!busyClickFilter_)
        busyClickFilter_ = new BusyClickFilter(this);
    qApp->installEventFilter(busyClickFilter_);
    if (mainTCP_.start(endpoint, request, step, &store_))
        loop.exec();
    qApp->removeEventFilter(busyClickFilter_);
    QApplication::restoreOverrideCursor();
    disconnect(done);
    if (!outcome)
        return true;

    if (outcome->status) {
        const StatusResult& status = *outcome->status;
        if (!status.accepted) {
            MessageBox::error(QLatin1String(StatusResult::kRefusedMessage), MessageBox::Beep::Yes,
                              this);
            return false;
        }
        applyStatus(status);
        lastExchangeAccepted_ = true;
        if (outcome->addedSlot)
            afterDeviceAdded();
        if (outcome->storeError)
            ErrorReport::report(std::make_exception_ptr(FileError(*outcome->storeError)));
    } else if (!outcome->exchange.replied()) {
        ErrorReport::report(std::make_exception_ptr(outcome->exchange.error.toException()));
    }
    return outcome->result();
}

void TForm1::applyStatus(const StatusResult& status) {
    theControls->show();
    ShowControlView();
    measuredCurrent1->setText(status.currentAText());
    MeasuredCurrent2->setText(status.currentBText());
    CurrentStatus2->setVisible(status.hasInputB);
    CurrentText2->setVisible(status.hasInputB);
    CurrentText1->setText(status.firstCurrentLabel());
    CurrentText1->adjustSize();
    controlDelay->setText(QString::number(status.delaySeconds));
    ControlCycle->setText(QString::number(status.cycleSeconds));

    for (int i = 0; i < kOutletCount; ++i) {
        statusPanels_[static_cast<size_t>(i)]->hide();
        outletBoxes_[static_cast<size_t>(i)]->hide();
    }
    for (const OutletRow& row : status.rows) {
        QLabel* panel = statusPanels_[static_cast<size_t>(row.outlet - 1)];
        QCheckBox* box = outletBoxes_[static_cast<size_t>(row.outlet - 1)];
        panel->move(panel->x(), 28 * row.row + 10);
        box->move(box->x(), 28 * row.row + 13);
        box->setText(row.name);
        panel->show();
        box->show();
        if (row.look) {
            panel->setText(QLatin1String(row.look->text));
            setPanelColour(panel, row.look->rgb);
        }
    }
    refresh_.statusApplied(status);
    rearmAutoRefresh();
}

void TForm1::afterDeviceAdded() {
    ReloadDeviceList();
    ShowConnectView();
    clearConnectEntries();
    if (dialogs_.add) {
        dialogs_.add->CheckBox1->setChecked(false);
        dialogs_.add->hide();
    }
}

void TForm1::rearmAutoRefresh() {
    if (refresh_.willFire())
        AutoRefreshTimer->start(refresh_.intervalMs());
    else
        AutoRefreshTimer->stop();
}

void TForm1::setCommandButtonsEnabled(bool enabled) {
    for (QPushButton* b : commandButtons_)
        b->setEnabled(enabled);
}

void TForm1::sendOutletCommand(Protocol::Action action) {
    std::array<bool, Protocol::kOutletCount> checked{};
    for (int i = 0; i < kOutletCount; ++i)
        checked[static_cast<size_t>(i)] = outletBoxes_[static_cast<size_t>(i)]->isChecked();
    const QByteArray request = OutletControl::BuildCommand(
        mainCredentials(), action, OutletControl::MaskOfChecked(checked), controlDelay->text(),
        ControlCycle->text());
    if (exchangeRunning())
        return;
    refresh_.commandSent(action, OutletControl::ParseSeconds(controlDelay->text()));
    RunExchange(request, ExchangeKind::Command);
}

void TForm1::sendStatusQuery(ExchangeKind kind) {
    RunExchange(Protocol::BuildStatusQuery(mainCredentials()), kind);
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
    sendStatusQuery(ExchangeKind::Command);
}

void TForm1::AutoRefreshTimerTimer() {
    AutoRefreshTimer->stop();
    if (exchangeRunning()) {
        // The running exchange's reply decides whether refreshing goes on.
        return;
    }
    refresh_.ticked();
    sendStatusQuery(ExchangeKind::Command);
}

void TForm1::ControlCycleKeyUp() {
    if (OutletControl::CycleTextRefused(ControlCycle->text()))
        MessageBox::error(QLatin1String(OutletControl::kCycleRangeMessage), MessageBox::Beep::Yes,
                          this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((watched == controlDelay || watched == ControlCycle) && type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->text().isEmpty() && !isDigitOrBackspace(key)) {
            MessageBox::beep();
            return true;
        }
    }
    if (watched == ControlCycle && type == QEvent::KeyRelease &&
        !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        guarded([this] { ControlCycleKeyUp(); });
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::rbButtonClick() {
    if (!reboot_ || !dialogs_.upload || rebootRunning_)
        return;
    TuploadDLG* upload = dialogs_.upload;
    const QString address = upload->ipAddress->text();
    const DeviceEndpoint endpoint =
        DeviceEndpoint::fromText(address, InstallationSettings::current().devicePort);

    std::optional<RebootResult> result;
    QEventLoop loop;
    const QMetaObject::Connection done =
        connect(reboot_, &RebootExchange::finished, &loop, [&](const RebootResult& r) {
            result = r;
            loop.quit();
        });
    rebootRunning_ = true;
    if (reboot_->start(endpoint, mainCredentials(), working_))
        loop.exec();
    rebootRunning_ = false;
    disconnect(done);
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
            ErrorReport::report(std::make_exception_ptr(result->error.toException()));
            return;
        case RebootResult::Outcome::UnknownAnswer:
        case RebootResult::Outcome::Busy:
            return;
    }

    rbButton->setEnabled(false);
    DeviceRecord* record = selectedRecord();
    if (!record)
        return;
    DeviceRecord changed = *record;
    // Without a configuration there is no address to take over; the known one is kept.
    const QString configured = working_.ipAddress().address();
    ApplyRebootToRecord(changed, configured.isEmpty() ? changed.ipText() : configured);
    *record = changed;
    ListBox1->selectQuietly(-1);
    ListBox1->showMarks(changed);
    store_.WriteDevice(changed.index(), changed);
}

void TForm1::Discover1Click() {
    if (discovery_->isRunning())
        return;  // never a discovery inside another
    std::optional<DiscoveryResult> result;
    QEventLoop loop;
    const QMetaObject::Connection done =
        connect(discovery_, &Discovery::finished, &loop, [&](const DiscoveryResult& r) {
            result = r;
            loop.quit();
        });
    if (discovery_->start())
        loop.exec();
    disconnect(done);
    ListBox1->clear();
    ReloadDeviceList();
    if (result && result->error)
        ErrorReport::report(std::make_exception_ptr(VtrError(*result->error)));
}
