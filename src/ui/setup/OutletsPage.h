#pragma once

#include "ui/setup/SetupPage.h"

class QComboBox;
class QLineEdit;

// The "Outlets" page: each outlet's name and the state it takes when the device starts, one
// outlet at a time as picked in "Select Outlet:". The per-outlet AutoPing fields belong to the
// AutoPing page and are left alone here.
class OutletsPage : public SetupPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 1;

    explicit OutletsPage(SetupContext& context);

    // FillOutletsPage: the eight names to pick from, outlet 1 picked and shown.
    void fill() override;

    // Handlers, named after their controls.
    void outletSelectChange();
    void outletNameChange();
    void outletNameExit();
    void initialStateCBChange();

  private:
    // The outlet picked (1..8), or 0 when none is.
    int pickedOutlet() const;
    // Refills "Select Outlet:" from the eight names and picks entry `row`.
    void showOutletNames(int row);

    QComboBox* outletSelect;
    QLineEdit* outletName;
    QComboBox* initialStateCB;
};
