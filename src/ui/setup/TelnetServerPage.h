#pragma once

#include "ui/setup/NetworkPage.h"

// The "Telnet Server" page: on or off, and its port.
class TelnetServerPage : public NetworkPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 6;

    explicit TelnetServerPage(SetupContext& context);

    void fill() override;
};
