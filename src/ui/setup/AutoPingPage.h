#pragma once

#include "ui/setup/RecordListPage.h"

class QComboBox;

// The "AutoPing" page: sixteen fixed entries, "1" to "16", each an address the device pings,
// how often, after how many failures it acts, what it does and to which outlet or group.
class AutoPingPage : public RecordListPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 12;

    explicit AutoPingPage(SetupContext& context);

  protected:
    // The Apply To list rebuilt.
    void fillOwnFields() override;

  private:
    QComboBox* autopingControl;
};
