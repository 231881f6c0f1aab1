#include "ui/setup/OutletsPage.h"

#include <QComboBox>
#include <QLineEdit>
#include <utility>

#include "config/ConfigImage.h"
#include "widgets/FormBuilder.h"

using namespace FormBuilder;

namespace {

constexpr int kOutletCount = 8;

// Entry i of "Initial State:" is the stored value i + 1.
const char* const kInitialStates[] = {"Last", "On", "Off"};

}  // namespace

OutletsPage::OutletsPage(SetupContext& context) : SetupPage(kIndex, context) {
    label(this, "Label12", QStringLiteral("Select Outlet:"), 16, 40);
    outletSelect = pickList(this, "outletSelect", 120, 36, 145);
    label(this, "Label13", QStringLiteral("Name:"), 16, 72);
    outletName = edit(this, "outletName", 120, 68, 145, 21, 20);
    label(this, "Label15", QStringLiteral("Initial State:"), 16, 104);
    initialStateCB = pickList(this, "initialStateCB", 120, 100, 81);
    for (const char* state : kInitialStates)
        initialStateCB->addItem(QLatin1String(state));
    initialStateCB->setCurrentIndex(-1);

    connect(outletSelect, qOverload<int>(&QComboBox::activated), this,
            [this] { guarded([this] { outletSelectChange(); }); });
    connect(outletName, &QLineEdit::textChanged, this,
            [this] { guarded([this] { outletNameChange(); }); });
    onExit(outletName, [this] { outletNameExit(); });
    keepLastGood(outletName, [this]() -> ImageBytes {
        const int outlet = pickedOutlet();
        return outlet == 0
                   ? ImageBytes{}
                   : bytesOf(OutletFields::name, Section(kOutletsSection).recordBase(outlet - 1));
    });
    connect(initialStateCB, qOverload<int>(&QComboBox::activated), this,
            [this] { guarded([this] { initialStateCBChange(); }); });
}

int OutletsPage::pickedOutlet() const {
    const int row = outletSelect->currentIndex();
    return row >= 0 && row < kOutletCount ? row + 1 : 0;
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
    const int outlet = pickedOutlet();
    if (outlet == 0)
        return;
    const Showing showing(*this);
    const auto record = std::as_const(working()).outlet(outlet);
    outletName->setText(record.name());
    const int state = record.initialState();
    initialStateCB->setCurrentIndex(state >= 1 && state <= 3 ? state - 1 : -1);
}

void OutletsPage::outletNameChange() {
    const int outlet = pickedOutlet();
    if (outlet == 0)
        return;
    // An empty name is refused on leaving and never stored.
    if (storing()) {
        if (!outletName->text().isEmpty())
            working().outlet(outlet).setName(outletName->text());
        else
            restoreLastGood(outletName);
        showOutletNames(outlet - 1);
    }
    RefreshPageMark();
}

void OutletsPage::outletNameExit() {
    RequireValue(QStringLiteral("Outlet Name"), outletName);
}

void OutletsPage::initialStateCBChange() {
    const int outlet = pickedOutlet();
    const int row = initialStateCB->currentIndex();
    if (outlet == 0 || row < 0)
        return;
    working().outlet(outlet).setInitialState(static_cast<quint8>(row + 1));
    RefreshPageMark();
}
