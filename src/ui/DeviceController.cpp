/*
 * Runs exchanges with devices as calls that return when the result is there, while runner_ waits
 * for the asynchronous engine. outletCommand builds a request, tells refresh_ about it and goes
 * through run. An accepted status updates refresh_ and arms the single-shot timer; when that
 * fires, refreshDue asks for another query, whose status arms the next shot. The main exchange,
 * the reboot and the discovery each check just their own engine for being busy.
 */
#include "ui/DeviceController.h"

#include <QTimer>

#include "core/Settings.h"
#include "core/VtrError.h"
#include "devices/DeviceStore.h"
#include "net/DeviceEndpoint.h"
#include "ui/ExchangeRunner.h"

DeviceController::DeviceController(DeviceStore& store, ExchangeRunner& runner, QObject* parent)
    : QObject(parent), store_(store), runner_(runner) {
    reboot_ = new RebootExchange(nullptr, this);
    discovery_ = new Discovery(store_, this);
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("AutoRefreshTimer"));
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &DeviceController::onRefreshTimer);
}

// Ignored while a reboot runs, because reboot() is then still waiting on the engine that would be
// deleted here.
void DeviceController::setRebootConnection(DialogExchange* connection) {
    if (reboot_->isRunning())
        return;
    delete reboot_;
    reboot_ = new RebootExchange(connection, this);
}

// Turns the VtrError of a bad address into false. run and reboot let that exception through, so an
// address should be checked here first.
bool DeviceController::IsDeviceAddress(const QString& address) {
    if (address == QLatin1String("255.255.255.255"))
        return false;
    try {
        DeviceEndpoint::fromText(address, InstallationSettings::current().devicePort);
        return true;
    } catch (const VtrError&) {
        return false;
    }
}

DeviceController::Outcome DeviceController::run(const QString& address, const QByteArray& request,
                                                const StatusStoreStep& step) {
    Outcome outcome;
    if (command_.isRunning()) {
        outcome.end = End::Busy;  // one exchange at a time; a second request is dropped
        return outcome;
    }
    const DeviceEndpoint endpoint =
        DeviceEndpoint::fromText(address, InstallationSettings::current().devicePort);
    // Local pointers let the lambda capture the engine and the store without capturing this.
    DeviceCommand* command = &command_;
    DeviceStore* store = &store_;
    const std::optional<CommandOutcome> result = runner_.run(
        command, &DeviceCommand::finished,
        [=] { return command->start(endpoint, request, step, store); },
        ExchangeRunner::Input::Refused);
    // The runner gives no result when the engine did not start or the wait was abandoned. The
    // window may be gone by now, so no member is touched.
    if (!result) {
        outcome.end = End::Abandoned;
        return outcome;
    }
    // The end stays at its initial value, Failed.
    if (!result->status) {
        outcome.error = result->exchange.error;
        return outcome;
    }
    outcome.status = result->status;
    if (!result->status->accepted) {
        outcome.end = End::Refused;
        return outcome;
    }
    outcome.end = End::Accepted;
    outcome.deviceAdded = result->addedSlot.has_value();
    outcome.storeError = result->storeError;
    // Must come before the rearming, which reads willFire and the interval from refresh_. Failed
    // and refused exchanges return earlier and leave the timer as it was.
    refresh_.statusApplied(*result->status);
    rearmAutoRefresh();
    return outcome;
}

DeviceController::Outcome DeviceController::outletCommand(
    const QString& address, const Protocol::Credentials& credentials, Protocol::Action action,
    quint8 outletMask, const QString& delayText, const QString& cycleText,
    const StatusStoreStep& step) {
    const QByteArray request =
        OutletControl::BuildCommand(credentials, action, outletMask, delayText, cycleText);
    // run makes the same test, but here it keeps a dropped command from changing refresh_.
    if (command_.isRunning()) {
        Outcome busy;
        busy.end = End::Busy;
        return busy;
    }
    // Comes before run, since the accepted status is applied to refresh_ inside it.
    refresh_.commandSent(action, OutletControl::ParseSeconds(delayText));
    return run(address, request, step);
}

void DeviceController::rearmAutoRefresh() {
    // Starting a running timer restarts it, so the interval counts from the latest accepted
    // status.
    if (refresh_.willFire())
        timer_->start(refresh_.intervalMs());
    else
        timer_->stop();
}

void DeviceController::onRefreshTimer() {
    timer_->stop();
    if (command_.isRunning()) {
        // The running exchange's reply decides whether refreshing goes on.
        return;
    }
    // Done before the signal, because a directly connected slot may run a whole exchange and rearm
    // the timer before emit returns.
    refresh_.ticked();
    emit refreshDue();
}

void DeviceController::stop() {
    timer_->stop();
}

std::optional<RebootResult> DeviceController::reboot(const QString& address,
                                                     const Protocol::Credentials& credentials,
                                                     const ConfigImage& image) {
    // The window accepts input during this wait, so the user can ask for a second reboot while the
    // first one runs.
    if (reboot_->isRunning())
        return std::nullopt;
    const DeviceEndpoint endpoint =
        DeviceEndpoint::fromText(address, InstallationSettings::current().devicePort);
    RebootExchange* reboot = reboot_;
    const ConfigImage copy = image;
    return runner_.run(
        reboot, &RebootExchange::finished,
        [=] { return reboot->start(endpoint, credentials, copy); }, ExchangeRunner::Input::Allowed);
}

std::optional<DiscoveryResult> DeviceController::discover() {
    if (discovery_->isRunning())
        return std::nullopt;  // never a discovery inside another
    Discovery* discovery = discovery_;
    return runner_.run(
        discovery, &Discovery::finished, [discovery] { return discovery->start(); },
        ExchangeRunner::Input::Allowed);
}
