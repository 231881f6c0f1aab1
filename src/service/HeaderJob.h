#pragma once

#include <optional>

#include "config/ConfigImage.h"
#include "fleet/DeviceJob.h"
#include "net/DialogExchange.h"

// Reads a bar's Header section: the rating of its model, which no status reply carries.
class HeaderJob : public DeviceJob {
    Q_OBJECT

  public:
    HeaderJob(FleetHost host, int connectTimeoutMs);

    void start() override;
    // The model's rating in amperes, once the section has come.
    std::optional<float> rating() const { return rating_; }

  private:
    void onHeader(const QByteArray& reply);

    int connectTimeoutMs_;
    DialogExchange fetch_;
    ConfigImage image_;
    std::optional<float> rating_;
};
