#include "ui/setup/SyslogPage.h"

namespace {

const FieldRow kRows[] = {
    // Stored at every key as well as on leaving: a menu command (a save) takes no focus. An
    // address alone is an edit too: the page is marked for the upload.
    FieldRow::address("syslogAddress", "Label44", "Server IP Address:", 0, &SyslogFields::server)
        .alsoOnExit(),
    FieldRow::box("SyslogEnable", "Label45", "Enable:", 1, &SyslogFields::enabled),
};

}  // namespace

SyslogPage::SyslogPage(SetupContext& context) : NetworkPage(kIndex, context) {
    addFields(kRows);
}

void SyslogPage::fill() {
    fillFields();
}
