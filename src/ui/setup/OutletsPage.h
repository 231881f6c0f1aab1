#pragma once

#include "ui/setup/SetupPage.h"

class QComboBox;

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

    void outletSelectChange();

  protected:
    // The picked outlet's record, or -1 while none is picked.
    int recordBase() const override;

  private:
    // The outlet picked (1..8), or 0 when none is.
    int pickedOutlet() const;
    // Refills "Select Outlet:" from the eight names and picks entry `row`.
    void showOutletNames(int row);

    QComboBox* outletSelect;
};
