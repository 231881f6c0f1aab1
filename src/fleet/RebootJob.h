#pragma once

#include "config/ConfigImage.h"
#include "fleet/DeviceJob.h"
#include "net/DialogExchange.h"
#include "net/RebootExchange.h"

// Fetches the device's Header section, which the reboot request must carry, then reboots.
// When the device is in the store at `storePath`, its reboot-pending mark is cleared.
class RebootJob : public DeviceJob {
    Q_OBJECT

  public:
    RebootJob(FleetHost host, int connectTimeoutMs, const QString& storePath);

    void start() override;
    QString line() const override;
    void describe(JsonOut& entry) const override;

  private:
    void onConnected();
    void onHeader(const QByteArray& reply);
    void onRebooted(const RebootResult& result);
    // The device restarts: its mark in the store, when it has one, goes.
    void clearRebootMark();

    int connectTimeoutMs_;
    QString storePath_;
    bool markCleared_ = false;
    DialogExchange fetch_;
    ConfigImage image_;
    RebootExchange reboot_;
};
