#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <map>

#include "core/Bytes.h"
#include "core/UIPAddrUtils.h"
#include "core/VtrError.h"

namespace {

const QString kSection = QStringLiteral("vtrtool");

[[noreturn]] void refuse(const QString& file, const QString& key, const QString& why) {
    throw SettingsError(QStringLiteral("Settings file %1: key \"%2\" in [%3] %4")
                            .arg(QDir::toNativeSeparators(file), key, kSection, why));
}

QString checkedTemplateText(const QString& file, const QString& key, const QString& value) {
    if (value.isEmpty())
        refuse(file, key, QStringLiteral("must not be empty."));
    for (QChar c : value) {
        if (!Bytes::isPrintableLatin1(c))
            refuse(file, key, QStringLiteral("may hold only printable Latin-1 characters."));
    }
    return value;
}

QString checkedAddress(const QString& file, const QString& key, const QString& value) {
    try {
        ValidateIPString(value);
    } catch (const VtrError& e) {
        refuse(file, key,
               QStringLiteral("must be a dotted IPv4 address such as 192.168.0.1 (%1).")
                   .arg(e.message()));
    }
    return value;
}

int checkedNumber(const QString& file, const QString& key, const QString& value, int low,
                  int high) {
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    if (!ok || n < low || n > high)
        refuse(file, key,
               QStringLiteral("must be a whole number from %1 to %2, not \"%3\".")
                   .arg(QString::number(low), QString::number(high), value));
    return static_cast<int>(n);
}

// Empty for the usual place; otherwise a file path, relative ones taken from the settings
// file's folder.
QString checkedDeviceListPath(const QString& file, const QString& key, const QString& value) {
    if (value.isEmpty())
        return value;
    for (QChar c : value) {
        if (Bytes::isControl(c))
            refuse(file, key, QStringLiteral("must not hold control characters."));
    }
    const QString resolved = QDir::cleanPath(QFileInfo(file).absoluteDir().absoluteFilePath(value));
    if (value.endsWith(QLatin1Char('/')) || QFileInfo(resolved).isDir())
        refuse(file, key,
               QStringLiteral("must name a file, not the folder %1.")
                   .arg(QDir::toNativeSeparators(resolved)));
    return resolved;
}

// Empty for none; otherwise a name a device can store.
QString checkedUserName(const QString& file, const QString& key, const QString& value) {
    if (value.size() > kMaxDefaultUserNameChars)
        refuse(file, key,
               QStringLiteral("may have at most %1 characters (it has %2).")
                   .arg(QString::number(kMaxDefaultUserNameChars), QString::number(value.size())));
    for (QChar c : value) {
        if (!Bytes::isPrintableLatin1(c))
            refuse(file, key, QStringLiteral("may hold only printable Latin-1 characters."));
    }
    return value;
}

QString unquoted(const QString& value) {
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

InstallationSettings& currentSettings() {
    static InstallationSettings settings = InstallationSettings::defaults();
    return settings;
}

}  // namespace

InstallationSettings InstallationSettings::defaults() {
    InstallationSettings s;
    s.cipherKeyText = QStringLiteral("Vtr#Link%K07");
    s.templateAdminName = QStringLiteral("admin");
    s.templateAdminPassword = QStringLiteral("setup");
    s.templateReadCommunity = QStringLiteral("public");
    s.templateWriteCommunity = QStringLiteral("private");
    s.templateTimeServer = QStringLiteral("129.6.15.28");
    s.devicePort = 13131;
    s.discoveryAddress = QStringLiteral("255.255.255.255");
    s.discoveryPort = 19191;
    s.exchangeTimeoutMs = 10000;
    return s;
}

InstallationSettings InstallationSettings::loadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw SettingsError(QStringLiteral("Settings file %1 cannot be read: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
    if (file.size() > 1024 * 1024)
        throw SettingsError(QStringLiteral("Settings file %1 is too large to be a settings file.")
                                .arg(QDir::toNativeSeparators(path)));

    InstallationSettings s = defaults();
    s.sourceFile = path;
    using Setter = std::function<void(const QString&)>;
    const std::map<QString, Setter> setters = {
        {QStringLiteral("cipherKeyText"),
         [&](const QString& v) {
             if (!IsCipherKeyText(v))
                 refuse(path, QStringLiteral("cipherKeyText"),
                        QStringLiteral("must be exactly 12 printable ASCII characters (it has %1).")
                            .arg(v.size()));
             s.cipherKeyText = v;
         }},
        {QStringLiteral("templateAdminName"),
         [&](const QString& v) {
             s.templateAdminName = checkedTemplateText(path, "templateAdminName", v);
         }},
        {QStringLiteral("templateAdminPassword"),
         [&](const QString& v) {
             s.templateAdminPassword = checkedTemplateText(path, "templateAdminPassword", v);
         }},
        {QStringLiteral("templateReadCommunity"),
         [&](const QString& v) {
             s.templateReadCommunity = checkedTemplateText(path, "templateReadCommunity", v);
         }},
        {QStringLiteral("templateWriteCommunity"),
         [&](const QString& v) {
             s.templateWriteCommunity = checkedTemplateText(path, "templateWriteCommunity", v);
         }},
        {QStringLiteral("templateTimeServer"),
         [&](const QString& v) {
             s.templateTimeServer = checkedAddress(path, "templateTimeServer", v);
         }},
        {QStringLiteral("devicePort"),
         [&](const QString& v) {
             s.devicePort = static_cast<quint16>(checkedNumber(path, "devicePort", v, 1, 65535));
         }},
        {QStringLiteral("discoveryAddress"),
         [&](const QString& v) {
             s.discoveryAddress = checkedAddress(path, "discoveryAddress", v);
         }},
        {QStringLiteral("discoveryPort"),
         [&](const QString& v) {
             s.discoveryPort =
                 static_cast<quint16>(checkedNumber(path, "discoveryPort", v, 1, 65535));
         }},
        {QStringLiteral("exchangeTimeoutMs"),
         [&](const QString& v) {
             s.exchangeTimeoutMs = checkedNumber(path, "exchangeTimeoutMs", v,
                                                 kMinExchangeTimeoutMs, kMaxExchangeTimeoutMs);
         }},
        {QStringLiteral("deviceListPath"),
         [&](const QString& v) {
             s.deviceListPath = checkedDeviceListPath(path, "deviceListPath", v);
         }},
        {QStringLiteral("defaultUserName"),
         [&](const QString& v) {
             s.defaultUserName = checkedUserName(path, "defaultUserName", v);
         }},
    };

    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    QString section;
    int lineNumber = 0;
    while (!in.atEnd()) {
        ++lineNumber;
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        if (section != kSection)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            throw SettingsError(
                QStringLiteral("Settings file %1, line %2: expected \"key = value\" in [%3].")
                    .arg(QDir::toNativeSeparators(path), QString::number(lineNumber), kSection));
        const QString key = line.left(eq).trimmed();
        const auto setter = setters.find(key);
        if (setter == setters.end())
            throw SettingsError(
                QStringLiteral("Settings file %1, line %2: unknown key \"%3\" in [%4].")
                    .arg(QDir::toNativeSeparators(path), QString::number(lineNumber), key,
                         kSection));
        setter->second(unquoted(line.mid(eq + 1).trimmed()));
    }
    return s;
}

QString InstallationSettings::locate(const QString& explicitPath, const QString& executableDir,
                                     const QString& systemDir) {
    if (!explicitPath.isEmpty())
        return explicitPath;
    const QString fromEnvironment = qEnvironmentVariable("VTRTOOL_SETTINGS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fileName = QString::fromLatin1(kFileName);
    QStringList candidates{QDir(userSettingsDir()).filePath(fileName)};
    if (!systemDir.isEmpty())
        candidates << QDir(systemDir).filePath(fileName);
    if (!executableDir.isEmpty())
        candidates << QDir(executableDir).filePath(fileName);
    for (const QString& candidate : candidates) {
        // A folder of that name is no settings file; the search goes on past it.
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QString InstallationSettings::userSettingsDir() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The convention ignores a relative value: it would depend on the working folder.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir(QDir::homePath()).filePath(QStringLiteral(".config"));
    return QDir(base).filePath(QStringLiteral("vtrtool"));
}

const InstallationSettings& InstallationSettings::current() {
    return currentSettings();
}

void InstallationSettings::install(const InstallationSettings& settings) {
    if (!IsCipherKeyText(settings.cipherKeyText))
        throw SettingsError(
            QStringLiteral("The cipher key text must be exactly 12 printable ASCII characters."));
    currentSettings() = settings;
}

bool IsCipherKeyText(const QString& text) {
    if (text.size() != kCipherKeyTextLength)
        return false;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}
