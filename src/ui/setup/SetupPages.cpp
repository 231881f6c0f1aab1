#include "ui/setup/SetupPages.h"

#include "ui/setup/DevicePage.h"
#include "ui/setup/GroupsPage.h"
#include "ui/setup/OutletsPage.h"
#include "ui/setup/UsersPage.h"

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
        default:
            // A page still to be built: its title band and nothing to edit.
            return new SetupPage(index, context);
    }
}
