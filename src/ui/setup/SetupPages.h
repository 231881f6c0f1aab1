#pragma once

#include "ui/setup/SetupPage.h"

// The page of the Setup view at `index` (0 .. 12), in tab order. Adding a page is adding its
// class and its line in SetupPages.cpp.
SetupPage* MakeSetupPage(int index, SetupContext& context);
