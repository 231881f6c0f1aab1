/*
 * Finds the candidate a mistyped word most likely stands for. Nearest first tries the word as an
 * unambiguous beginning and then falls back on EditDistance, accepting a candidate within a limit
 * that grows with the word's length.
 */
#include "NameSuggestion.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace NameSuggestion {

int EditDistance(const QString& a, const QString& b) {
    // Three rows of the table: two letters swapped look back two rows.
    const size_t width = static_cast<size_t>(b.size()) + 1;
    std::vector<int> beforePrevious(width), previous(width), current(width);
    // Row 0: an empty beginning of a becomes the first j characters of b by j insertions. With a
    // empty this row is also the result.
    for (size_t j = 0; j < width; ++j)
        previous[j] = static_cast<int>(j);
    for (int i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const auto at = static_cast<size_t>(j);
            const int replace = previous[at - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            int best = std::min({previous[at] + 1, current[at - 1] + 1, replace});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, beforePrevious[at - 2] + 1);
            current[at] = best;
        }
        // The two swaps rotate the buffers: row i becomes previous, row i-1 beforePrevious, and
        // the oldest one is overwritten next.
        std::swap(beforePrevious, previous);
        std::swap(previous, current);
    }
    return previous.back();
}

QString Nearest(const QString& given, const QStringList& candidates) {
    // A beginning that only one candidate has is meant as that one.
    if (given.size() >= 2) {
        const QStringList starting = candidates.filter(
            QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(given),
                               QRegularExpression::CaseInsensitiveOption));
        if (starting.size() == 1)
            return starting.first();
    }
    // Integer division: 4 characters allow 1 edit, 6 allow 2, and 9 or more allow 3.
    const int allowed = std::clamp(static_cast<int>(given.size()) / 3, 1, 3);
    QString best;
    int bestDistance = allowed + 1;
    for (const QString& candidate : candidates) {
        const int distance = EditDistance(given.toLower(), candidate.toLower());
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace NameSuggestion
