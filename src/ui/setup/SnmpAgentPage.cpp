#include "ui/setup/SnmpAgentPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <utility>

#include "config/ConfigImage.h"
#include "widgets/FormBuilder.h"
#include "widgets/UEditIPAddr.h"

SnmpAgentPage::SnmpAgentPage(SetupContext& context) : NetworkPage(kIndex, context) {
    caption("Label25", QStringLiteral("Read Comunity:"), 0);
    readCommunity = textField("readCommunity", 0, 201, 32);
    caption("Label26", QStringLiteral("Write Comunity:"), 1);
    writeCommunity = textField("writeCommunity", 1, 201, 32);
    caption("Label27", QStringLiteral("Select Manager:"), 2);
    selectManager = FormBuilder::pickList(this, "selectManager", 136, rowTop(2), 49);
    for (int m = 1; m <= kManagerCount; ++m)
        selectManager->addItem(QString::number(m));
    selectManager->setCurrentIndex(-1);
    caption("Label28", QStringLiteral("Enable:"), 3);
    snmpEnable = box("snmpEnable", 3);
    caption("Label29", QStringLiteral("IP Address:"), 4);
    snmpIPAddress = addressEntry("snmpIPAddress", 4);
    useFocusColour(snmpEnable);

    onText(readCommunity, [this] { readCommunityChange(); });
    onExit(readCommunity, [this] { readCommunityExit(); });
    onText(writeCommunity, [this] { writeCommunityChange(); });
    onExit(writeCommunity, [this] { writeCommunityExit(); });
    keepLastGood(readCommunity, [] { return bytesOf(SnmpAgentFields::communityRead); });
    keepLastGood(writeCommunity, [] { return bytesOf(SnmpAgentFields::communityWrite); });
    onPick(selectManager, [this] { selectManagerChange(); });
    onToggle(snmpEnable, [this] { snmpEnableClick(); });
    // Stored at every key as well as on leaving: a menu command (a save) takes no focus.
    onAddressKey(snmpIPAddress, [this] { snmpIPAddressChange(); });
    onAddressExit(snmpIPAddress, [this] { snmpIPAddressChange(); });
}

int SnmpAgentPage::chosenManager() const {
    const int m = selectManager->currentIndex();
    return m >= 0 && m < kManagerCount ? m : -1;
}

void SnmpAgentPage::fill() {
    const auto section = working().snmpAgent();
    readCommunity->setText(section.communityRead());
    writeCommunity->setText(section.communityWrite());
    selectManager->setCurrentIndex(-1);
}

void SnmpAgentPage::readCommunityChange() {
    // An empty community is refused on leaving and never stored.
    if (storing()) {
        if (!readCommunity->text().isEmpty())
            working().snmpAgent().setCommunityRead(readCommunity->text());
        else
            restoreLastGood(readCommunity);
    }
    RefreshPageMark();
}

void SnmpAgentPage::writeCommunityChange() {
    if (storing()) {
        if (!writeCommunity->text().isEmpty())
            working().snmpAgent().setCommunityWrite(writeCommunity->text());
        else
            restoreLastGood(writeCommunity);
    }
    RefreshPageMark();
}

void SnmpAgentPage::readCommunityExit() {
    RequireValue(QStringLiteral("Read Comunity"), readCommunity);
}

void SnmpAgentPage::writeCommunityExit() {
    RequireValue(QStringLiteral("Write Comunity"), writeCommunity);
}

void SnmpAgentPage::selectManagerChange() {
    const int m = chosenManager();
    if (m < 0)
        return;
    const auto manager = std::as_const(working()).snmpAgent().manager(m);
    {
        const Showing showing(*this);
        snmpEnable->setChecked(manager.enabled() == 1);
        showAddress(snmpIPAddress, manager.address());
    }
    RefreshPageMark();
}

void SnmpAgentPage::snmpEnableClick() {
    const int m = chosenManager();
    if (m < 0)
        return;
    if (storing())
        working().snmpAgent().manager(m).setEnabled(snmpEnable->isChecked() ? 1 : 0);
    RefreshPageMark();
}

void SnmpAgentPage::snmpIPAddressChange() {
    const int m = chosenManager();
    if (m < 0)
        return;
    working().snmpAgent().manager(m).setAddress(snmpIPAddress->text());
    // An address alone is an edit too: the page is marked for the upload.
    RefreshPageMark();
}
