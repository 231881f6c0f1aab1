#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "net/DeviceCommand.h"
#include "net/Discovery.h"
#include "net/RebootExchange.h"
#include "protocol/OutletControl.h"

class ConfigImage;
class DeviceStore;
class DialogExchange;
class ExchangeRunner;
class QTimer;

// What the main window does with devices, without its widgets: status queries and outlet
// commands through the main exchange, the auto-refresh that follows passing outlets, the reboot
// and discovery. The window reads its entries, calls in, and shows what comes back; every wait
// goes through the window's exchange runner.
class DeviceController : public QObject {
    Q_OBJECT

  public:
    // How a main exchange ended for its caller.
    enum class End {
        Accepted,   // a status the device accepted (`status` holds it)
        Failed,     // no status: `error` says why
        Refused,    // the device refused the credentials
        Abandoned,  // the window closed meanwhile: the caller returns at once
        Busy,       // another main exchange runs: nothing was sent
    };
    struct Outcome {
        End end = End::Failed;
        std::optional<StatusResult> status;
        // An unknown device answered a login and was added to the store.
        bool deviceAdded = false;
        // Adding it to the store failed for this reason.
        std::optional<QString> storeError;
        LinkError error;
    };

    DeviceController(DeviceStore& store, ExchangeRunner& runner, QObject* parent = nullptr);

    // The connection the reboot goes over (the upload dialog's, with its address entry); until
    // one is given the reboot has a connection of its own.
    void setRebootConnection(DialogExchange* connection);

    // The address rules of every exchange: a device address the endpoint rules accept, never
    // the broadcast address.
    static bool IsDeviceAddress(const QString& address);

    bool exchangeRunning() const { return command_.isRunning(); }
    DeviceCommand& command() { return command_; }
    int autoRefreshIntervalMs() const { return refresh_.intervalMs(); }

    // One status query or outlet command to `address`; `step` says whether a login may add the
    // device to the store. An accepted status rearms the auto-refresh.
    Outcome run(const QString& address, const QByteArray& request, const StatusStoreStep& step);
    // "On", "Off" or "Cycle" for the ticked outlets (bit 0 = outlet 1), with the entries' delay
    // and cycle texts. The auto-refresh takes the delay of "On" and "Cycle" as its interval.
    Outcome outletCommand(const QString& address, const Protocol::Credentials& credentials,
                          Protocol::Action action, quint8 outletMask, const QString& delayText,
                          const QString& cycleText, const StatusStoreStep& step);

    // The reboot request with the working copy; nullopt when it did not start or was abandoned.
    std::optional<RebootResult> reboot(const QString& address,
                                       const Protocol::Credentials& credentials,
                                       const ConfigImage& image);
    bool rebootRunning() const { return reboot_->isRunning(); }

    // A discovery into the store; nullopt when one runs already or the wait was abandoned.
    std::optional<DiscoveryResult> discover();

    // Stops the auto-refresh (the window is closing).
    void stop();

  signals:
    // The auto-refresh wants a status query now (no exchange is running).
    void refreshDue();

  private:
    void onRefreshTimer();
    void rearmAutoRefresh();

    DeviceStore& store_;
    ExchangeRunner& runner_;
    DeviceCommand command_;
    RebootExchange* reboot_ = nullptr;
    Discovery* discovery_ = nullptr;
    QTimer* timer_ = nullptr;
    OutletControl::AutoRefresh refresh_;
};
