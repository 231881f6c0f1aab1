#pragma once

#include "ui/setup/NetworkPage.h"

// The "Syslog" page: the server the device sends its log to, and whether it does.
class SyslogPage : public NetworkPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 10;

    explicit SyslogPage(SetupContext& context);

    void fill() override;
};
