#include "ui/setup/GroupsPage.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "config/ConfigImage.h"
#include "config/RecordLists.h"
#include "ui/setup/ChangeTracker.h"
#include "ui/setup/TOutletsDLG.h"
#include "ui/setup/UsersPage.h"
#include "widgets/FormBuilder.h"
#include "widgets/MessageBox.h"

using namespace FormBuilder;

namespace {

const QString kSeparator = QStringLiteral("--");
const QString kAddGroup = QStringLiteral("Add Group");
const QString kDeleteGroup = QStringLiteral("Delete Group");

int groupSlots() {
    return Section(kGroupsSection).recordCount;
}

}  // namespace

GroupsPage::GroupsPage(SetupContext& context) : SetupPage(kIndex, context) {
    label(this, "Label24", QStringLiteral("Select Group:"), 16, 40);
    groupSelect = new QComboBox(this);
    groupSelect->setObjectName(QStringLiteral("groupSelect"));
    groupSelect->setGeometry(120, 36, 145, 21);
    label(this, "Label25", QStringLiteral("Name:"), 16, 72);
    groupName = edit(this, "groupName", 120, 68, 145, 21, 20);
    label(this, "Label26", QStringLiteral("Outlets:"), 16, 104);
    groupSelectOutletBTN =
        button(this, "groupSelectOutletBTN", QStringLiteral("Select Outlets..."), 120, 100, 113);

    connect(groupSelect, qOverload<int>(&QComboBox::activated), this,
            [this] { guarded([this] { groupSelectChange(); }); });
    connect(groupName, &QLineEdit::textChanged, this,
            [this] { guarded([this] { groupNameChange(); }); });
    onExit(groupName, [this] { groupNameExit(); });
    connect(groupSelectOutletBTN, &QPushButton::clicked, this,
            [this] { guarded([this] { groupSelectOutletBTNClick(); }); });
    keepLastGood(groupName, [this]() -> ImageBytes {
        const int group = selectedGroup();
        return group < 0 ? ImageBytes{}
                         : bytesOf(GroupFields::name, Section(kGroupsSection).recordBase(group));
    });
}

int GroupsPage::usedGroups() {
    return std::min<int>(working().header().groupCount(), groupSlots());
}

int GroupsPage::selectedGroup() {
    const int row = groupSelect->currentIndex();
    return row >= 0 && row < usedGroups() ? row : -1;
}

void GroupsPage::showGroupNames(int row) {
    // Setting the entries from the program is not a pick by the user.
    const QSignalBlocker quiet(groupSelect);
    groupSelect->clear();
    const int used = usedGroups();
    for (int g = 0; g < used; ++g)
        groupSelect->addItem(working().group(g).name());
    groupSelect->addItem(kSeparator);
    if (used < groupSlots())
        groupSelect->addItem(kAddGroup);
    if (used >= 1)
        groupSelect->addItem(kDeleteGroup);
    groupSelect->setCurrentIndex(row);
}

void GroupsPage::clearFields() {
    {
        const QSignalBlocker quiet(groupSelect);
        groupSelect->setCurrentIndex(-1);
    }
    remembered_ = -1;
    groupName->clear();
}

void GroupsPage::fill() {
    // A group remembered before may no longer exist (a new configuration was opened meanwhile).
    clearFields();
    showGroupNames(-1);
}

void GroupsPage::showGroup(int slot) {
    {
        const QSignalBlocker quiet(groupSelect);
        groupSelect->setCurrentIndex(slot);
    }
    remembered_ = slot;
    const Showing showing(*this);
    groupName->setText(working().group(slot).name());
}

void GroupsPage::groupSelectChange() {
    const int row = groupSelect->currentIndex();
    if (row < 0)
        return;
    if (row < usedGroups()) {
        showGroup(row);
        return;
    }
    // The commands follow the groups; a group may well be called "Add Group".
    const QString command = groupSelect->itemText(row);
    if (command == kAddGroup)
        addGroup();
    else if (command == kDeleteGroup)
        deleteGroup();
    else
        // The separator edits no group: an empty name shows that typing there stores nothing.
        clearFields();
}

