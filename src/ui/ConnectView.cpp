/*
 * Lays out the connect panel at fixed positions and gives its owner plain getters and setters for
 * the entries. Button clicks go straight to the handlers passed in; the view itself does not act
 * on a device.
 */
#include "ui/ConnectView.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "widgets/FormBuilder.h"
#include "widgets/UEditIPAddr.h"

using namespace FormBuilder;

ConnectView::ConnectView(QWidget* parent, const Handlers& handlers) : QFrame(parent) {
    setObjectName(QStringLiteral("ConnectPanel"));
    label(this, "Label14", QStringLiteral("IP Address:"), 107, 34);
    ipDisplay = displayPanel(this, "ipDisplay", 169, 30, 110, 21);
    // This entry stays hidden and disabled. It holds the address that address() returns, while
    // ipDisplay is what the user sees.
    ControlIP = new CEditIPAddr(this);
    ControlIP->setObjectName(QStringLiteral("ControlIP"));
    ControlIP->setGeometry(177, 144, 112, 21);
    ControlIP->setEnabled(false);
    ControlIP->setVisible(false);
    label(this, "Label22", QStringLiteral("User Name:"), 107, 61);
    controlUSER = edit(this, "controlUSER", 169, 57, 121);
    label(this, "Label29", QStringLiteral("Password:"), 113, 88);
    controlPASS = edit(this, "controlPASS", 169, 84, 121, 21, 20, true);
    controlSavePass = checkBox(this, "controlSavePass",
                               QStringLiteral("Save User Name and Password"), 109, 111, 177);
    // Right-to-left layout puts the box to the right of its text.
    controlSavePass->setLayoutDirection(Qt::RightToLeft);
    rbButton = button(this, "rbButton", QStringLiteral("Reboot"), 77, 335);
    // Nothing is selected at start, so there is no device whose reboot is due.
    rbButton->setEnabled(false);
    QPushButton* uploadBtn = button(this, "uploadBtn", QStringLiteral("&Upload"), 158, 335);
    QPushButton* downloadBtn = button(this, "downloadBtn", QStringLiteral("&Download"), 239, 335);
    QPushButton* loginBtn = button(this, "loginBtn", QStringLiteral("&Login"), 320, 335);

    const std::pair<QPushButton*, std::function<void()>> actions[] = {
        {rbButton, handlers.reboot},
        {uploadBtn, handlers.upload},
        {downloadBtn, handlers.download},
        {loginBtn, handlers.login}};
    for (const auto& [button, handler] : actions) {
        // An empty handler leaves its button without effect; calling an empty std::function would
        // throw. connect() keeps its own copy, so the Handlers object may go once the constructor
        // returns.
        if (handler)
            connect(button, &QPushButton::clicked, this, handler);
    }
}

QString ConnectView::address() const {
    return ControlIP->text();
}

// Both widgets must change together, or the address shown would differ from the one address()
// hands out.
void ConnectView::setAddress(const QString& text) {
    ControlIP->setText(text);
    ipDisplay->setText(text);
}

QString ConnectView::userName() const {
    return controlUSER->text();
}

QString ConnectView::password() const {
    return controlPASS->text();
}

void ConnectView::setCredentials(const QString& userName, const QString& password) {
    controlUSER->setText(userName);
    controlPASS->setText(password);
}

// The save tick and the state of the Reboot button stay as they are; a caller that clears the
// selection has to call setRebootEnabled() itself.
void ConnectView::clearEntries() {
    setAddress(QString());
    setCredentials(QString(), QString());
}

bool ConnectView::saveTicked() const {
    return controlSavePass->isChecked();
}

void ConnectView::setRebootEnabled(bool enabled) {
    rbButton->setEnabled(enabled);
}
