/*
 * Edits one user at a time in the working copy. The inherited record list and the row table take
 * care of the picker and the plain fields; this code adds what they do not cover: the outlet and
 * group masks chosen in dialogs, a PIN field that depends on the modem, and the conditions for
 * leaving the page and for deleting a user. Both dialogs come from the shared context and are
 * reused, so their captions and mask are set before each showing.
 */
#include "ui/setup/UsersPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "config/ConfigImage.h"
#include "config/RecordLists.h"
#include "ui/setup/TOutletsDLG.h"
#include "ui/setup/TSelectGroupDLG.h"
#include "widgets/FormBuilder.h"
#include "widgets/MessageBox.h"

using namespace FormBuilder;

namespace {

// The name row entry has to match the "UserName" control in kRows. Unlike the timed events, users
// have a delete prompt in the table, and this page adds only the mayDelete check.
const RecordList kUsers{
    kUsersSection,                                          // section
    "userSelect",                                           // picker
    "Label16",                                              // caption name
    "Select User:",                                         // caption
    145,                                                    // width
    "-",                                                    // separator
    "Add User",                                             // add
    "Delete User",                                          // delete
    true,                                                   // delete always
    "Invalid selection",                                    // separator error
    "Too many users",                                       // too many
    UsersPage::kNoUserSelected,                             // none chosen
    "Delete user ",                                         // delete prompt
    "UserName",                                             // name row
    "User ",                                                // name kind
    " already exists\rPlease enter a different user name",  // duplicate
};

// Entry i of "Role:" is the stored role i.
const char* const kRoles[] = {"User", "Admin"};

// The numbers 1 to 6 place the rows on the page; the two dialog buttons below them are placed by
// the constructor.
const FieldRow kRows[] = {
    // An empty or another user's name is refused on leaving and never stored.
    FieldRow::text("UserName", "Label17", "Name:", 1, &UserFields::name, 145, 20)
        .required("User Name")
        .ofRecord(),
    FieldRow::pick("userRole", "Label18", "Role:", 2, &UserFields::role, 81, kRoles).ofRecord(),
    FieldRow::text("userPassword", "Label19", "Password:", 3, &UserFields::password, 145, 20)
        .secret()
        .required("Password")
        .checkedInRecordOnly()
        .ofRecord(),
    FieldRow::text("userEmail", "Label20", "Email Address:", 4, &UserFields::email, 265, 64)
        .ofRecord(),
    FieldRow::box("userSendMail", "Label21", "Send Email:", 5, &UserFields::sendMail)
        .coloured()
        .ofRecord(),
    // A PIN has no digits or at least four.
    FieldRow::text("userPin", "userPinLabel", "DTMF PIN:", 6, &UserFields::pin, 81, 10)
        .secret()
        .digits()
        .minLength(4, "The Pin Number must be between 4 and 10 characters")
        .ofRecord(),
};

}  // namespace

// Outlets are numbered from 1 but the list starts at 0, so the name of outlet 1 is entry 0, which
// setOutletNames puts on box 1.
QStringList OutletNames(ConfigImage& image) {
    QStringList names;
    for (int k = 1; k <= TOutletsDLG::kBoxCount; ++k)
        names << image.outlet(k).name();
    return names;
}

// The rows must be added first, since fieldControl and captionOf find their widgets by the names
// given in kRows. The caption of the PIN is kept because it has to be hidden along with the field.
UsersPage::UsersPage(SetupContext& context) : RecordListPage(kIndex, context, kUsers) {
    setColumn({16, 120, 40, 28, 4});
    addRecordFields(kRows);
    userPassword = fieldControl<QLineEdit>("userPassword");
    userPin = fieldControl<QLineEdit>("userPin");
    userPinLabel = captionOf("userPin");
    label(this, "Label22", QStringLiteral("Outlets:"), 16, 244);
    Button5 = button(this, "Button5", QStringLiteral("Select Outlets ..."), 120, 240, 113);
    label(this, "Label23", QStringLiteral("Groups:"), 16, 276);
    selectGroupBTN =
        button(this, "selectGroupBTN", QStringLiteral("Select Groups ..."), 120, 272, 113);
    connect(Button5, &QPushButton::clicked, this, [this] { guarded([this] { Button5Click(); }); });
    connect(selectGroupBTN, &QPushButton::clicked, this,
            [this] { guarded([this] { selectGroupBTNClick(); }); });
}

// The PIN is of use only with a modem. Without one the field and its caption are hidden, not
// removed, so userPin stays valid.
void UsersPage::fillOwnFields() {
    const bool modem = working().header().modemFitted() == 1;
    userPin->setVisible(modem);
    userPinLabel->setVisible(modem);
}

// Called through SetupView before a tab switch is accepted; false sends the user back to this
// page. With no user chosen there is no password to demand, so leaving is allowed.
bool UsersPage::canLeave() {
    if (chosenSlot() < 0 || !userPassword->text().isEmpty())
        return true;
    refuse(QStringLiteral("Password requires a value"), userPassword, false, true);
    return false;
}

// The answer depends on how many users are listed, not on which one is to go: with two listed
// either may be deleted, with one the request is refused and the reason shown.
bool UsersPage::mayDelete(int) {
    if (RecordLists::ListedSlots(working(), kUsersSection).size() > 1)
        return true;
    MessageBox::error(QLatin1String(kOnlyUser), MessageBox::Beep::Yes, this);
    return false;
}

// Needs both a chosen user and the dialog; if either is absent the user's mask is left alone.
void UsersPage::Button5Click() {
    TOutletsDLG* dialog = context().dialogs.outlets;
    const int user = chosenSlot();
    if (user < 0 || !dialog) {
        MessageBox::information(QLatin1String(kNoUserSelected), MessageBox::Beep::No, this);
        RefreshPageMark();
        return;
    }
    dialog->setOutletNames(OutletNames(working()));
    // The mask must be set before execModal, since the boxes are ticked from it as the dialog
    // appears. A user allowed outlets 1 and 3 has mask 5. It is written back only after "Ok", so
    // "Cancel" changes nothing.
    dialog->setMask(working().user(user).outletMask());
    if (dialog->execModal())
        working().user(user).setOutletMask(dialog->mask());
    RefreshPageMark();
}

// Looks for groups before it looks for a user, so with no groups defined that message appears even
// when no user is chosen.
void UsersPage::selectGroupBTNClick() {
    const QList<int> groups = RecordLists::ListedSlots(working(), kGroupsSection);
    if (groups.isEmpty()) {
        MessageBox::information(QStringLiteral("There are no groups to choose from."),
                                MessageBox::Beep::No, this);
        return;
    }
    TSelectGroupDLG* dialog = context().dialogs.groups;
    const int user = chosenSlot();
    if (user < 0 || !dialog) {
        MessageBox::information(QLatin1String(kNoUserSelected), MessageBox::Beep::No, this);
        RefreshPageMark();
        return;
    }
    QStringList names;
    for (int g : groups)
        names << working().group(g).name();
    dialog->setGroupNames(names);
    dialog->setMask(working().user(user).groupMask());
    if (dialog->execModal())
        working().user(user).setGroupMask(dialog->mask());
    // Runs after "Cancel" as well; the mask is then unchanged, so the refresh has no new edit to
    // show.
    RefreshPageMark();
}
