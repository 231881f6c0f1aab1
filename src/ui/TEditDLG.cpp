/*
 * A modal dialog for one device's address and login. editDevice fills the fields, runs the dialog
 * and tells whether the user saved; the caller then fetches the entries through the three getters.
 * Nothing is checked or stored here.
 */
#include "ui/TEditDLG.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "widgets/Fonts.h"
#include "widgets/FormBuilder.h"
#include "widgets/UEditIPAddr.h"

using namespace FormBuilder;

TEditDLG::TEditDLG(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("EditDLG"));
    setWindowTitle(QStringLiteral("Edit"));
    setFont(FormFont());
    setFixedSize(kClientWidth, kClientHeight);

    Label1 = label(this, "Label1", QStringLiteral("IP Address:"), 8, 20);
    IPAddress = new CEditIPAddr(this);
    IPAddress->setObjectName(QStringLiteral("IPAddress"));
    IPAddress->setGeometry(70, 16, 113, 21);
    IPAddress->setMinimumWidth(100);
    Label2 = label(this, "Label2", QStringLiteral("User Name:"), 8, 47);
    uName = edit(this, "uName", 70, 43, 121);
    Label3 = label(this, "Label3", QStringLiteral("Password:"), 14, 74);
    Password = edit(this, "Password", 70, 70, 121, 21, 0, true);
    SaveBTN = button(this, "SaveBTN", QStringLiteral("Save"), 30, 104);
    CancelBTH = button(this, "CancelBTH", QStringLiteral("Cancel"), 116, 104);

    connect(SaveBTN, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBTH, &QPushButton::clicked, this, &QDialog::reject);
}

// Overwrites all three fields, so nothing is left from an earlier edit, and blocks until the
// dialog ends. Cancel, Escape and closing the window all give false.
bool TEditDLG::editDevice(const QString& address, const QString& userName,
                          const QString& password) {
    IPAddress->setText(address);
    uName->setText(userName);
    Password->setText(password);
    return exec() == QDialog::Accepted;
}

// Like the other getters, reads the live field, which also holds changed text after a cancel, so
// test the result of editDevice first.
QString TEditDLG::address() const {
    return IPAddress->text();
}

QString TEditDLG::userName() const {
    return uName->text();
}

QString TEditDLG::password() const {
    return Password->text();
}
