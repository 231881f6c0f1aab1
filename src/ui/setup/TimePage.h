#pragma once

#include "ui/setup/NetworkPage.h"

// The "Time" page: the time server, the zone, and the clock set by hand while the device does
// not follow the server.
class TimePage : public NetworkPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 9;

    explicit TimePage(SetupContext& context);

    void fill() override;

  protected:
    // The year is stored only while the page shows; anything else that sets it is not the user.
    bool mayStore(const FieldRow& row) const override;

  private:
    // The hand-set clock is of no use while the device follows the time server.
    void enableManualFields(bool followsServer);
    bool isActivePage() const;
};
