#include "ui/setup/SyslogPage.h"

#include <QCheckBox>

#include "config/ConfigImage.h"
#include "widgets/UEditIPAddr.h"

SyslogPage::SyslogPage(SetupContext& context) : NetworkPage(kIndex, context) {
    caption("Label44", QStringLiteral("Server IP Address:"), 0);
    syslogAddress = addressEntry("syslogAddress", 0);
    caption("Label45", QStringLiteral("Enable:"), 1);
    SyslogEnable = box("SyslogEnable", 1);

    onAddressExit(syslogAddress, [this] { syslogAddressExit(); });
    onToggle(SyslogEnable, [this] { SyslogEnableClick(); });
}

void SyslogPage::fill() {
    const auto section = working().syslog();
    showAddress(syslogAddress, section.server());
    SyslogEnable->setChecked(section.enabled() == 1);
}

void SyslogPage::syslogAddressExit() {
    // Not compared here: switching pages looks at the Syslog section again.
    working().syslog().setServer(syslogAddress->text());
}

void SyslogPage::SyslogEnableClick() {
    working().syslog().setEnabled(SyslogEnable->isChecked() ? 1 : 0);
    RefreshPageMark();
}
