#include "ui/setup/ApplyToList.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "config/ConfigImage.h"

namespace {

constexpr int kOutletCount = 8;

}  // namespace

QStringList ApplyToEntries(const ConfigImage& image) {
    QStringList entries;
    for (int n = 1; n <= kOutletCount; ++n)
        entries << QString::number(n) + QStringLiteral(" - ") + image.outlet(n).name();
    for (int g = 0; g < Section(kGroupsSection).recordCount; ++g) {
        const QString name = image.group(g).name();
        if (!name.isEmpty())
            entries << QStringLiteral("G - ") + name;
    }
    return entries;
}

void FillApplyToList(QComboBox* list, const ConfigImage& image) {
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(ApplyToEntries(image));
    list->setCurrentIndex(-1);
}

void ShowListEntry(QComboBox* list, int index) {
    const QSignalBlocker quiet(list);
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}
