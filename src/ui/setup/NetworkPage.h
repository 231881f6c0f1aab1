#pragma once

#include "ui/setup/SetupPage.h"

// What the network service pages share: one column of captioned controls, built from the
// page's table of rows.
class NetworkPage : public SetupPage {
    Q_OBJECT

  protected:
    NetworkPage(int index, SetupContext& context);
};
