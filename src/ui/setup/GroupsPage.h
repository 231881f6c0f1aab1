#pragma once

#include "ui/setup/SetupPage.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// The "Groups" page: named sets of outlets, one at a time as picked in "Select Group:", whose
// list ends with the commands to add and delete groups.
class GroupsPage : public SetupPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 3;

    static constexpr const char* kNoGroupSelected = "No Group Selected !";

    explicit GroupsPage(SetupContext& context);

    // FillGroupsPage: no group picked, the name empty, the list rebuilt.
    void fill() override;

    // Handlers, named after their controls.
    void groupSelectChange();
    void groupNameChange();
    void groupNameExit();
    void groupSelectOutletBTNClick();

  private:
    // Groups in slots 0 .. usedGroups() - 1; a count beyond the slots is read as all slots.
    int usedGroups();
    // The group picked in the list, or -1.
    int selectedGroup();
    // Rebuilds the list entries and picks entry `row` (-1: none) without running its handler.
    void showGroupNames(int row);
    // Picks and remembers `slot` and shows its name.
    void showGroup(int slot);
    // Nothing picked or remembered, and the name empty.
    void clearFields();
    void addGroup();
    void deleteGroup();
    // Another used slot than the picked group's holds `name`.
    bool nameTaken(const QString& name);

    QComboBox* groupSelect;
    QLineEdit* groupName;
    QPushButton* groupSelectOutletBTN;
    // The group "Delete Group" removes, or -1.
    int remembered_ = -1;
};
