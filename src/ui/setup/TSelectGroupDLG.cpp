/*
 * Narrows the eight-box mask dialog to the groups that have names; until setGroupNames is given
 * some, the constructor leaves every box hidden.
 */
#include "ui/setup/TSelectGroupDLG.h"

#include <QCheckBox>
#include <QPushButton>

TSelectGroupDLG::TSelectGroupDLG(QWidget* parent)
    : MaskDialog("SelectGroupDLG", QStringLiteral("Select Groups"), parent) {
    okButton()->setDefault(true);
    setGroupNames({});
}

// Sets all eight boxes on each call, so no caption survives from an earlier list.
void TSelectGroupDLG::setGroupNames(const QStringList& names) {
    for (int n = 1; n <= kBoxCount; ++n) {
        const QString name = n <= names.size() ? names[n - 1] : QString();
        box(n)->setText(name);
        box(n)->setVisible(!name.isEmpty());
    }
}
