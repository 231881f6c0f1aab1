#pragma once

#include "fleet/HeaderJob.h"
#include "net/RebootExchange.h"

// Fetches the device's Header section, which the reboot request must carry, then reboots.
// When the device is in the store at `storePath`, its reboot-pending mark is cleared.
class RebootJob : public HeaderJob {
    Q_OBJECT

  public:
    RebootJob(FleetHost host, int connectTimeoutMs, const QString& storePath);

    QString line() const override;
    void describe(JsonOut& entry) const override;

  protected:
    void headerRead() override;

  private:
    void onRebooted(const RebootResult& result);
    // The device restarts: its mark in the store, when it has one, goes.
    void clearRebootMark();

    QString storePath_;
    bool markCleared_ = false;
    RebootExchange reboot_;
};
