#include "ui/TdownloadDLG.h"

#include <QLineEdit>
#include <QPushButton>

#include "widgets/Fonts.h"
#include "widgets/FormBuilder.h"
#include "widgets/UEditIPAddr.h"

using namespace FormBuilder;

TdownloadDLG::TdownloadDLG(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("downloadDLG"));
    setWindowTitle(QStringLiteral("Download"));
    setFont(FormFont());
    setFixedSize(262, 150);

    label(this, "Label1", QStringLiteral("Download from: "), 8, 15);
    ipAddress = new CEditIPAddr(this);
    ipAddress->setObjectName(QStringLiteral("ipAddress"));
    ipAddress->setGeometry(104, 11, 113, 21);
    ipAddress->setMinimumWidth(100);
    label(this, "Label2", QStringLiteral("User Name:"), 8, 42);
    userName = edit(this, "userName", 104, 38, 121);
    label(this, "Label3", QStringLiteral("Password:"), 8, 69);
    userPassword = edit(this, "userPassword", 104, 65, 121, 21, 20, true);
    OkBTN = button(this, "OkBTN", QStringLiteral("Ok"), 96, 112);
    CancelBTN = button(this, "CancelBTN", QStringLiteral("Cancel"), 177, 112);
    connect(CancelBTN, &QPushButton::clicked, this, &QDialog::reject);
}

void TdownloadDLG::setDeviceAddress(const QString& text) {
    ipAddress->setText(text);
}

void TdownloadDLG::setCredentials(const QString& userName, const QString& password) {
    this->userName->setText(userName);
    userPassword->setText(password);
}