void GroupsPage::addGroup() {
    const int c = usedGroups();
    if (c >= groupSlots()) {
        MessageBox::error(QStringLiteral("Too many groups"), MessageBox::Beep::No, this);
        showGroupNames(remembered_);
        return;
    }
    // A new group starts from a zeroed slot: nothing of an earlier configuration's group there.
    RecordLists::ZeroRecord(working(), kGroupsSection, c);
    auto group = working().group(c);
    group.setName(QStringLiteral("NewGroup") + QString::number(c));
    group.setOutletMask(0);
    working().header().setGroupCount(static_cast<quint8>(c + 1));
    fill();
    showGroup(c);
    RefreshPageMark();
}

void GroupsPage::deleteGroup() {
    const int used = usedGroups();
    if (remembered_ < 0 || remembered_ >= used) {
        MessageBox::information(QLatin1String(kNoGroupSelected), MessageBox::Beep::No, this);
        showGroupNames(-1);
        return;
    }
    const QString name = working().group(remembered_).name();
    QString question = QStringLiteral("Delete group ") + name + QStringLiteral(" ?");
    // What refers to the group is named, so that nothing changes its target unseen.
    const RecordLists::GroupReferences references =
        RecordLists::ReferencesToGroup(working(), remembered_);
    if (!references.isEmpty())
        question += QStringLiteral("\r\rIt is used by:\r") +
                    references.describe(working()).join(QLatin1Char('\r')) +
                    QStringLiteral("\rThey will then apply to no outlet or group.");
    if (!MessageBox::confirm(question, MessageBox::Beep::No, this)) {
        showGroupNames(remembered_);
        return;
    }
    RecordLists::DeleteGroup(working(), remembered_);
    {
        const Showing showing(*this);
        fill();
    }
    // Marked at once, so that the deletion is not left out of the next upload; so are the pages
    // whose references to groups moved with it.
    RefreshPageMark();
    for (int section : {kUsersSection, kTimedEventsSection, kAutoPingSection})
        context().tracker.RefreshPageMark(Section(section).page);
}

bool GroupsPage::nameTaken(const QString& name) {
    const int self = selectedGroup();
    const int used = usedGroups();
    for (int g = 0; g < used; ++g) {
        if (g != self && working().group(g).name() == name)
            return true;
    }
    return false;
}

void GroupsPage::groupNameChange() {
    const int group = selectedGroup();
    if (group < 0)
        return;
    // An empty or another group's name is refused on leaving and never stored.
    const QString name = groupName->text();
    storeEdit(groupName, !name.isEmpty() && !nameTaken(name),
              [&] { working().group(group).setName(name); });
    if (storing())
        showGroupNames(group);
}

void GroupsPage::groupNameExit() {
    if (!RequireValue(QStringLiteral("Group Name"), groupName))
        return;
    const QString name = groupName->text();
    if (usedGroups() >= 2 && nameTaken(name))
        refuse(QStringLiteral("Group ") + name + QStringLiteral(" is already used") +
                   QStringLiteral("\r") + QStringLiteral("Please select a different one"),
               groupName, true, true);
}

void GroupsPage::groupSelectOutletBTNClick() {
    TOutletsDLG* dialog = context().dialogs.outlets;
    const int group = selectedGroup();
    if (group < 0 || !dialog) {
        MessageBox::information(QLatin1String(kNoGroupSelected), MessageBox::Beep::No, this);
        return;
    }
    // The outlets' own names, as the Users page shows them.
    dialog->setOutletNames(OutletNames(working()));
    dialog->setMask(working().group(group).outletMask());
    if (dialog->execModal()) {
        working().group(group).setOutletMask(dialog->mask());
        RefreshPageMark();
    }
}
