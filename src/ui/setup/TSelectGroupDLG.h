#pragma once

#include "ui/setup/TOutletsDLG.h"

// "Select Groups": the groups a user belongs to (bit i = group slot i). Only named groups are
// offered, each captioned with its name; "Ok" is the default button.
class TSelectGroupDLG : public MaskDialog {
    Q_OBJECT

  public:
    explicit TSelectGroupDLG(QWidget* parent = nullptr);

    // The names of group slots 0..7; an empty or missing name hides that slot's box.
    void setGroupNames(const QStringList& names);
};
