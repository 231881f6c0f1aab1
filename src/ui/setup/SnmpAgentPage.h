#pragma once

#include "ui/setup/NetworkPage.h"

class QComboBox;

// The "SNMP Agent" page: the two communities, and four managers that share one enable box and
// one address entry; "Select Manager:" decides which of them those two show and edit.
class SnmpAgentPage : public NetworkPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 7;
    static constexpr int kManagerCount = 4;

    explicit SnmpAgentPage(SetupContext& context);

    // The communities; afterwards no manager is chosen and the shared controls do nothing.
    void fill() override;

    void selectManagerChange();

  protected:
    // The chosen manager's record, or -1 while none is chosen.
    int recordBase() const override;

  private:
    QComboBox* selectManager;
};
