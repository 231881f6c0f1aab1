#pragma once

#include <QStringList>

class ConfigImage;
class QComboBox;

// Replaces the entries of `list` with the Apply To entries (RecordLists::ApplyToEntries), with
// no entry shown; runs no handler.
void FillApplyToList(QComboBox* list, const ConfigImage& image);

// Shows entry `index` of a list filled from the program, or no entry when the index is out of
// its range (a stored value the list cannot show). Runs no handler.
void ShowListEntry(QComboBox* list, int index);
