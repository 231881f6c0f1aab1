#pragma once

#include <array>
#include <functional>

#include "ui/setup/SetupPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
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

    // Handlers, named after their controls.
    void DeviceNameChange();
    void DeviceNameExit();
    void CycleTimeChange();
    void CycleTimeExit();
    void DelayTimeChange();
    void DelayTimeExit();
    void ConsoleTimeoutChange();
    void ConsoleTimeoutExit();
    void CountryCodeChange();
    void CountryCodeExit();
    void SerialBaudRateChange();
    void MainAHIChange();
    void MainBHIChange();
    void MainALOChange();
    void MainBLOChange();
    void MainAHIExit();
    void MainBHIExit();
    void MainALOExit();
    void MainBLOExit();
    void UploadEnableClick();

  private:
    enum Alarm { AHigh, BHigh, ALow, BLow, kAlarmCount };

    void buildFields();
    void buildAlarms();
    void connectHandlers();
    void alarmChange(Alarm alarm);
    void alarmExit(Alarm alarm);
    // A text field's number, or nothing for an empty field (which stores nothing).
    static bool hasNumber(const QLineEdit* field);
    // The field holds a number from min to max.
    static bool inRange(const QLineEdit* field, int min, int max);
    // The fields' checks on leaving; a value that fails them is not stored.
    bool consoleTimeoutValid() const;
    bool countryCodeValid() const;
    bool alarmValid(Alarm alarm) const;
    // Runs `write` for a valid text; a refused one puts the field's last good value back.
    void store(QLineEdit* field, bool valid, const std::function<void()>& write);

    QLineEdit* DeviceName;
    QLineEdit* CycleTime;
    QLineEdit* DelayTime;
    QLineEdit* ConsoleTimeout;
    QLabel* CountryCodeLabel;
    QLineEdit* CountryCode;
    QComboBox* SerialBaudRate;
    QCheckBox* UploadEnable;
    QGroupBox* MainBGroup;
    std::array<QLineEdit*, kAlarmCount> alarms_{};  // MainAHI, MainBHI, MainALO, MainBLO
};
