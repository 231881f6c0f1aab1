/*
 * Gives the network pages one shared column layout before rows are added.
 */
#include "ui/setup/NetworkPage.h"

NetworkPage::NetworkPage(int index, SetupContext& context) : SetupPage(index, context) {
    setColumn({16, 136, 40, 28});
}
