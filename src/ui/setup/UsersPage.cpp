#include "ui/setup/UsersPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <iterator>
#include <utility>

#include "config/ConfigImage.h"
#include "config/RecordLists.h"
#include "ui/setup/TOutletsDLG.h"
#include "ui/setup/TSelectGroupDLG.h"
#include "widgets/FormBuilder.h"
#include "widgets/KeyFilters.h"
#include "widgets/MessageBox.h"

using namespace FormBuilder;

namespace {

const QString kSeparator = QStringLiteral("-");
const QString kAddUser = QStringLiteral("Add User");
const QString kDeleteUser = QStringLiteral("Delete User");

// A PIN has no digits or at least this many.
constexpr int kMinPinLength = 4;

// Entry i of "Role:" is the stored role i.
const char* const kRoles[] = {"User", "Admin"};

int userSlots() {
    return Section(kUsersSection).recordCount;
}

int groupSlots() {
    return Section(kGroupsSection).recordCount;
}

}  // namespace

QStringList OutletNames(ConfigImage& image) {
    QStringList names;
    for (int k = 1; k <= TOutletsDLG::kBoxCount; ++k)
        names << image.outlet(k).name();
    return names;
}

UsersPage::UsersPage(SetupContext& context) : SetupPage(kIndex, context) {
    buildFields();
    connectHandlers();
}

void UsersPage::buildFields() {
    label(this, "Label16", QStringLiteral("Select User:"), 16, 40);
    userSelect = pickList(this, "userSelect", 120, 36, 145);
    label(this, "Label17", QStringLiteral("Name:"), 16, 72);
    UserName = edit(this, "UserName", 120, 68, 145, 21, 20);
    label(this, "Label18", QStringLiteral("Role:"), 16, 100);
    userRole = pickList(this, "userRole", 120, 96, 81);
    for (const char* role : kRoles)
        userRole->addItem(QLatin1String(role));
    userRole->setCurrentIndex(-1);
    label(this, "Label19", QStringLiteral("Password:"), 16, 128);
    userPassword = edit(this, "userPassword", 120, 124, 145, 21, 20, true);
    label(this, "Label20", QStringLiteral("Email Address:"), 16, 156);
    userEmail = edit(this, "userEmail", 120, 152, 265, 21, 64);
    label(this, "Label21", QStringLiteral("Send Email:"), 16, 184);
    userSendMail = checkBox(this, "userSendMail", QString(), 120, 184, 17);
    useFocusColour(userSendMail);
    userPinLabel = label(this, "userPinLabel", QStringLiteral("DTMF PIN:"), 16, 212);
    userPin = edit(this, "userPin", 120, 208, 81, 21, 10, true);
    userPin->installEventFilter(new KeyPressFilter(Num19KeyPress, this));
    label(this, "Label22", QStringLiteral("Outlets:"), 16, 244);
    Button5 = button(this, "Button5", QStringLiteral("Select Outlets ..."), 120, 240, 113);
    label(this, "Label23", QStringLiteral("Groups:"), 16, 276);
    selectGroupBTN =
        button(this, "selectGroupBTN", QStringLiteral("Select Groups ..."), 120, 272, 113);
}

