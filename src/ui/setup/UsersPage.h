#pragma once

#include "ui/setup/SetupPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The names of outlets 1..8, as the Select Outlets dialog shows them.
QStringList OutletNames(ConfigImage& image);

// The "Users" page: the device's user accounts, one at a time as picked in "Select User:", whose
// list ends with the commands to add and delete users. Every edit goes into the picked user's
// record in the working copy.
class UsersPage : public SetupPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 2;

    static constexpr const char* kNoUserSelected = "No User Selected !";
    static constexpr const char* kOnlyUser =
        "The only user cannot be deleted\rThe device needs at least one user";

    explicit UsersPage(SetupContext& context);

    // FillUsersPage: no user picked, empty fields, the list rebuilt, the PIN only with a modem.
    void fill() override;
    // Refused while a picked user has no password.
    bool canLeave() override;

    // Handlers, named after their controls.
    void userSelectChange();
    void UserNameChange();
    void UserNameExit();
    void userRoleChange();
    void userPasswordChange();
    void userPasswordExit();
    void userEmailChange();
    void userSendMailClick();
    void userPinChange();
    void userPinExit();
    void Button5Click();
    void selectGroupBTNClick();

  private:
    void buildFields();
    void connectHandlers();
    // Users in slots 0 .. usedUsers() - 1; a count beyond the slots is read as all slots.
    int usedUsers();
    // The user picked in the list, or -1.
    int selectedUser();
    // Rebuilds the list entries and picks entry `row` (-1: none) without running its handler.
    void showUserNames(int row);
    // Picks and remembers `slot` and shows its fields.
    void showUser(int slot);
    // Nothing picked or remembered, and the fields empty.
    void clearFields();
    void addUser();
    void deleteUser();
    // Another used slot than the picked user's holds `name`.
    bool nameTaken(const QString& name);
    bool pinValid() const;

    QComboBox* userSelect;
    QLineEdit* UserName;
    QComboBox* userRole;
    QLineEdit* userPassword;
    QLineEdit* userEmail;
    QCheckBox* userSendMail;
    QLabel* userPinLabel;
    QLineEdit* userPin;
    QPushButton* Button5;
    QPushButton* selectGroupBTN;
    // The user "Delete User" removes, or -1.
    int remembered_ = -1;
};
