/*
 * Edits one outlet group at a time; RecordListPage does the picking, adding, deleting and
 * duplicate check from the kGroups table. The name is stored through a field row, the outlet mask
 * by the button's handler after a dialog. Both work on the chosen slot of the working copy. A
 * deletion asks first, naming what uses the group, and then refreshes the marks of the pages that
 * refer to groups.
 */
#include "ui/setup/GroupsPage.h"

#include <QPushButton>

#include "config/ConfigImage.h"
#include "config/RecordLists.h"
#include "ui/setup/ChangeTracker.h"
#include "ui/setup/TOutletsDLG.h"
#include "ui/setup/UsersPage.h"
#include "widgets/FormBuilder.h"
#include "widgets/MessageBox.h"

using namespace FormBuilder;

namespace {

// Values go by position, so their order must follow RecordList. "Delete Group" is listed only
// while a group exists, and picking "--" empties the fields without a message.
const RecordList kGroups{
    kGroupsSection,                                     // section
    "groupSelect",                                      // picker
    "Label24",                                          // caption name
    "Select Group:",                                    // caption
    145,                                                // width
    "--",                                               // separator
    "Add Group",                                        // add
    "Delete Group",                                     // delete
    false,                                              // delete always
    nullptr,                                            // separator error
    "Too many groups",                                  // too many
    GroupsPage::kNoGroupSelected,                       // none chosen
    "Delete group ",                                    // delete prompt
    "groupName",                                        // name row
    "Group ",                                           // name kind
    " is already used\rPlease select a different one",  // duplicate
};

const FieldRow kRows[] = {
    // An empty or another group's name is refused on leaving and never stored.
    FieldRow::text("groupName", "Label25", "Name:", 1, &GroupFields::name, 145, 20)
        .required("Group Name")
        .ofRecord(),
};

}  // namespace

GroupsPage::GroupsPage(SetupContext& context) : RecordListPage(kIndex, context, kGroups) {
    setColumn({16, 120, 40, 28, 4});
    addRecordFields(kRows);
    label(this, "Label26", QStringLiteral("Outlets:"), 16, 104);
    groupSelectOutletBTN =
        button(this, "groupSelectOutletBTN", QStringLiteral("Select Outlets..."), 120, 100, 113);
    connect(groupSelectOutletBTN, &QPushButton::clicked, this,
            [this] { guarded([this] { groupSelectOutletBTNClick(); }); });
}

// Asked before the deletion, while the references still point at this slot. An unused group called
// Lab gives just "Delete group Lab ?".
QString GroupsPage::deleteQuestion(int slot) const {
    QString question = RecordListPage::deleteQuestion(slot);
    const RecordLists::GroupReferences references = RecordLists::ReferencesToGroup(working(), slot);
    if (!references.isEmpty())
        question += QStringLiteral("\r\rIt is used by:\r") +
                    references.describe(working()).join(QLatin1Char('\r')) +
                    QStringLiteral("\rThey will then apply to no outlet or group.");
    return question;
}

// Called by deleteRecord once the record is gone. This page is not in the list because
// deleteRecord refreshes its mark itself.
void GroupsPage::recordDeleted() {
    for (int section : {kUsersSection, kTimedEventsSection, kAutoPingSection})
        context().tracker.RefreshPageMark(Section(section).page);
}

void GroupsPage::groupSelectOutletBTNClick() {
    TOutletsDLG* dialog = context().dialogs.outlets;
    const int group = chosenSlot();
    if (group < 0 || !dialog) {
        MessageBox::information(QLatin1String(kNoGroupSelected), MessageBox::Beep::No, this);
        return;
    }
    // The outlets' own names, as the Users page shows them.
    dialog->setOutletNames(OutletNames(working()));
    // The dialog comes from the context, so it gets this group's mask before each opening.
    dialog->setMask(working().group(group).outletMask());
    // No field row covers the mask: it is stored and marked here, and a false result leaves the
    // group unchanged.
    if (dialog->execModal()) {
        working().group(group).setOutletMask(dialog->mask());
        RefreshPageMark();
    }
}
