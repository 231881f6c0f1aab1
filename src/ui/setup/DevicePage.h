#pragma once

#include <array>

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

    // FillDevicePage: the fields from the working copy, stored back in their shown form, and
    // the Device section of the reference copy made equal to the working copy's.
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
