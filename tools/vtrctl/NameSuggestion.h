#pragma once

#include <QString>
#include <QStringList>

// "did you mean ...?" for a mistyped verb or option.
namespace NameSuggestion {

// The optimal string alignment distance: the fewest insertions, deletions and replacements of one
// character and swaps of two neighbouring ones that turn `a` into `b` (no substring is edited
// twice). "--jsno" is one edit from "--json".
int EditDistance(const QString& a, const QString& b);

// The candidate `given` is meant as: the only one that begins with it (two characters or more),
// else the nearest when near enough: at most a third of its length away (at least 1, at most 3
// edits; case does not count). Ties go to the first in the list. Empty otherwise.
QString Nearest(const QString& given, const QStringList& candidates);

}  // namespace NameSuggestion
