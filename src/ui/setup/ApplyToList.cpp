/*
 * Sets combo boxes from the program while a QSignalBlocker silences them until each function
 * returns.
 */
#include "ui/setup/ApplyToList.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "config/RecordLists.h"

void FillApplyToList(QComboBox* list, const ConfigImage& image) {
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(RecordLists::ApplyToEntries(image));
    // Adding entries to an empty combo box selects the first one, so this has to follow
    // addItems().
    list->setCurrentIndex(-1);
}

void ShowListEntry(QComboBox* list, int index) {
    const QSignalBlocker quiet(list);
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}
