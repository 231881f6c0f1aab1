#pragma once

#include "ui/setup/NetworkPage.h"

class QComboBox;

// The "IP Address" page: how the device gets its address, and the static address itself.
class IpAddressPage : public NetworkPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 4;
    // The entry of "Mode:" under which the device takes its addresses from a DHCP server.
    static constexpr int kDhcpMode = 2;

    explicit IpAddressPage(SetupContext& context);

    void fill() override;
    // The address the device will have after a reboot, as `ipAddress` shows it. Throws
    // ValidationError for a field that is not a number.
    QString addressText() const;

  private:
    // The three address entries and their captions are of no use while DHCP gives them.
    void enableAddresses(int mode);

    QComboBox* ipMode;
};
