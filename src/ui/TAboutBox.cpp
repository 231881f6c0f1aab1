/*
 * Builds a fixed-size dialog completely in its constructor and centres it on its screen at each
 * show.
 */
#include "ui/TAboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "widgets/Fonts.h"
#include "widgets/FormBuilder.h"

using namespace FormBuilder;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setFont(AboutFont());
    setFixedSize(kClientWidth, kClientHeight);

    Panel1 = panel(this, "Panel1", 8, 8, 281, 161);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(24, 16, 33, 33);
    // Stretches the 32 by 32 pixmap to the label's 33 by 33.
    ProgramIcon->setScaledContents(true);
    // The icon comes from the current style, so it looks different between platforms.
    ProgramIcon->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));

    ProductName = label(Panel1, "ProductName", QLatin1String(kProductName), 88, 16);
    Version = label(Panel1, "Version", QLatin1String(kVersion), 88, 40);
    Copyright = label(Panel1, "Copyright",
                      QStringLiteral("Voltaro power bars: setup, control and discovery"), 8, 80);
    Comments = label(Panel1, "Comments", QStringLiteral("Comments"), 8, 104);
    Comments->setWordWrap(true);

    OKButton = button(this, "OKButton", QStringLiteral("OK"), 111, 180);
    // Lets Enter close the dialog.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Subtracting the dialog's own centre turns the screen's centre into a top left corner: with 1920
// by 1040 available at the origin, (959, 519) - (148, 106) gives (811, 413). Without a screen the
// position is left alone.
void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the screen rather than on the main window.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}
