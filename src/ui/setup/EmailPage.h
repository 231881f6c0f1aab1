#pragma once

#include "ui/setup/NetworkPage.h"

// The "Email" page: the mail server, the account the device sends with, and the pause between
// tries.
class EmailPage : public NetworkPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 8;

    explicit EmailPage(SetupContext& context);

    void fill() override;

    // Handlers, named after their controls.
    void serverAddressChange();
    void emailUserNameChange();
    void emailPasswordChange();
    void emailAddressChange();
    void retryDelayChange();
    void emailEnabledClick();

  private:
    CEditIPAddr* serverAddress;
    QLineEdit* emailUserName;
    QLineEdit* emailPassword;
    QLineEdit* emailAddress;
    QLineEdit* retryDelay;
    QCheckBox* emailEnabled;
};
