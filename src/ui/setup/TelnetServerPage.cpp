#include "ui/setup/TelnetServerPage.h"

#include <QCheckBox>
#include <QLineEdit>

#include "config/ConfigImage.h"
#include "core/TextNumbers.h"

TelnetServerPage::TelnetServerPage(SetupContext& context) : NetworkPage(kIndex, context) {
    caption("Label23", QStringLiteral("Enable:"), 0);
    telnetEnable = box("telnetEnable", 0, QStringLiteral("Telnet Server"));
    caption("Label24", QStringLiteral("Port:"), 1);
    telnetPort = textField("telnetPort", 1, 49, 5);
    useFocusColour(telnetEnable);
    digitsOnly(telnetPort);

    onToggle(telnetEnable, [this] { telnetEnableClick(); });
    onText(telnetPort, [this] { telnetPortChange(); });
    onExit(telnetPort, [this] { telnetPortExit(); });
    keepLastGood(telnetPort, [] { return bytesOf(TelnetServerFields::port); });
}

void TelnetServerPage::fill() {
    const auto section = working().telnetServer();
    telnetEnable->setChecked(section.enabled() == 1);
    telnetPort->setText(QString::number(section.port()));
}

void TelnetServerPage::telnetEnableClick() {
    if (storing())
        working().telnetServer().setEnabled(telnetEnable->isChecked() ? 1 : 0);
    RefreshPageMark();
}

void TelnetServerPage::telnetPortChange() {
    if (storing()) {
        if (portValid(telnetPort))
            working().telnetServer().setPort(static_cast<quint16>(TextToInt(telnetPort->text())));
        else
            restoreLastGood(telnetPort);
    }
    RefreshPageMark();
}

void TelnetServerPage::telnetPortExit() {
    checkRange(telnetPort, 1, 65535, QStringLiteral("The Telnet Port must be between 1 and 65535"));
}
