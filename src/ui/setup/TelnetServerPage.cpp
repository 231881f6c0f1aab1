/*
 * Describes the enable box and the port as a table of rows; the constructor hands it to the
 * inherited code, which also fills the controls, so no per-field code is needed.
 */
#include "ui/setup/TelnetServerPage.h"

namespace {

const FieldRow kRows[] = {
    FieldRow::box("telnetEnable", "Label23", "Enable:", 0, &TelnetServerFields::enabled)
        .labelled("Telnet Server")
        .coloured(),
    FieldRow::number("telnetPort", "Label24", "Port:", 1, &TelnetServerFields::port, 49, 5)
        .digits()
        .range(1, 65535, "The Telnet Port must be between 1 and 65535"),
};

}  // namespace

TelnetServerPage::TelnetServerPage(SetupContext& context) : NetworkPage(kIndex, context) {
    addFields(kRows);
}

void TelnetServerPage::fill() {
    fillFields();
}
