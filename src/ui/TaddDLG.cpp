/*
 * Collects an address and credentials for a new device and leaves the work with them to its owner.
 * "Ok" does not close the dialog: it only emits okPressed(), and the owner calls endModalWithOk()
 * when a modal showing may end. The same dialog can be shown modally through execModal() or
 * without blocking, and modalShowing_ tells the two apart.
 */
#include "ui/TaddDLG.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "widgets/Fonts.h"
#include "widgets/FormBuilder.h"
#include "widgets/UEditIPAddr.h"

using namespace FormBuilder;

TaddDLG::TaddDLG(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("addDLG"));
    setWindowTitle(QStringLiteral("Add Voltaro"));
    setFont(FormFont());
    setFixedSize(kClientWidth, kClientHeight);

    Label2 = label(this, "Label2", QStringLiteral("IP Address:"), 26, 15);
    IPAddress = new CEditIPAddr(this);
    IPAddress->setObjectName(QStringLiteral("IPAddress"));
    IPAddress->setGeometry(96, 11, 113, 21);
    IPAddress->setMinimumWidth(100);
    Label4 = label(this, "Label4", QStringLiteral("User Name:"), 26, 42);
    userName_ = edit(this, "userName", 96, 38, 121, 21, 20);
    Label5 = label(this, "Label5", QStringLiteral("Password:"), 32, 69);
    password_ = edit(this, "password", 96, 65, 121, 21, 20, true);
    CheckBox1 =
        checkBox(this, "CheckBox1", QStringLiteral("Save User Name and Password"), 32, 92, 185);
    okBTN = button(this, "okBTN", QStringLiteral("Ok"), 96, 151);
    cancelBTN = button(this, "cancelBTN", QStringLiteral("Cancel"), 177, 151);

    setTabOrder(IPAddress, userName_);
    setTabOrder(userName_, password_);
    setTabOrder(password_, CheckBox1);
    setTabOrder(CheckBox1, okBTN);
    setTabOrder(okBTN, cancelBTN);

    // Forwarded to a signal rather than to accept(), so the dialog stays up while the owner deals
    // with the entries.
    connect(okBTN, &QPushButton::clicked, this, &TaddDLG::okPressed);
    connect(cancelBTN, &QPushButton::clicked, this, &TaddDLG::cancelBTNClick);
}

// The flag is true only while exec() is running its event loop, which is when endModalWithOk() can
// be called from a handler and make exec() return Accepted.
int TaddDLG::execModal() {
    modalShowing_ = true;
    const int result = exec();
    modalShowing_ = false;
    return result;
}

void TaddDLG::endModalWithOk() {
    if (modalShowing_)
        accept();
}

void TaddDLG::cancelBTNClick() {
    reject();
}

void TaddDLG::keyPressEvent(QKeyEvent* event) {
    // Neither button answers Enter or Escape.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // The key stops here: passed on to QDialog, Escape would reject the dialog and Enter
            // could press a default button.
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

QString TaddDLG::address() const {
    return IPAddress->text();
}

void TaddDLG::setAddress(const QString& text) {
    IPAddress->setText(text);
}

QString TaddDLG::userName() const {
    return userName_->text();
}

QString TaddDLG::password() const {
    return password_->text();
}

bool TaddDLG::saveTicked() const {
    return CheckBox1->isChecked();
}

void TaddDLG::clearSaveTick() {
    CheckBox1->setChecked(false);
}
