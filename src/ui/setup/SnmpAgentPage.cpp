#include "ui/setup/SnmpAgentPage.h"

#include <QComboBox>

namespace {

const char* const kManagers[SnmpAgentPage::kManagerCount] = {"1", "2", "3", "4"};

const FieldRow kRows[] = {
    // An empty community is refused on leaving and never stored.
    FieldRow::text("readCommunity", "Label25", "Read Comunity:", 0, &SnmpAgentFields::communityRead,
                   201, 32)
        .required("Read Comunity"),
    FieldRow::text("writeCommunity", "Label26", "Write Comunity:", 1,
                   &SnmpAgentFields::communityWrite, 201, 32)
        .required("Write Comunity"),
    FieldRow::pick("selectManager", "Label27", "Select Manager:", 2, nullptr, 49, kManagers),
    FieldRow::box("snmpEnable", "Label28", "Enable:", 3, &SnmpManagerFields::enabled)
        .coloured()
        .ofRecord(),
    // Stored at every key as well as on leaving: a menu command (a save) takes no focus. An
    // address alone is an edit too: the page is marked for the upload.
    FieldRow::address("snmpIPAddress", "Label29", "IP Address:", 4, &SnmpManagerFields::address)
        .ofRecord()
        .alsoOnExit(),
};

}  // namespace

SnmpAgentPage::SnmpAgentPage(SetupContext& context) : NetworkPage(kIndex, context) {
    addFields(kRows);
    selectManager = fieldControl<QComboBox>("selectManager");
    connect(selectManager, qOverload<int>(&QComboBox::activated), this,
            [this] { guarded([this] { selectManagerChange(); }); });
}

int SnmpAgentPage::recordBase() const {
    const int m = selectManager->currentIndex();
    if (m < 0 || m >= kManagerCount)
        return -1;
    const FieldDef& managers = SnmpAgentFields::managers;
    return managers.offset + m * managers.size;
}

void SnmpAgentPage::fill() {
    selectManager->setCurrentIndex(-1);
    fillFields();
}

void SnmpAgentPage::selectManagerChange() {
    if (recordBase() < 0)
        return;
    {
        const Showing showing(*this);
        fillFields(Rows::OfRecord);
    }
    RefreshPageMark();
}
