#pragma once

#include <QStringList>

class ConfigImage;
class QComboBox;

// The targets a timed event or an AutoPing entry can switch: the eight outlets as "n - name",
// then "G - name" for every group slot that has a name. A record stores the entry's index, so
// indexes 0..7 are outlets 1..8 and the named groups follow in slot order.
QStringList ApplyToEntries(const ConfigImage& image);

// Replaces the entries of `list` with the Apply To entries, with no entry shown; runs no handler.
void FillApplyToList(QComboBox* list, const ConfigImage& image);

// Shows entry `index` of a list filled from the program, or no entry when the index is out of
// its range (a stored value the list cannot show). Runs no handler.
void ShowListEntry(QComboBox* list, int index);
