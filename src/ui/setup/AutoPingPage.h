#pragma once

#include "ui/setup/SetupPage.h"

class CEditIPAddr;
class QComboBox;
class QLineEdit;

// The "AutoPing" page: sixteen fixed entries, "1" to "16", each an address the device pings,
// how often, after how many failures it acts, what it does and to which outlet or group.
class AutoPingPage : public SetupPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 12;

    explicit AutoPingPage(SetupContext& context);

    // FillAutoPingPage: no entry picked, the fields empty, the Apply To list rebuilt.
    void fill() override;

    // Handlers, named after their controls.
    void AutopingSelectChange();
    void autopingIPAddressIPChange();
    void autopingActionSelectChange();
    void autopingFrequencyChange();
    void autopingFailCountChange();
    void autopingControlChange();

  private:
    void buildFields();
    void connectHandlers();
    // Empties the fields; with `slot_` at -1 their handlers store nothing.
    void clearFields();
    // The number typed into `field`, when it is not empty and within [low, high]; a number out
    // of the range is refused with `message` and false.
    bool typedNumber(QLineEdit* field, int low, int high, const QString& message, int& value);

    QComboBox* autopingSelect;
    CEditIPAddr* autopingIPAddress;
    QComboBox* autopingActionSelect;
    QLineEdit* autopingFrequency;
    QLineEdit* autopingFailCount;
    QComboBox* autopingControl;
    // The entry the fields edit, or -1.
    int slot_ = -1;
};
