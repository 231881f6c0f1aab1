#include "ui/setup/IpAddressPage.h"

#include <QComboBox>
#include <QLabel>

#include "config/ConfigImage.h"
#include "widgets/FormBuilder.h"
#include "widgets/UEditIPAddr.h"

namespace {

// Entry i of "Mode:" is the stored mode i.
const char* const kModes[] = {"Static", "Arp Ping", "DHCP"};

}  // namespace

IpAddressPage::IpAddressPage(SetupContext& context) : NetworkPage(kIndex, context) {
    caption("Label16", QStringLiteral("Mode:"), 0);
    ipMode = FormBuilder::pickList(this, "ipMode", 136, rowTop(0), 97);
    for (const char* mode : kModes)
        ipMode->addItem(QLatin1String(mode));
    ipMode->setCurrentIndex(-1);
    addressCaptions_ = {caption("Label17", QStringLiteral("IP Address:"), 1),
                        caption("Label18", QStringLiteral("Subnet Mask:"), 2),
                        caption("Label19", QStringLiteral("Gateway:"), 3)};
    ipAddress = addressEntry("ipAddress", 1);
    subnetMask = addressEntry("subnetMask", 2);
    gateway = addressEntry("gateway", 3);

    onPick(ipMode, [this] { ipModeChange(); });
    onAddressKey(ipAddress, [this] { ipAddressChange(); });
    onAddressKey(subnetMask, [this] { subnetMaskChange(); });
    onAddressKey(gateway, [this] { gatewayChange(); });
}

void IpAddressPage::fill() {
    const auto section = working().ipAddress();
    ipMode->setCurrentIndex(section.mode() < ipMode->count() ? section.mode() : -1);
    enableAddresses(section.mode());
    showAddress(ipAddress, section.address());
    showAddress(subnetMask, section.netmask());
    showAddress(gateway, section.gatewayAddress());
}

QString IpAddressPage::addressText() const {
    return ipAddress->text();
}

void IpAddressPage::enableAddresses(int mode) {
    const bool enabled = mode != kDhcpMode;
    for (QWidget* control : {static_cast<QWidget*>(ipAddress), static_cast<QWidget*>(subnetMask),
                             static_cast<QWidget*>(gateway)})
        control->setEnabled(enabled);
    for (QLabel* label : addressCaptions_)
        label->setEnabled(enabled);
}

void IpAddressPage::ipModeChange() {
    const int mode = ipMode->currentIndex();
    if (mode < 0)
        return;
    working().ipAddress().setMode(static_cast<quint8>(mode));
    enableAddresses(mode);
    RefreshPageMark();
}

void IpAddressPage::ipAddressChange() {
    if (storing())
        working().ipAddress().setAddress(ipAddress->text());
    RefreshPageMark();
}

void IpAddressPage::subnetMaskChange() {
    if (storing())
        working().ipAddress().setNetmask(subnetMask->text());
    RefreshPageMark();
}

void IpAddressPage::gatewayChange() {
    if (storing())
        working().ipAddress().setGatewayAddress(gateway->text());
    RefreshPageMark();
}
