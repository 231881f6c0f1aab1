#pragma once

#include "ui/setup/RecordListPage.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The names of outlets 1..8, as the Select Outlets dialog shows them.
QStringList OutletNames(ConfigImage& image);

// The "Users" page: the device's user accounts, one at a time as picked in "Select User:", whose
// list ends with the commands to add and delete users. Every edit goes into the picked user's
// record in the working copy.
class UsersPage : public RecordListPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 2;

    static constexpr const char* kNoUserSelected = "No User Selected !";
    static constexpr const char* kOnlyUser =
        "The only user cannot be deleted\rThe device needs at least one user";

    explicit UsersPage(SetupContext& context);

    // Refused while a picked user has no password.
    bool canLeave() override;

    // Handlers, named after their controls.
    void Button5Click();
    void selectGroupBTNClick();

  protected:
    // The PIN only with a modem.
    void fillOwnFields() override;
    // The only user is never deleted: nobody could log in to the device after an upload.
    bool mayDelete(int slot) override;

  private:
    QLineEdit* userPassword;
    QLabel* userPinLabel;
    QLineEdit* userPin;
    QPushButton* Button5;
    QPushButton* selectGroupBTN;
};
