/*
 * Builds the alias table of the installation settings and looks names up in it. Two overloads of
 * one template supply the entries: the first copies the aliases the settings object carries, the
 * second reads the [aliases] section of its source file. The type of the settings decides at
 * compile time which of them is used.
 */
#include "fleet/FleetAliases.h"

#include <QFile>
#include <vector>

namespace {

// The layered settings carry their aliases, each with the file and line it came from.
template <typename Settings>
auto AliasEntries(const Settings& settings, int)
    -> decltype(settings.aliases, std::vector<AliasTable::Entry>()) {
    std::vector<AliasTable::Entry> entries;
    for (const auto& alias : settings.aliases) {
        const QString origin =
            alias.source.file.isEmpty()
                ? QString()
                : QStringLiteral("%1:%2").arg(alias.source.file).arg(alias.source.line);
        entries.push_back({alias.name, alias.definition, origin});
    }
    return entries;
}

// Settings read from one file only: its [aliases] section, read here.
template <typename Settings>
std::vector<AliasTable::Entry> AliasEntries(const Settings& settings, long) {
    std::vector<AliasTable::Entry> entries;
    QFile file(settings.sourceFile);
    if (settings.sourceFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return entries;
    bool inAliases = false;
    int number = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
        ++number;
        // A section header switches collecting on or off, so a file may hold several [aliases]
        // sections with others in between.
        if (line.startsWith(QLatin1Char('['))) {
            inAliases = line == QLatin1String("[aliases]");
            continue;
        }
        // Only the first "=" separates: "a = b=c" gives the name "a" and the definition "b=c". A
        // line with no "=" or nothing before it is passed over.
        const int equals = line.indexOf(QLatin1Char('='));
        if (!inAliases || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')) ||
            equals <= 0)
            continue;
        entries.push_back({line.left(equals).trimmed(), line.mid(equals + 1).trimmed(),
                           QStringLiteral("%1:%2").arg(settings.sourceFile).arg(number)});
    }
    return entries;
}

}  // namespace

AliasTable AliasesOf(const InstallationSettings& settings) {
    // The literal 0 is an int, so the first overload wins while settings.aliases exists. Without
    // that member its return type is invalid, the overload drops out, and 0 converts to long for
    // the second.
    return AliasTable(AliasEntries(settings, 0));
}

std::optional<OutletAlias> FindOutletAlias(const InstallationSettings& settings,
                                           const QString& name, QString* error) {
    return AliasesOf(settings).find(name, error);
}
