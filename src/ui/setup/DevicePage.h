#pragma once

#include <array>
#include <functional>

#include "ui/setup/SetupPage.h"

class QComboBox;
class QGroupBox;
class QLineEdit;

// The "Device" page: name, cycle and delay times, console timeout, baud rate, upload enable,
// modem country code and the current alarms of the inputs. Every edit goes straight into the
// working copy's Device section; ranges are checked when a field is left.
class DevicePage : public SetupPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 0;

    explicit DevicePage(SetupContext& context);

    // FillDevicePage: the fields show the working copy; nothing is stored.
    void fill() override;

    // Handlers of the fields whose rules a row cannot say, named after their controls.
    void ConsoleTimeoutChange();
    void ConsoleTimeoutExit();
    void CountryCodeChange();
    void CountryCodeExit();
    void SerialBaudRateChange();

  private:
    enum Alarm { AHigh, BHigh, ALow, BLow, kAlarmCount };

    void buildAlarms();
    void connectHandlers();
    void alarmChange(Alarm alarm);
    void alarmExit(Alarm alarm);
    // The fields' checks on leaving; a value that fails them is not stored.
    bool consoleTimeoutValid() const;
    bool countryCodeValid() const;
    bool alarmValid(Alarm alarm) const;

    QLineEdit* ConsoleTimeout;
    QLineEdit* CountryCode;
    QComboBox* SerialBaudRate;
    QGroupBox* MainBGroup;
    std::array<QLineEdit*, kAlarmCount> alarms_{};  // MainAHI, MainBHI, MainALO, MainBLO
};
