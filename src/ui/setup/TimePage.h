#pragma once

#include <array>

#include "ui/setup/NetworkPage.h"

// The "Time" page: the time server, the zone, and the clock set by hand while the device does
// not follow the server.
class TimePage : public NetworkPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 9;

    // The number fields, top to bottom.
    enum Field { Zone, Hour, Minute, Day, Month, Year, kFieldCount };

    explicit TimePage(SetupContext& context);

    void fill() override;

    // Handlers, named after their controls.
    void timeIPAddressChange();
    void timeEnableClick();
    void timeZoneChange();
    void timeHourChange();
    void timeMinuteChange();
    void timeDayChange();
    void timeMonthChange();
    void timeYearChange();
    void timeZoneExit();
    void timeHourExit();
    void timeMinuteExit();
    void timeDayExit();
    void timeMonthExit();
    void timeYearExit();

  private:
    void fieldChange(Field field);
    void fieldExit(Field field);
    // The hand-set clock is of no use while the device follows the time server.
    void enableManualFields(bool followsServer);
    bool isActivePage() const;

    CEditIPAddr* timeIPAddress;
    QCheckBox* timeEnable;
    std::array<QLabel*, kFieldCount> captions_{};
    std::array<QLineEdit*, kFieldCount> fields_{};
};
