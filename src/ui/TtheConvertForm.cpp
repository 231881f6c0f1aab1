#include "ui/TtheConvertForm.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "widgets/Fonts.h"
#include "widgets/FormBuilder.h"

using namespace FormBuilder;

TtheConvertForm::TtheConvertForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("theConvertForm"));
    setWindowTitle(QLatin1String(kCaption));
    setFont(FormFont());
    setFixedSize(kClientWidth, kClientHeight);
    setModal(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 8, 64, 64);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(64, 64));
    Label1 = label(this, "Label1", QLatin1String(kText), 88, 32);

    ConvertBtn = button(this, "ConvertBtn", QStringLiteral("Convert"), 88, 80);
    CancelBtn = button(this, "CancelBtn", QStringLiteral("Cancel"), 184, 80);
    // Enter converts: the user has just chosen this file to open it.
    ConvertBtn->setDefault(true);
    connect(ConvertBtn, &QPushButton::clicked, this, &QDialog::accept);
    // QDialog maps Escape and the frame's close button to reject() as well.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TtheConvertForm::askToConvert() {
    ConvertBtn->setFocus();
    return exec() == QDialog::Accepted;
}
