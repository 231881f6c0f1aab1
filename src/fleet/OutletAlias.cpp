/*
 * Turns alias definitions into bars with their outlets and looks aliases up by name. The table
 * holds definitions as plain text: a lookup first picks an entry, then parses its definition, so a
 * malformed one is reported only when that alias is asked for. Parsing stops at the first bad part
 * and returns no partial list.
 */
#include "fleet/OutletAlias.h"

#include "core/Bytes.h"

std::optional<std::vector<AliasTarget>> ParseAliasDefinition(const QString& definition,
                                                             QString* error) {
    std::vector<AliasTarget> targets;
    for (const QString& raw : definition.split(QLatin1Char('+'))) {
        const QString part = raw.trimmed();
        // The last colon divides the part, so a bar written as ADDRESS:PORT keeps its own:
        // "bar:80:3,4" gives the bar "bar:80" and the outlets "3,4".
        const int colon = part.lastIndexOf(QLatin1Char(':'));
        if (part.isEmpty() || colon <= 0 || part.left(colon).trimmed().isEmpty()) {
            *error = QStringLiteral("\"%1\" is not BAR:OUTLETS, e.g. Rack 2:3,4")
                         .arg(Bytes::printable(part));
            return std::nullopt;
        }
        QString outletsError;
        std::optional<OutletList> outlets = OutletList::parse(part.mid(colon + 1), &outletsError);
        if (!outlets) {
            *error = QStringLiteral("\"%1\": %2").arg(Bytes::printable(part), outletsError);
            return std::nullopt;
        }
        targets.push_back({part.left(colon).trimmed(), *outlets});
    }
    return targets;
}

std::optional<OutletAlias> AliasTable::find(const QString& name, QString* error) const {
    error->clear();
    const QString wanted = name.trimmed();
    const Entry* found = nullptr;
    // Runs to the end, so of several entries with exactly this name the last is used.
    for (const Entry& entry : entries_) {
        if (entry.name == wanted)
            found = &entry;
    }
    if (!found) {
        int matches = 0;
        for (const Entry& entry : entries_) {
            if (entry.name.compare(wanted, Qt::CaseInsensitive) == 0 &&
                (!found || found->name != entry.name)) {
                found = &entry;
                ++matches;
            }
        }
        // With "Web01" and "WEB01" both defined, "web01" counts two matches and finds nothing;
        // *error stays empty, as for an unknown name.
        if (matches != 1)
            return std::nullopt;
    }
    QString problem;
    std::optional<std::vector<AliasTarget>> targets =
        ParseAliasDefinition(found->definition, &problem);
    if (!targets) {
        *error = QStringLiteral("the alias \"%1\"%2: %3")
                     .arg(Bytes::printable(found->name),
                          found->origin.isEmpty()
                              ? QString()
                              : QStringLiteral(" (%1)").arg(Bytes::printable(found->origin)),
                          problem);
        return std::nullopt;
    }
    return OutletAlias{found->name, found->definition, std::move(*targets)};
}