void UsersPage::connectHandlers() {
    const auto onText = [this](QLineEdit* field, void (UsersPage::*handler)()) {
        connect(field, &QLineEdit::textChanged, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    const auto onPick = [this](QComboBox* list, void (UsersPage::*handler)()) {
        connect(list, qOverload<int>(&QComboBox::activated), this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    const auto onClick = [this](QPushButton* button, void (UsersPage::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    onPick(userSelect, &UsersPage::userSelectChange);
    onText(UserName, &UsersPage::UserNameChange);
    onExit(UserName, [this] { UserNameExit(); });
    onPick(userRole, &UsersPage::userRoleChange);
    onText(userPassword, &UsersPage::userPasswordChange);
    onExit(userPassword, [this] { userPasswordExit(); });
    onText(userEmail, &UsersPage::userEmailChange);
    connect(userSendMail, &QCheckBox::toggled, this,
            [this] { guarded([this] { userSendMailClick(); }); });
    onText(userPin, &UsersPage::userPinChange);
    onExit(userPin, [this] { userPinExit(); });
    onClick(Button5, &UsersPage::Button5Click);
    onClick(selectGroupBTN, &UsersPage::selectGroupBTNClick);
    for (const auto& [field, def] :
         {std::pair{UserName, &UserFields::name}, std::pair{userPassword, &UserFields::password},
          std::pair{userPin, &UserFields::pin}}) {
        keepLastGood(field, [this, def = def]() -> ImageBytes {
            const int user = selectedUser();
            return user < 0 ? ImageBytes{} : bytesOf(*def, Section(kUsersSection).recordBase(user));
        });
    }
}

int UsersPage::usedUsers() {
    return std::min<int>(working().header().userCount(), userSlots());
}

int UsersPage::selectedUser() {
    const int row = userSelect->currentIndex();
    return row >= 0 && row < usedUsers() ? row : -1;
}

void UsersPage::showUserNames(int row) {
    // Setting the entries from the program is not a pick by the user.
    const QSignalBlocker quiet(userSelect);
    userSelect->clear();
    const int used = usedUsers();
    for (int s = 0; s < used; ++s)
        userSelect->addItem(working().user(s).name());
    userSelect->addItem(kSeparator);
    if (used < userSlots())
        userSelect->addItem(kAddUser);
    userSelect->addItem(kDeleteUser);
    userSelect->setCurrentIndex(row);
}

void UsersPage::clearFields() {
    {
        const QSignalBlocker quiet(userSelect);
        userSelect->setCurrentIndex(-1);
    }
    remembered_ = -1;
    // With nothing picked the field handlers store nothing; they only look at the mark again.
    UserName->clear();
    userPassword->clear();
    userPin->clear();
    userEmail->clear();
    userSendMail->setChecked(false);
    userRole->setCurrentIndex(-1);
}

void UsersPage::fill() {
    // A user remembered before may no longer exist (a new configuration was opened meanwhile).
    clearFields();
    showUserNames(-1);
    const bool modem = working().header().modemFitted() == 1;
    userPin->setVisible(modem);
    userPinLabel->setVisible(modem);
}

bool UsersPage::canLeave() {
    if (selectedUser() < 0 || !userPassword->text().isEmpty())
        return true;
    refuse(QStringLiteral("Password requires a value"), userPassword, false, true);
    return false;
}

void UsersPage::showUser(int slot) {
    {
        const QSignalBlocker quiet(userSelect);
        userSelect->setCurrentIndex(slot);
    }
    remembered_ = slot;
    const Showing showing(*this);
    const auto user = std::as_const(working()).user(slot);
    UserName->setText(user.name());
    userRole->setCurrentIndex(user.role() < std::size(kRoles) ? user.role() : -1);
    userPassword->setText(user.password());
    userEmail->setText(user.email());
    userSendMail->setChecked(user.sendMail() == 1);
    userPin->setText(user.pin());
}

void UsersPage::userSelectChange() {
    const int row = userSelect->currentIndex();
    if (row < 0)
        return;
    if (row < usedUsers()) {
        showUser(row);
        return;
    }
    // The commands follow the users; a user may well be called "Add User".
    const QString command = userSelect->itemText(row);
    if (command == kAddUser) {
        addUser();
    } else if (command == kDeleteUser) {
        deleteUser();
    } else {
        MessageBox::error(QStringLiteral("Invalid selection"), MessageBox::Beep::Yes, this);
        clearFields();
    }
}

void UsersPage::addUser() {
    const int used = usedUsers();
    if (used >= userSlots()) {
        MessageBox::error(QStringLiteral("Too many users"), MessageBox::Beep::No, this);
        showUserNames(remembered_);
        return;
    }
    const int n = used + 1;
    working().header().setUserCount(static_cast<quint8>(n));
    QString name = QStringLiteral("NewUser") + QString::number(n);
    for (int s = 0; s < n - 1; ++s) {
        if (working().user(s).name() == name) {
            name += QStringLiteral("(1)");
            break;
        }
    }
    // A new user starts from a zeroed slot: nothing of an earlier configuration's user there.
    RecordLists::ZeroRecord(working(), kUsersSection, n - 1);
    working().user(n - 1).setName(name);
    showUserNames(n - 1);
    showUser(n - 1);
    RefreshPageMark();
}

void UsersPage::deleteUser() {
    const int used = usedUsers();
    if (remembered_ < 0 || remembered_ >= used) {
        MessageBox::information(QLatin1String(kNoUserSelected), MessageBox::Beep::No, this);
        showUserNames(-1);
        return;
    }
    // Without a user nobody could log in to the device after an upload.
    if (used == 1) {
        MessageBox::error(QLatin1String(kOnlyUser), MessageBox::Beep::Yes, this);
        showUserNames(remembered_);
        return;
    }
    const QString name = working().user(remembered_).name();
    if (!MessageBox::confirm(QStringLiteral("Delete user ") + name + QStringLiteral(" ?"),
                             MessageBox::Beep::No, this)) {
        showUserNames(remembered_);
        return;
    }
    RecordLists::CloseRecordGap(working(), kUsersSection, remembered_, used);
    working().header().setUserCount(static_cast<quint8>(used - 1));
    fill();
    // The fields may have been empty already, so their handlers need not have looked.
    RefreshPageMark();
}

bool UsersPage::nameTaken(const QString& name) {
    const int self = selectedUser();
    const int used = usedUsers();
    for (int s = 0; s < used; ++s) {
        if (s != self && working().user(s).name() == name)
            return true;
    }
    return false;
}

void UsersPage::UserNameChange() {
    const int user = selectedUser();
    if (user < 0)
        return;
    // An empty or another user's name is refused on leaving and never stored.
    const QString name = UserName->text();
    storeEdit(UserName, !name.isEmpty() && !nameTaken(name),
              [&] { working().user(user).setName(name); });
    if (storing())
        showUserNames(user);
}

void UsersPage::UserNameExit() {
    if (!RequireValue(QStringLiteral("User Name"), UserName))
        return;
    const QString name = UserName->text();
    if (usedUsers() >= 2 && nameTaken(name))
        refuse(QStringLiteral("User ") + name + QStringLiteral(" already exists") +
                   QStringLiteral("\rPlease enter a different user name"),
               UserName, true, true);
}

void UsersPage::userRoleChange() {
    const int user = selectedUser();
    const int row = userRole->currentIndex();
    if (storing() && user >= 0 && row >= 0)
        working().user(user).setRole(static_cast<quint8>(row));
    RefreshPageMark();
}

void UsersPage::userPasswordChange() {
    const int user = selectedUser();
    if (user < 0) {
        RefreshPageMark();
        return;
    }
    storeEdit(userPassword, !userPassword->text().isEmpty(),
              [&] { working().user(user).setPassword(userPassword->text()); });
}

void UsersPage::userPasswordExit() {
    if (selectedUser() >= 0)
        RequireValue(QStringLiteral("Password"), userPassword);
}

void UsersPage::userEmailChange() {
    const int user = selectedUser();
    if (storing() && user >= 0)
        working().user(user).setEmail(userEmail->text());
    RefreshPageMark();
}

void UsersPage::userSendMailClick() {
    const int user = selectedUser();
    if (storing() && user >= 0)
        working().user(user).setSendMail(userSendMail->isChecked() ? 1 : 0);
    RefreshPageMark();
}

void UsersPage::userPinChange() {
    const int user = selectedUser();
    if (user < 0) {
        RefreshPageMark();
        return;
    }
    storeEdit(userPin, pinValid(), [&] { working().user(user).setPin(userPin->text()); });
}

bool UsersPage::pinValid() const {
    const auto length = userPin->text().size();
    return length == 0 || length >= kMinPinLength;
}

void UsersPage::userPinExit() {
    if (!pinValid())
        refuse(QStringLiteral("The Pin Number must be between 4 and 10 characters"), userPin, true,
               true);
}

void UsersPage::Button5Click() {
    TOutletsDLG* dialog = context().dialogs.outlets;
    const int user = selectedUser();
    if (user < 0 || !dialog) {
        MessageBox::information(QLatin1String(kNoUserSelected), MessageBox::Beep::No, this);
        RefreshPageMark();
        return;
    }
    dialog->setOutletNames(OutletNames(working()));
    dialog->setMask(working().user(user).outletMask());
    if (dialog->execModal())
        working().user(user).setOutletMask(dialog->mask());
    RefreshPageMark();
}

void UsersPage::selectGroupBTNClick() {
    const int groups = std::min<int>(working().header().groupCount(), groupSlots());
    if (groups == 0) {
        MessageBox::information(QStringLiteral("There are no groups to choose from."),
                                MessageBox::Beep::No, this);
        return;
    }
    TSelectGroupDLG* dialog = context().dialogs.groups;
    const int user = selectedUser();
    if (user < 0 || !dialog) {
        MessageBox::information(QLatin1String(kNoUserSelected), MessageBox::Beep::No, this);
        RefreshPageMark();
        return;
    }
    QStringList names;
    for (int g = 0; g < groups; ++g)
        names << working().group(g).name();
    dialog->setGroupNames(names);
    dialog->setMask(working().user(user).groupMask());
    if (dialog->execModal())
        working().user(user).setGroupMask(dialog->mask());
    RefreshPageMark();
}
