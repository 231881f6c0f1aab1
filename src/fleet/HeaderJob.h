#pragma once

#include <optional>

#include "config/ConfigImage.h"
#include "fleet/DeviceJob.h"
#include "net/DialogExchange.h"

// Reads a device's Header section into an image: the rating of its model, which no status reply
// carries, and what a reboot request must carry. Refused credentials or rights end it with exit
// code 1, no answer or a connection that cannot be made with 3.
class HeaderJob : public DeviceJob {
    Q_OBJECT

  public:
    HeaderJob(FleetHost host, int connectTimeoutMs);

    void start() override;
    // The model's rating in amperes, once the section has come.
    std::optional<float> rating() const;

  protected:
    // The section has come into image(); the job succeeds unless this is overridden.
    virtual void headerRead() { succeed(); }
    const ConfigImage& image() const { return image_; }
    int connectTimeoutMs() const { return connectTimeoutMs_; }

  private:
    void onHeader(const QByteArray& reply);

    int connectTimeoutMs_;
    DialogExchange fetch_;
    ConfigImage image_;
    bool read_ = false;
};
