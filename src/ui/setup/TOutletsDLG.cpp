/*
 * Runs a modal choice of up to eight items held as bits of one byte. The mask travels in a circle:
 * the caller sets it, showEvent ticks the boxes from it, and OkBTNClick gathers the boxes back
 * into it before accepting. The base class owns that cycle, and the outlet dialog adds only
 * captions.
 */
#include "ui/setup/TOutletsDLG.h"

#include <QCheckBox>
#include <QPushButton>

#include "widgets/Fonts.h"
#include "widgets/FormBuilder.h"

using namespace FormBuilder;

namespace {

// The dialog's own captions, shown until a caller names the outlets.
const char* const kCaptions[MaskDialog::kBoxCount] = {
    "1. Outlet One",  "2. Outlet Two", "3. Outlet three", "4. Outlet Four",
    "5. Outlet Five", "6. Outlet Six", "7. Outlet Seven", "8. Outlet Eight"};

}  // namespace

MaskDialog::MaskDialog(const char* name, const QString& title, QWidget* parent) : QDialog(parent) {
    setObjectName(QLatin1String(name));
    setWindowTitle(title);
    setFont(FormFont());
    setFixedSize(kClientWidth, kClientHeight);

    // Box names and positions count from 1, the array from 0: CheckBox8 is boxes_[7], at height 12
    // + 22 * 7 = 166.
    for (int n = 1; n <= kBoxCount; ++n) {
        const QByteArray boxName = "CheckBox" + QByteArray::number(n);
        boxes_[static_cast<size_t>(n - 1)] =
            checkBox(this, boxName.constData(), QString(), 24, 12 + 22 * (n - 1), 153);
    }
    OkBTN = button(this, "OkBTN", QStringLiteral("Ok"), 16, 204);
    CancelBTN = button(this, "CancelBTN", QStringLiteral("Cancel"), 102, 204);

    connect(OkBTN, &QPushButton::clicked, this, &MaskDialog::OkBTNClick);
    connect(CancelBTN, &QPushButton::clicked, this, &QDialog::reject);
}

bool MaskDialog::execModal() {
    return exec() == QDialog::Accepted;
}

void MaskDialog::showEvent(QShowEvent* event) {
    // Hidden boxes are ticked from the mask too, so "Ok" keeps the bits nobody was shown.
    for (int i = 0; i < kBoxCount; ++i)
        boxes_[static_cast<size_t>(i)]->setChecked((mask_ >> i) & 1u);
    QDialog::showEvent(event);
}

// Rebuilds the mask from nothing, so an unticked box clears its bit: boxes 1 and 3 ticked give 1 +
// 4 = 5. The mask is stored before accept(), ready when execModal returns.
void MaskDialog::OkBTNClick() {
    quint8 mask = 0;
    for (int i = 0; i < kBoxCount; ++i) {
        if (boxes_[static_cast<size_t>(i)]->isChecked())
            mask |= static_cast<quint8>(1u << i);
    }
    mask_ = mask;
    accept();
}

TOutletsDLG::TOutletsDLG(QWidget* parent)
    : MaskDialog("OutletsDLG", QStringLiteral("Select Outlets"), parent) {
    for (int n = 1; n <= kBoxCount; ++n)
        box(n)->setText(QLatin1String(kCaptions[n - 1]));
}

// Names past the eighth are ignored. With three names, boxes 4 to 8 keep the captions they last
// had.
void TOutletsDLG::setOutletNames(const QStringList& names) {
    for (int n = 1; n <= kBoxCount && n <= names.size(); ++n)
        box(n)->setText(names[n - 1]);
}
