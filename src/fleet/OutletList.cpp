/*
 * Parses a list of outlets and resolves it against the outlets a bar has. Numbers and ranges
 * become bits of a mask while parsing, but names are only collected, because matching them takes
 * the bar's rows, which resolve() is given later. "all" overrides both in resolve() and text().
 * Any bad item fails the whole list, so a typing error never shrinks it to the items that could be
 * read.
 */
#include "fleet/OutletList.h"

#include <QRegularExpression>

#include "core/Bytes.h"
#include "protocol/Protocol.h"
#include "protocol/StatusResult.h"

namespace {

// The outlet must be from 1 to 8: 0 would shift by a negative count, and 9 would lose its bit in
// the cast. Outlet 3 gives binary 100.
quint8 Bit(int outlet) {
    return static_cast<quint8>(1u << (outlet - 1));
}

bool ValidOutlet(int outlet) {
    return outlet >= 1 && outlet <= Protocol::kOutletCount;
}

QString NoSuchOutlet(const QString& number) {
    return QStringLiteral("there is no outlet %1; outlets are numbered 1 to %2")
        .arg(Bytes::printable(number))
        .arg(Protocol::kOutletCount);
}

}  // namespace

std::optional<OutletList> OutletList::parse(const QString& text, QString* error,
                                            const QString& separator) {
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    static const QRegularExpression range(QStringLiteral("^(\\d+)\\s*-\\s*(\\d+)$"));
    if (text.trimmed().isEmpty()) {
        *error = QStringLiteral(
                     "no outlets named: give numbers 1 to %1, ranges such as 1-3, "
                     "outlet names or all")
                     .arg(Protocol::kOutletCount);
        return std::nullopt;
    }
    OutletList list;
    for (const QString& part : text.split(separator.isEmpty() ? QStringLiteral(",") : separator)) {
        const QString item = part.trimmed();
        if (item.isEmpty()) {
            *error = QStringLiteral("\"%1\" has an empty item").arg(Bytes::printable(text));
            return std::nullopt;
        }
        if (item.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
            // Goes on rather than returning, so the remaining items are still checked: "all,9" is
            // an error.
            list.all_ = true;
            continue;
        }
        if (number.match(item).hasMatch()) {
            // More than two digits become 0, which ValidOutlet() refuses, so a long number cannot
            // overflow. "03" is outlet 3, but "003" is refused.
            const int k = item.size() > 2 ? 0 : item.toInt();
            if (!ValidOutlet(k)) {
                *error = NoSuchOutlet(item);
                return std::nullopt;
            }
            list.numbers_ = static_cast<quint8>(list.numbers_ | Bit(k));
            continue;
        }
        // Only digits on both sides of the dash make a range; "Web-2" and "1-" fall through and
        // are kept as names.
        const QRegularExpressionMatch m = range.match(item);
        if (m.hasMatch()) {
            for (int i = 1; i <= 2; ++i) {
                const QString end = m.captured(i);
                if (end.size() > 2 || !ValidOutlet(end.toInt())) {
                    *error = NoSuchOutlet(end);
                    return std::nullopt;
                }
            }
            const int low = m.captured(1).toInt();
            const int high = m.captured(2).toInt();
            if (high < low) {
                *error = QStringLiteral("the outlet range %1-%2 runs backwards").arg(low).arg(high);
                return std::nullopt;
            }
            for (int k = low; k <= high; ++k)
                list.numbers_ = static_cast<quint8>(list.numbers_ | Bit(k));
            continue;
        }
        // "Web,web" keeps one name, in the spelling given first.
        if (!list.names_.contains(item, Qt::CaseInsensitive))
            list.names_ << item;
    }
    return list;
}

std::optional<quint8> OutletList::resolve(const std::vector<OutletRow>& rows,
                                          QString* error) const {
    if (all_)
        return kAllOutlets;
    quint8 mask = numbers_;
    for (const QString& name : names_) {
        std::vector<int> named;
        for (const OutletRow& row : rows) {
            if (row.name.trimmed().compare(name, Qt::CaseInsensitive) == 0)
                named.push_back(row.outlet);
        }
        if (named.empty()) {
            *error = QStringLiteral("no outlet is named \"%1\"").arg(Bytes::printable(name));
            return std::nullopt;
        }
        // Picking one of several outlets with the same name could switch the wrong one, so the
        // message lists their numbers instead.
        if (named.size() > 1) {
            QStringList numbers;
            for (int k : named)
                numbers << QString::number(k);
            *error = QStringLiteral("outlets %1 are all named \"%2\"; give the outlet number")
                         .arg(numbers.join(QLatin1Char(',')), Bytes::printable(name));
            return std::nullopt;
        }
        // A name may stand for an outlet already given by number; the bit is then simply set
        // again.
        mask = static_cast<quint8>(mask | Bit(named.front()));
    }
    return mask;
}

// Numbers come first whatever order was given: "Web,3,1-2" gives "1,2,3,Web".
QString OutletList::text() const {
    if (all_)
        return QStringLiteral("all");
    QStringList items;
    if (numbers_ != 0)
        items << OutletNumbers(numbers_);
    items << names_;
    return items.join(QLatin1Char(','));
}

// Numbers ascend with the bits, so binary 101 gives "1,3"; an empty mask gives an empty string.
QString OutletNumbers(quint8 mask) {
    QStringList list;
    for (int k = 1; k <= Protocol::kOutletCount; ++k) {
        if (mask & Bit(k))
            list << QString::number(k);
    }
    return list.join(QLatin1Char(','));
}
