#pragma once

#include "ui/setup/NetworkPage.h"

// The "Web Server" page: on or off, its port, and SSL, which moves the port to its usual one.
class WebServerPage : public NetworkPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 5;

    explicit WebServerPage(SetupContext& context);

    // Shows the stored port as it is, also with SSL on (a port such as 8443 stays).
    void fill() override;

    void webSSLClick();

  private:
    QCheckBox* webSSL;
};
