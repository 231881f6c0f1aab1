#include "ui/setup/SyslogPage.h"

#include <QCheckBox>

#include "config/ConfigImage.h"
#include "widgets/UEditIPAddr.h"

SyslogPage::SyslogPage(SetupContext& context) : NetworkPage(kIndex, context) {
    caption("Label44", QStringLiteral("Server IP Address:"), 0);
    syslogAddress = addressEntry("syslogAddress", 0);
    caption("Label45", QStringLiteral("Enable:"), 1);
    SyslogEnable = box("SyslogEnable", 1);

    // Stored at every key as well as on leaving: a menu command (a save) takes no focus.
    onAddressKey(syslogAddress, [this] { syslogAddressExit(); });
    onAddressExit(syslogAddress, [this] { syslogAddressExit(); });
    onToggle(SyslogEnable, [this] { SyslogEnableClick(); });
}

void SyslogPage::fill() {
    const auto section = working().syslog();
    showAddress(syslogAddress, section.server());
    SyslogEnable->setChecked(section.enabled() == 1);
}

void SyslogPage::syslogAddressExit() {
    working().syslog().setServer(syslogAddress->text());
    // An address alone is an edit too: the page is marked for the upload.
    RefreshPageMark();
}

void SyslogPage::SyslogEnableClick() {
    if (storing())
        working().syslog().setEnabled(SyslogEnable->isChecked() ? 1 : 0);
    RefreshPageMark();
}
