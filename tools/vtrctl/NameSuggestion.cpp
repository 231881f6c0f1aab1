#include "NameSuggestion.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace NameSuggestion {

int EditDistance(const QString& a, const QString& b) {
    std::vector<int> previous(static_cast<size_t>(b.size()) + 1);
    std::vector<int> current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = static_cast<int>(j);
    for (int i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int replace =
                previous[static_cast<size_t>(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[static_cast<size_t>(j)] =
                std::min({previous[static_cast<size_t>(j)] + 1,
                          current[static_cast<size_t>(j - 1)] + 1, replace});
        }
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
