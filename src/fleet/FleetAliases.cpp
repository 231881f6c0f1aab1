#include "fleet/FleetAliases.h"

#include <QFile>

// Until the settings carry their aliases: the [aliases] section of the settings file, read here.
AliasTable AliasesOf(const InstallationSettings& settings) {
    std::vector<AliasTable::Entry> entries;
    QFile file(settings.sourceFile);
    if (settings.sourceFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return AliasTable();
    bool inAliases = false;
    int number = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
        ++number;
        if (line.startsWith(QLatin1Char('['))) {
            inAliases = line == QLatin1String("[aliases]");
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (!inAliases || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')) ||
            equals <= 0)
            continue;
        entries.push_back({line.left(equals).trimmed(), line.mid(equals + 1).trimmed(),
                           QStringLiteral("%1:%2").arg(settings.sourceFile).arg(number)});
    }
    return AliasTable(std::move(entries));
}

std::optional<OutletAlias> FindOutletAlias(const InstallationSettings& settings,
                                           const QString& name, QString* error) {
    return AliasesOf(settings).find(name, error);
}
