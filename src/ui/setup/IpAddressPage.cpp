/*
 * Edits the address mode and the three static addresses through field rows, which also store them.
 * The mode decides whether the address entries can be used, both on filling and on a pick by the
 * user. Switching to DHCP only disables them; their values stay.
 */
#include "ui/setup/IpAddressPage.h"

#include <QComboBox>
#include <QLabel>
#include <utility>

#include "config/ConfigImage.h"
#include "widgets/UEditIPAddr.h"

namespace {

// Entry i of "Mode:" is the stored mode i.
const char* const kModes[] = {"Static", "Arp Ping", "DHCP"};

// The entry's position is what gets stored: "DHCP" is entry 2 and must stay equal to kDhcpMode.
const FieldRow kRows[] = {
    FieldRow::pick("ipMode", "Label16", "Mode:", 0, &IpAddressFields::mode, 97, kModes),
    FieldRow::address("ipAddress", "Label17", "IP Address:", 1, &IpAddressFields::address),
    FieldRow::address("subnetMask", "Label18", "Subnet Mask:", 2, &IpAddressFields::netmask),
    FieldRow::address("gateway", "Label19", "Gateway:", 3, &IpAddressFields::gatewayAddress),
};

// The rows DHCP fills in.
const char* const kAddressRows[] = {"ipAddress", "subnetMask", "gateway"};

}  // namespace

IpAddressPage::IpAddressPage(SetupContext& context) : NetworkPage(kIndex, context) {
    addFields(kRows);
    ipMode = fieldControl<QComboBox>("ipMode");
    connect(ipMode, qOverload<int>(&QComboBox::activated), this, [this](int mode) {
        if (mode >= 0)
            enableAddresses(mode);
    });
}

void IpAddressPage::fill() {
    fillFields();
    // Filling the list does not emit activated, so the entries are switched here from the stored
    // mode.
    enableAddresses(std::as_const(working()).ipAddress().mode());
}

QString IpAddressPage::addressText() const {
    return fieldControl<CEditIPAddr>("ipAddress")->text();
}

void IpAddressPage::enableAddresses(int mode) {
    const bool enabled = mode != kDhcpMode;
    for (const char* name : kAddressRows) {
        controlOf(name)->setEnabled(enabled);
        captionOf(name)->setEnabled(enabled);
    }
}
