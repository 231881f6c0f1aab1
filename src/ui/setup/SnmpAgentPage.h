#pragma once

#include "ui/setup/NetworkPage.h"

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

    // Handlers, named after their controls.
    void readCommunityChange();
    void writeCommunityChange();
    void readCommunityExit();
    void writeCommunityExit();
    void selectManagerChange();
    void snmpEnableClick();
    void snmpIPAddressChange();

  private:
    // The chosen manager, or -1.
    int chosenManager() const;

    QLineEdit* readCommunity;
    QLineEdit* writeCommunity;
    QComboBox* selectManager;
    QCheckBox* snmpEnable;
    CEditIPAddr* snmpIPAddress;
};
