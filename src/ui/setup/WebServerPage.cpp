#include "ui/setup/WebServerPage.h"

#include <QCheckBox>
#include <QLineEdit>

#include "config/ConfigImage.h"
#include "core/TextNumbers.h"

WebServerPage::WebServerPage(SetupContext& context) : NetworkPage(kIndex, context) {
    caption("Label20", QStringLiteral("Enable:"), 0);
    webEnable = box("webEnable", 0);
    caption("Label21", QStringLiteral("Port:"), 1);
    webPort = textField("webPort", 1, 49, 5);
    caption("Label22", QStringLiteral("SSL:"), 2);
    webSSL = box("webSSL", 2);
    useFocusColour(webEnable);
    useFocusColour(webSSL);
    digitsOnly(webPort);

    onToggle(webEnable, [this] { webEnableClick(); });
    onText(webPort, [this] { webPortChange(); });
    onExit(webPort, [this] { webPortExit(); });
    keepLastGood(webPort, [] { return bytesOf(WebServerFields::port); });
    onToggle(webSSL, [this] { webSSLClick(); });
}

void WebServerPage::fill() {
    const auto section = working().webServer();
    webEnable->setChecked(section.enabled() == 1);
    webPort->setText(QString::number(section.port()));
    // Not a click: the stored port stays what it is.
    const QSignalBlocker quiet(webSSL);
    webSSL->setChecked(section.ssl() == 1);
}

void WebServerPage::webEnableClick() {
    if (storing())
        working().webServer().setEnabled(webEnable->isChecked() ? 1 : 0);
    RefreshPageMark();
}

void WebServerPage::webPortChange() {
    // A port outside 1..65535 is refused on leaving and never stored.
    if (storing()) {
        if (portValid(webPort))
            working().webServer().setPort(static_cast<quint16>(TextToInt(webPort->text())));
        else
            restoreLastGood(webPort);
    }
    RefreshPageMark();
}

void WebServerPage::webPortExit() {
    checkRange(webPort, 1, 65535, QStringLiteral("The Web Port must be between 1 and 65535"));
}

void WebServerPage::webSSLClick() {
    const bool ssl = webSSL->isChecked();
    auto section = working().webServer();
    section.setSsl(ssl ? 1 : 0);
    section.setPort(ssl ? 443 : 80);
    {
        const Showing showing(*this);
        webPort->setText(QString::number(section.port()));
    }
    RefreshPageMark();
}
