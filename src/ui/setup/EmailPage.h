#pragma once

#include "ui/setup/NetworkPage.h"

// The "Email" page: the mail server, the account the device sends with, and the pause between
// tries.
class EmailPage : public NetworkPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 8;

    explicit EmailPage(SetupContext& context);

    void fill() override;
};
