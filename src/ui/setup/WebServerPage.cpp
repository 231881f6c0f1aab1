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
    working().webServer().setEnabled(webEnable->isChecked() ? 1 : 0);
    RefreshPageMark();
}

void WebServerPage::webPortChange() {
    if (!webPort->text().isEmpty())
        working().webServer().setPort(static_cast<quint16>(TextToInt(webPort->text())));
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
    // Showing the port runs webPortChange, which stores the same port again.
    webPort->setText(QString::number(section.port()));
    RefreshPageMark();
}
