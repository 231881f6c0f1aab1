/*
 * Shows and edits the web server settings of the working copy. The table's rows carry the enable
 * box and the port on their own, while the SSL box is wired by hand, because a click on it writes
 * two settings at once.
 */
#include "ui/setup/WebServerPage.h"

#include <QCheckBox>
#include <QLineEdit>

#include "config/ConfigImage.h"

namespace {

const FieldRow kRows[] = {
    FieldRow::box("webEnable", "Label20", "Enable:", 0, &WebServerFields::enabled).coloured(),
    FieldRow::number("webPort", "Label21", "Port:", 1, &WebServerFields::port, 49, 5)
        .digits()
        .range(1, 65535, "The Web Port must be between 1 and 65535"),
    // Stored by webSSLClick, which moves the port too.
    FieldRow::box("webSSL", "Label22", "SSL:", 2, nullptr).coloured(),
};

}  // namespace

WebServerPage::WebServerPage(SetupContext& context) : NetworkPage(kIndex, context) {
    addFields(kRows);
    webSSL = fieldControl<QCheckBox>("webSSL");
    connect(webSSL, &QCheckBox::toggled, this, [this] { guarded([this] { webSSLClick(); }); });
}

void WebServerPage::fill() {
    fillFields();
    // Not a click: the stored port stays what it is.
    const QSignalBlocker quiet(webSSL);
    // Only a stored 1 ticks the box; any other value shows as off.
    webSSL->setChecked(working().webServer().ssl() == 1);
}

void WebServerPage::webSSLClick() {
    const bool ssl = webSSL->isChecked();
    auto section = working().webServer();
    section.setSsl(ssl ? 1 : 0);
    // Either click replaces the stored port: with 8443 stored, ticking gives 443 and clearing
    // gives 80.
    section.setPort(ssl ? 443 : 80);
    {
        const Showing showing(*this);
        fieldControl<QLineEdit>("webPort")->setText(QString::number(section.port()));
    }
    RefreshPageMark();
}
