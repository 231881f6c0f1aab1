#include "ui/TuploadDLG.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "widgets/Fonts.h"
#include "widgets/FormBuilder.h"
#include "widgets/UEditIPAddr.h"

using namespace FormBuilder;

namespace {

const char* const kCaptions[TuploadDLG::kSelectionCount] = {
    "Device",     "Outlets", "Users", "Groups", "IP Address",   "Web Server", "Telnet Server",
    "SNMP Agent", "Email",   "Time",  "Syslog", "Timed Events", "Autoping"};
const char* const kResultNames[TuploadDLG::kSelectionCount] = {
    "Label1", "Label2", "Label3",  "Label4",  "Label5",        "Label6", "Label7",
    "Label8", "Label9", "Label10", "Label11", "timedEventLBL", "Label14"};

constexpr int kRowHeight = 19;

}  // namespace

TuploadDLG::TuploadDLG(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("uploadDLG"));
    setWindowTitle(QStringLiteral("Upload"));
    setFont(FormFont());
    setFixedSize(262, 396);

    label(this, "Label12", QStringLiteral("Upload to: "), 16, 15);
    ipAddress = new CEditIPAddr(this);
    ipAddress->setObjectName(QStringLiteral("ipAddress"));
    ipAddress->setGeometry(96, 11, 113, 21);
    ipAddress->setMinimumWidth(100);
    label(this, "Label13", QStringLiteral("User Name:"), 16, 42);
    uName = edit(this, "uName", 96, 38, 121);
    label(this, "Label15", QStringLiteral("Password:"), 16, 69);
    uPass = edit(this, "uPass", 96, 65, 121, 21, 20, true);

    uploadGroup_ = new QGroupBox(QStringLiteral(" Upload: "), this);
    uploadGroup_->setObjectName(QStringLiteral("GroupBox1"));
    uploadGroup_->setGeometry(16, 96, 230, 22 + kSelectionCount * kRowHeight + 6);
    for (int i = 0; i < kSelectionCount; ++i) {
        const QByteArray name = "CheckBox" + QByteArray::number(i + 1);
        const int top = 20 + i * kRowHeight;
        selections[static_cast<size_t>(i)] =
            checkBox(uploadGroup_, name.constData(), QLatin1String(kCaptions[i]), 12, top, 110);
        QLabel* result = label(uploadGroup_, kResultNames[i], QString(), 140, top + 2);
        result->resize(80, 15);
        results[static_cast<size_t>(i)] = result;
    }

    OkBTN = button(this, "OkBTN", QStringLiteral("Ok"), 90, 362);
    OkBTN->setDefault(true);
    Button2 = button(this, "Button2", QStringLiteral("Cancel"), 171, 362);
    connect(Button2, &QPushButton::clicked, this, &QDialog::hide);
}

void TuploadDLG::ClearUploadSelection(int n) {
    if (n == kAllSelections) {
        for (QCheckBox* box : selections)
            box->setChecked(false);
    } else if (n >= 1 && n <= kSelectionCount) {
        selections[static_cast<size_t>(n - 1)]->setChecked(false);
    }
}

void TuploadDLG::ClearUploadFields() {
    ipAddress->setText(QString());
    uName->clear();
    uPass->clear();
}

void TuploadDLG::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TuploadDLG::FormShow() {
    for (QLabel* result : results)
        result->clear();
    const MainWindowFields fields = mainFields_ ? mainFields_() : MainWindowFields();
    if (fields.deviceSelected) {
        ipAddress->setText(fields.address);
        uName->setText(fields.userName);
        uPass->setText(fields.password);
    } else {
        ClearUploadFields();
    }
}

void TuploadDLG::keyPressEvent(QKeyEvent* event) {
    // No close box: the dialog is left by "Cancel" or by a completed upload, not by Escape.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString TuploadDLG::deviceAddress() const {
    return ipAddress->text();
}

void TuploadDLG::setDeviceAddress(const QString& text) {
    ipAddress->setText(text);
}
