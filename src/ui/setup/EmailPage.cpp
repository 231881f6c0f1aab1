#include "ui/setup/EmailPage.h"

#include <QCheckBox>
#include <QLineEdit>

#include "config/ConfigImage.h"
#include "core/TextNumbers.h"
#include "widgets/UEditIPAddr.h"

EmailPage::EmailPage(SetupContext& context) : NetworkPage(kIndex, context) {
    caption("Label30", QStringLiteral("Server IP Address:"), 0);
    serverAddress = addressEntry("serverAddress", 0);
    caption("Label31", QStringLiteral("User Name:"), 1);
    emailUserName = textField("emailUserName", 1, 201, 32);
    caption("Label32", QStringLiteral("Password:"), 2);
    emailPassword = textField("emailPassword", 2, 201, 32, true);
    caption("Label33", QStringLiteral("EmailAddress:"), 3);
    emailAddress = textField("emailAddress", 3, 241, 64);
    caption("Label34", QStringLiteral("Retry Delay:"), 4);
    retryDelay = textField("retryDelay", 4, 41, 3);
    caption("Label35", QStringLiteral("Enabled:"), 5);
    emailEnabled = box("emailEnabled", 5);
    digitsOnly(retryDelay);

    onAddressKey(serverAddress, [this] { serverAddressChange(); });
    onAddressExit(serverAddress, [this] { serverAddressChange(); });
    onText(emailUserName, [this] { emailUserNameChange(); });
    onText(emailPassword, [this] { emailPasswordChange(); });
    onText(emailAddress, [this] { emailAddressChange(); });
    onText(retryDelay, [this] { retryDelayChange(); });
    onToggle(emailEnabled, [this] { emailEnabledClick(); });
}

void EmailPage::fill() {
    const auto section = working().email();
    showAddress(serverAddress, section.server());
    emailUserName->setText(section.account());
    emailPassword->setText(section.password());
    emailAddress->setText(section.address());
    retryDelay->setText(QString::number(section.retryPause()));
    emailEnabled->setChecked(section.enabled() != 0);
}

void EmailPage::serverAddressChange() {
    if (storing())
        working().email().setServer(serverAddress->text());
    RefreshPageMark();
}

void EmailPage::emailUserNameChange() {
    if (storing())
        working().email().setAccount(emailUserName->text());
    RefreshPageMark();
}

void EmailPage::emailPasswordChange() {
    if (storing())
        working().email().setPassword(emailPassword->text());
    RefreshPageMark();
}

void EmailPage::emailAddressChange() {
    if (storing())
        working().email().setAddress(emailAddress->text());
    RefreshPageMark();
}

void EmailPage::retryDelayChange() {
    // An emptied field is reported as not a number; the pause keeps its value.
    const auto pause = static_cast<quint16>(TextToInt(retryDelay->text()));
    if (storing())
        working().email().setRetryPause(pause);
    RefreshPageMark();
}

void EmailPage::emailEnabledClick() {
    auto section = working().email();
    if (storing())
        section.setEnabled(emailEnabled->isChecked() ? 1 : 0);
    // The box is stored and marked even when the pause below cannot be read.
    RefreshPageMark();
    const auto pause = static_cast<quint16>(TextToInt(retryDelay->text()));
    if (storing())
        section.setRetryPause(pause);
    RefreshPageMark();
}
