#include "ui/setup/EmailPage.h"

#include <QCheckBox>
#include <QLineEdit>

#include "config/ConfigImage.h"
#include "core/TextNumbers.h"

namespace {

const FieldRow kRows[] = {
    FieldRow::address("serverAddress", "Label30", "Server IP Address:", 0, &EmailFields::server)
        .alsoOnExit(),
    FieldRow::text("emailUserName", "Label31", "User Name:", 1, &EmailFields::account, 201, 32),
    FieldRow::text("emailPassword", "Label32", "Password:", 2, &EmailFields::password, 201, 32)
        .secret(),
    FieldRow::text("emailAddress", "Label33", "EmailAddress:", 3, &EmailFields::address, 241, 64),
    // An emptied field is reported as not a number; the pause keeps its value.
    FieldRow::number("retryDelay", "Label34", "Retry Delay:", 4, &EmailFields::retryPause, 41, 3)
        .digits(),
    FieldRow::box("emailEnabled", "Label35", "Enabled:", 5, &EmailFields::enabled).nonZeroTicks(),
};

}  // namespace

EmailPage::EmailPage(SetupContext& context) : NetworkPage(kIndex, context) {
    addFields(kRows);
    // The box also stores the pause again; the box itself is stored and marked even when the
    // pause cannot be read.
    auto* retryDelay = fieldControl<QLineEdit>("retryDelay");
    connect(fieldControl<QCheckBox>("emailEnabled"), &QCheckBox::toggled, this, [this, retryDelay] {
        guarded([this, retryDelay] {
            const auto pause = static_cast<quint16>(TextToInt(retryDelay->text()));
            if (storing())
                working().email().setRetryPause(pause);
            RefreshPageMark();
        });
    });
}

void EmailPage::fill() {
    fillFields();
}
