/*
 * Turns a tab position into the page object that edits it. SetupView calls the function once per
 * position while it builds its tabs, and the shared context goes on to whichever page is made. The
 * positions live in the page classes as kIndex, so the switch holds no numbers of its own.
 */
#include "ui/setup/SetupPages.h"

#include "ui/setup/AutoPingPage.h"
#include "ui/setup/DevicePage.h"
#include "ui/setup/EmailPage.h"
#include "ui/setup/GroupsPage.h"
#include "ui/setup/IpAddressPage.h"
#include "ui/setup/OutletsPage.h"
#include "ui/setup/SnmpAgentPage.h"
#include "ui/setup/SyslogPage.h"
#include "ui/setup/TelnetServerPage.h"
#include "ui/setup/TimePage.h"
#include "ui/setup/TimedEventsPage.h"
#include "ui/setup/UsersPage.h"
#include "ui/setup/WebServerPage.h"

// The page comes from new, so the caller must take it over, as SetupView does through addTab. Two
// pages with the same kIndex would be duplicate case labels and would not compile. The index is
// not range-checked: a value that no case names gets the plain page.
SetupPage* MakeSetupPage(int index, SetupContext& context) {
    switch (index) {
        case DevicePage::kIndex:
            return new DevicePage(context);
        case OutletsPage::kIndex:
            return new OutletsPage(context);
        case UsersPage::kIndex:
            return new UsersPage(context);
        case GroupsPage::kIndex:
            return new GroupsPage(context);
        case IpAddressPage::kIndex:
            return new IpAddressPage(context);
        case WebServerPage::kIndex:
            return new WebServerPage(context);
        case TelnetServerPage::kIndex:
            return new TelnetServerPage(context);
        case SnmpAgentPage::kIndex:
            return new SnmpAgentPage(context);
        case EmailPage::kIndex:
            return new EmailPage(context);
        case TimePage::kIndex:
            return new TimePage(context);
        case SyslogPage::kIndex:
            return new SyslogPage(context);
        case TimedEventsPage::kIndex:
            return new TimedEventsPage(context);
        case AutoPingPage::kIndex:
            return new AutoPingPage(context);
        default:
            // A page still to be built: its title band and nothing to edit.
            return new SetupPage(index, context);
    }
}
