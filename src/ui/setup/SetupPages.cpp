#include "ui/setup/SetupPages.h"

#include "ui/setup/DevicePage.h"
#include "ui/setup/OutletsPage.h"

SetupPage* MakeSetupPage(int index, SetupContext& context) {
    switch (index) {
        case DevicePage::kIndex:
            return new DevicePage(context);
        case OutletsPage::kIndex:
            return new OutletsPage(context);
        default:
            // A page still to be built: its title band and nothing to edit.
            return new SetupPage(index, context);
    }
}
