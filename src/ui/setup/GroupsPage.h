#pragma once

#include "ui/setup/RecordListPage.h"

class QPushButton;

// The "Groups" page: named sets of outlets, one at a time as picked in "Select Group:", whose
// list ends with the commands to add and delete groups.
class GroupsPage : public RecordListPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 3;

    static constexpr const char* kNoGroupSelected = "No Group Selected !";

    explicit GroupsPage(SetupContext& context);

    // Handlers, named after their controls.
    void groupSelectOutletBTNClick();

  protected:
    // What refers to the group is named, so that nothing changes its target unseen.
    QString deleteQuestion(int slot) const override;
    // The pages whose references to groups moved with the deletion are marked as well.
    void recordDeleted() override;

  private:
    QPushButton* groupSelectOutletBTN;
};
