#include "ui/setup/OutletsPage.h"

#include <QComboBox>
#include <QLineEdit>

#include "config/ConfigImage.h"

namespace {

constexpr int kOutletCount = 8;

// Entry i of "Initial State:" is the stored value i + 1.
const char* const kInitialStates[] = {"Last", "On", "Off"};

const FieldRow kRows[] = {
    FieldRow::list("outletSelect", "Label12", "Select Outlet:", 0, 145),
    // An empty name is refused on leaving and never stored.
    FieldRow::text("outletName", "Label13", "Name:", 1, &OutletFields::name, 145, 20)
        .required("Outlet Name")
        .ofRecord(),
    FieldRow::pick("initialStateCB", "Label15", "Initial State:", 2, &OutletFields::initialState,
                   81, kInitialStates, 1)
        .ofRecord(),
};

}  // namespace

OutletsPage::OutletsPage(SetupContext& context) : SetupPage(kIndex, context) {
    setColumn({16, 120, 36, 32});
    addFields(kRows);
    outletSelect = fieldControl<QComboBox>("outletSelect");
    connect(outletSelect, qOverload<int>(&QComboBox::activated), this,
            [this] { guarded([this] { outletSelectChange(); }); });
    // The list shows the names: an edited name shows there at once.
    connect(fieldControl<QLineEdit>("outletName"), &QLineEdit::textChanged, this, [this] {
        if (storing() && pickedOutlet() != 0)
            showOutletNames(pickedOutlet() - 1);
    });
}

int OutletsPage::pickedOutlet() const {
    const int row = outletSelect->currentIndex();
    return row >= 0 && row < kOutletCount ? row + 1 : 0;
}

int OutletsPage::recordBase() const {
    const int outlet = pickedOutlet();
    return outlet == 0 ? -1 : Section(kOutletsSection).recordBase(outlet - 1);
}

void OutletsPage::showOutletNames(int row) {
    // Setting the entries from the program is not a pick by the user.
    const QSignalBlocker quiet(outletSelect);
    outletSelect->clear();
    for (int k = 1; k <= kOutletCount; ++k)
        outletSelect->addItem(working().outlet(k).name());
    outletSelect->setCurrentIndex(row);
}

void OutletsPage::fill() {
    showOutletNames(0);
    outletSelectChange();
}

void OutletsPage::outletSelectChange() {
    if (recordBase() < 0)
        return;
    const Showing showing(*this);
    fillFields(Rows::OfRecord);
}
