/*
 * Reads settings files in layers over built-in defaults, checks each value and keeps one settings
 * object for the process. A table of rules ties each key to its section, its checking setter and
 * its getter, so that parsing and listing work from the same data. A file is applied to a copy
 * that replaces the object only when the whole file was accepted, and later files override earlier
 * ones. Errors in a file are thrown as SettingsError with the file and the key or line. The
 * parsers at the end return false with an error text instead, and the setters turn that into the
 * exception.
 */
#include "core/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "core/Bytes.h"
#include "core/PasswordScript.h"
#include "core/UIPAddrUtils.h"
#include "core/VtrError.h"

namespace {

const QString kSection = QStringLiteral("vtrtool");
const QString kServiceSection = QStringLiteral("vtrd");

// Declared ahead because refuse() needs it, while its definition reads the rule table, whose
// setters in turn lead to refuse().
QString sectionOfKey(const QString& key);

// Does not return, so the check functions need no code path after a refusal. The section in the
// message is looked up from the key.
[[noreturn]] void refuse(const QString& file, const QString& key, const QString& why) {
    throw SettingsError(QStringLiteral("Settings file %1: key \"%2\" in [%3] %4")
                            .arg(QDir::toNativeSeparators(file), key, sectionOfKey(key), why));
}

// The value is not quoted in either message, because some of the keys checked here are secret.
QString checkedTemplateText(const QString& file, const QString& key, const QString& value) {
    if (value.isEmpty())
        refuse(file, key, QStringLiteral("must not be empty."));
    for (QChar c : value) {
        if (!Bytes::isPrintableLatin1(c))
            refuse(file, key, QStringLiteral("may hold only printable Latin-1 characters."));
    }
    return value;
}

// Keeps the text as written; ValidateIPString only gives the verdict, and its reason goes into the
// message in parentheses.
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

// Parsing in 64 bits lets the range test see the real number: 4294967297 is refused as too high
// instead of wrapping to 1. The final cast cannot lose anything, since both bounds are ints.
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

void refuseControlCharacters(const QString& file, const QString& key, const QString& value) {
    for (QChar c : value) {
        if (Bytes::isControl(c))
            refuse(file, key, QStringLiteral("must not hold control characters."));
    }
}

// Empty for the usual place (or none); otherwise a file path, relative ones taken from the
// settings file's folder.
QString checkedFilePath(const QString& file, const QString& key, const QString& value) {
    // Must come before the path is resolved: an empty value would resolve to the settings file's
    // own folder and be refused.
    if (value.isEmpty())
        return value;
    refuseControlCharacters(file, key, value);
    // For a settings file in /etc/vtr, the value ../keys/a.pem becomes /etc/keys/a.pem. An
    // absolute value is only cleaned.
    const QString resolved = QDir::cleanPath(QFileInfo(file).absoluteDir().absoluteFilePath(value));
    // The slash is looked for in the value as written, since cleanPath has removed it from the
    // resolved path. That catches a folder which does not exist yet. A missing file is not refused
    // here.
    if (value.endsWith(QLatin1Char('/')) || QFileInfo(resolved).isDir())
        refuse(file, key,
               QStringLiteral("must name a file, not the folder %1.")
                   .arg(QDir::toNativeSeparators(resolved)));
    return resolved;
}

// "ADDRESS:PORT" the service can listen on.
QString checkedListenAddress(const QString& file, const QString& key, const QString& value) {
    QString error;
    // The null pointers ask for the verdict alone. The setting stays text, so whoever needs the
    // address and port has to parse it again.
    if (!ParseListenAddress(value, nullptr, nullptr, &error))
        refuse(file, key, error);
    return value;
}

// A password script's command line, split as it will be run: an unclosed quote is refused here,
// naming the file and the key, rather than when the script is first needed.
QString checkedCommandLine(const QString& file, const QString& key, const QString& value) {
    refuseControlCharacters(file, key, value);
    QString error;
    // An empty value means no script and is let through; PasswordScriptWords would refuse it.
    if (!value.isEmpty() && !PasswordScriptWords(value, &error))
        refuse(file, key, error);
    return value;
}

// Stores the list as text after a trial parse. An empty list passes, because the parser accepts
// it.
QString checkedClientRanges(const QString& file, const QString& key, const QString& value) {
    QString error;
    if (!ParseClientRanges(value, nullptr, &error))
        refuse(file, key, error);
    return value;
}

// Case and surrounding blanks do not matter, so " Yes " in quotes is accepted as well. An empty
// value is refused, not read as false.
bool checkedSwitch(const QString& file, const QString& key, const QString& value) {
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("1"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("no") || v == QLatin1String("0"))
        return false;
    refuse(file, key,
           QStringLiteral("must be true or false, not \"%1\".").arg(Bytes::printable(value)));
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

// Takes off one pair of enclosing quotes, which is how a value keeps blanks at its ends: the
// caller trims first, so " x " in quotes still has both blanks. Two quotes alone give an empty
// value, and a single quote character is left as it is because of the size test. Quotes inside the
// value are not touched.
QString unquoted(const QString& value) {
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

// One key of [vtrtool]: how a file sets it and how it reads back as text. The README's table of
// settings follows this order.
struct KeyRule {
    // Points to one of the section names above; lookups compare the text behind it, not the
    // pointer.
    const QString* section;
    const char* key;
    // Passed on with the value by entries(), so that a caller can tell what not to show.
    bool secret;
    // Checks the text and stores it in `s`, or throws and leaves the field as it was. `file` and
    // `key` serve the error message and, for paths, the folder that relative ones start from.
    void (*set)(InstallationSettings& s, const QString& file, const QString& key,
                const QString& value);
    QString (*get)(const InstallationSettings& s);
};

// A new key needs an entry here to be read and listed. Key names must be unique across both
// sections, because sectionOfKey() and the map of sources go by the key alone. The setters capture
// nothing, which is what lets them be plain function pointers.
const KeyRule kKeyRules[] = {
    {&kSection, "cipherKeyText", true,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         // The message tells the length but not the text, as the key is marked secret. The quotes
         // are already off, so they do not count towards the twelve characters.
         if (!IsCipherKeyText(v))
             refuse(file, key,
                    QStringLiteral("must be exactly 12 printable ASCII characters (it has %1).")
                        .arg(v.size()));
         s.cipherKeyText = v;
     },
     [](const InstallationSettings& s) { return s.cipherKeyText; }},
    {&kSection, "templateAdminName", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.templateAdminName = checkedTemplateText(file, key, v);
     },
     [](const InstallationSettings& s) { return s.templateAdminName; }},
    {&kSection, "templateAdminPassword", true,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.templateAdminPassword = checkedTemplateText(file, key, v);
     },
     [](const InstallationSettings& s) { return s.templateAdminPassword; }},
    // The communities are the SNMP agent's passwords.
    {&kSection, "templateReadCommunity", true,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.templateReadCommunity = checkedTemplateText(file, key, v);
     },
     [](const InstallationSettings& s) { return s.templateReadCommunity; }},
    {&kSection, "templateWriteCommunity", true,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.templateWriteCommunity = checkedTemplateText(file, key, v);
     },
     [](const InstallationSettings& s) { return s.templateWriteCommunity; }},
    {&kSection, "templateTimeServer", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.templateTimeServer = checkedAddress(file, key, v);
     },
     [](const InstallationSettings& s) { return s.templateTimeServer; }},
    {&kSection, "devicePort", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         // The range keeps the narrowing cast exact and rules out port 0.
         s.devicePort = static_cast<quint16>(checkedNumber(file, key, v, 1, 65535));
     },
     [](const InstallationSettings& s) { return QString::number(s.devicePort); }},
    {&kSection, "discoveryAddress", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.discoveryAddress = checkedAddress(file, key, v);
     },
     [](const InstallationSettings& s) { return s.discoveryAddress; }},
    {&kSection, "discoveryPort", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.discoveryPort = static_cast<quint16>(checkedNumber(file, key, v, 1, 65535));
     },
     [](const InstallationSettings& s) { return QString::number(s.discoveryPort); }},
    {&kSection, "exchangeTimeoutMs", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.exchangeTimeoutMs =
             checkedNumber(file, key, v, kMinExchangeTimeoutMs, kMaxExchangeTimeoutMs);
     },
     [](const InstallationSettings& s) { return QString::number(s.exchangeTimeoutMs); }},
    {&kSection, "deviceListPath", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.deviceListPath = checkedFilePath(file, key, v);
     },
     [](const InstallationSettings& s) { return s.deviceListPath; }},
    {&kSection, "defaultUserName", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.defaultUserName = checkedUserName(file, key, v);
     },
     [](const InstallationSettings& s) { return s.defaultUserName; }},
    {&kServiceSection, "listen", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.serviceListen = checkedListenAddress(file, key, v);
     },
     [](const InstallationSettings& s) { return s.serviceListen; }},
    {&kServiceSection, "pollIntervalS", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.servicePollIntervalS = checkedNumber(file, key, v, kMinPollIntervalS, kMaxPollIntervalS);
     },
     [](const InstallationSettings& s) { return QString::number(s.servicePollIntervalS); }},
    {&kServiceSection, "tokensFile", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.serviceTokensFile = checkedFilePath(file, key, v);
     },
     [](const InstallationSettings& s) { return s.serviceTokensFile; }},
    {&kServiceSection, "auditLog", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.serviceAuditLog = checkedFilePath(file, key, v);
     },
     [](const InstallationSettings& s) { return s.serviceAuditLog; }},
    {&kServiceSection, "tlsCertificate", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.serviceTlsCertificate = checkedFilePath(file, key, v);
     },
     [](const InstallationSettings& s) { return s.serviceTlsCertificate; }},
    {&kServiceSection, "tlsKey", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.serviceTlsKey = checkedFilePath(file, key, v);
     },
     [](const InstallationSettings& s) { return s.serviceTlsKey; }},
    {&kServiceSection, "insecure", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.serviceInsecure = checkedSwitch(file, key, v);
     },
     [](const InstallationSettings& s) {
         // Gives back one of the spellings checkedSwitch() accepts, whichever one the file used.
         return s.serviceInsecure ? QStringLiteral("true") : QStringLiteral("false");
     }},
    {&kServiceSection, "passwordFile", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.servicePasswordFile = checkedFilePath(file, key, v);
     },
     [](const InstallationSettings& s) { return s.servicePasswordFile; }},
    {&kServiceSection, "passwordScript", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.servicePasswordScript = checkedCommandLine(file, key, v);
     },
     [](const InstallationSettings& s) { return s.servicePasswordScript; }},
    {&kServiceSection, "pdudaemonClients", false,
     [](InstallationSettings& s, const QString& file, const QString& key, const QString& v) {
         s.servicePdudaemonClients = checkedClientRanges(file, key, v);
     },
     [](const InstallationSettings& s) { return s.servicePdudaemonClients; }},
};

// Section and key must both match exactly, case included. A key under the wrong section therefore
// gives null, and the file is refused: "listen" belongs in [vtrd] and is unknown in [vtrtool].
const KeyRule* findKeyRule(const QString& section, const QString& key) {
    for (const KeyRule& rule : kKeyRules) {
        if (section == *rule.section && key == QLatin1String(rule.key))
            return &rule;
    }
    return nullptr;
}

// Tells the sections whose keys are checked from those that are skipped. The alias section is not
// among them, since applyFile() deals with it earlier.
bool isKeySection(const QString& section) {
    return section == kSection || section == kServiceSection;
}

// Goes by the first rule with that key. The fallback at the end only matters for a key without a
// rule.
QString sectionOfKey(const QString& key) {
    for (const KeyRule& rule : kKeyRules) {
        if (key == QLatin1String(rule.key))
            return *rule.section;
    }
    return kSection;
}

const QString kAliasSection = QStringLiteral("aliases");

QString fileLine(const QString& file, int line) {
    return QStringLiteral("Settings file %1, line %2:")
        .arg(QDir::toNativeSeparators(file), QString::number(line));
}

// The whole file, refused unless it is a regular file of a settings file's size. The open does
// not wait: a FIFO or a device would otherwise block the program until someone writes to it.
QByteArray readSettingsBytes(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    // O_CLOEXEC keeps the descriptor from programs started meanwhile, and O_NOCTTY keeps a
    // terminal named by mistake from becoming the controlling one.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw SettingsError(QStringLiteral("Settings file %1 cannot be read: %2")
                                .arg(shown, qt_error_string(errno)));
    // Asks about the open descriptor, not the path, so the file that is checked is the one that is
    // read even if the path is replaced in between.
    struct stat info {};
    // Failures are collected here and thrown only after the descriptor is closed; a throw from the
    // middle would leak it.
    QString problem;
    if (::fstat(fd, &info) != 0)
        problem = QStringLiteral("Settings file %1 cannot be read: %2")
                      .arg(shown, qt_error_string(errno));
    else if (!S_ISREG(info.st_mode))
        problem = QStringLiteral("Settings file %1 is not a regular file.").arg(shown);
    else if (info.st_size > InstallationSettings::kMaxFileSize)
        problem = QStringLiteral("Settings file %1 is too large to be a settings file.").arg(shown);
    QByteArray bytes;
    if (problem.isEmpty()) {
        bytes.resize(static_cast<qsizetype>(info.st_size));
        qsizetype done = 0;
        // A file that grew since fstat is read up to its measured size and no further.
        while (done < bytes.size()) {
            const ssize_t n =
                ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            // A signal that arrives before any data is read is no error; the same read is tried
            // again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                problem = QStringLiteral("Settings file %1 cannot be read: %2")
                              .arg(shown, qt_error_string(errno));
                break;
            }
            // The file became shorter than fstat said. What was read is kept, and the truncate
            // below removes the unread rest of the buffer.
            if (n == 0)
                break;
            done += n;
        }
        bytes.truncate(done);
    }
    ::close(fd);
    if (!problem.isEmpty())
        throw SettingsError(problem);
    return bytes;
}

// The name of a known section that `name` spells differently, or empty.
QString miswrittenSection(const QString& name) {
    // Gives the right spelling for [VtrTool], and nothing for an exact match or a name that is
    // foreign altogether. The caller refuses the near miss, because an unknown section is skipped
    // and its settings would be lost without a word.
    for (const QString& known : {kSection, kServiceSection, kAliasSection}) {
        if (name != known && name.compare(known, Qt::CaseInsensitive) == 0)
            return known;
    }
    return QString();
}

// The name goes through Bytes::printable in the second message because it may hold the very
// control characters that are refused.
void checkAliasName(const QString& file, int line, const QString& name) {
    if (name.isEmpty())
        throw SettingsError(QStringLiteral("%1 an alias in [%2] needs a name before \"=\".")
                                .arg(fileLine(file, line), kAliasSection));
    for (QChar c : name) {
        if (Bytes::isControl(c) || c == QLatin1Char('+') || c == QLatin1Char(':') ||
            c == QLatin1Char(','))
            throw SettingsError(
                QStringLiteral("%1 the alias name \"%2\" in [%3] may not hold control characters, "
                               "\"+\", \":\" or \",\".")
                    .arg(fileLine(file, line), Bytes::printable(name), kAliasSection));
    }
}

// Runs after checkAliasName(), which is why its messages can show the name as it is. Only
// emptiness and control characters are checked; whether the outlets make sense is not decided
// here.
void checkAliasDefinition(const QString& file, int line, const QString& name,
                          const QString& definition) {
    if (definition.isEmpty())
        throw SettingsError(QStringLiteral("%1 the alias \"%2\" in [%3] names no outlets.")
                                .arg(fileLine(file, line), name, kAliasSection));
    for (QChar c : definition) {
        if (Bytes::isControl(c))
            throw SettingsError(
                QStringLiteral("%1 the alias \"%2\" in [%3] may not hold control characters.")
                    .arg(fileLine(file, line), name, kAliasSection));
    }
}

// Puts `alias` in place of an earlier one of the same name, else behind the others.
void mergeAlias(std::vector<SettingsAlias>& aliases, const SettingsAlias& alias) {
    // Replacing in place keeps the alias's position and takes over the new definition together
    // with its source. If a, b exist and a later file defines b and c, the order is a, b, c with
    // the new b.
    for (SettingsAlias& existing : aliases) {
        if (existing.name == alias.name) {
            existing = alias;
            return;
        }
    }
    aliases.push_back(alias);
}

// The one settings object of the process, built from the defaults on the first call. Code that
// reads settings before install() therefore gets the defaults.
InstallationSettings& currentSettings() {
    static InstallationSettings settings = InstallationSettings::defaults();
    return settings;
}

}  // namespace

// The lowest layer, on which loadFile() and loadLayers() build. These values do not pass through
// the setters, so one changed here has to meet the rules in the table by itself. Fields not named
// here keep what their type gives them.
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
    s.serviceListen = QStringLiteral("127.0.0.1:16421");
    s.servicePollIntervalS = 30;
    return s;
}

// Applies this one file over the defaults, without looking at the system, user or environment
// places.
InstallationSettings InstallationSettings::loadFile(const QString& path) {
    InstallationSettings s = defaults();
    s.applyFile(path);
    return s;
}

// Reads the file line by line: a header selects the section, and each line below it is an alias, a
// checked key or, in a foreign section, skipped. Keys the file does not mention keep their value
// from earlier layers.
void InstallationSettings::applyFile(const QString& path) {
    const QString text = QString::fromUtf8(readSettingsBytes(path));
    // Sources are absolute, so that `vtrctl config` names the file whatever the working folder.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Everything below changes this copy. A throw halfway leaves the object as it was, with no
    // part of the file applied.
    InstallationSettings s = *this;
    // This file's own aliases, for its duplicates; a later layer may redefine a name at will.
    std::map<QString, int> aliasLines;
    QString section;
    int lineNumber = 0;
    for (const QStringView rawLine : QStringView(text).split(QLatin1Char('\n'))) {
        // Counted before a line can be skipped, so that blank lines and comments are included and
        // messages match what an editor shows.
        ++lineNumber;
        // Trimming also removes the CR of a file with CR LF line ends.
        const QString line = rawLine.trimmed().toString();
        // Only whole lines are comments; a ; or # behind a value belongs to the value.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                throw SettingsError(
                    QStringLiteral("%1 the section header \"%2\" has no closing \"]\".")
                        .arg(fileLine(path, lineNumber), Bytes::printable(line)));
            // Blanks inside the brackets are allowed: [ vtrd ] is the same section as [vtrd].
            section = line.mid(1, line.size() - 2).trimmed();
            const QString meant = miswrittenSection(section);
            if (!meant.isEmpty())
                throw SettingsError(
                    QStringLiteral("%1 the section header \"%2\" is not one this program reads; "
                                   "section names are written \"[%3]\".")
                        .arg(fileLine(path, lineNumber), Bytes::printable(line), meant));
            continue;
        }
        // The first = divides the line, so a value may hold more of them: a = b=c sets a to b=c.
        const int eq = line.indexOf(QLatin1Char('='));
        // An empty header [] leads here as well, since it leaves the section name empty. The
        // message quotes at most 80 characters of the line.
        if (section.isEmpty())
            throw SettingsError(
                QStringLiteral("%1 \"%2\" stands before any section header; settings belong in "
                               "[%3].")
                    .arg(fileLine(path, lineNumber), Bytes::printable(line.left(80)), kSection));
        if (section == kAliasSection) {
            if (eq < 0)
                throw SettingsError(QStringLiteral("%1 expected \"name = bar:outlets\" in [%2].")
                                        .arg(fileLine(path, lineNumber), kAliasSection));
            // An alias takes its text trimmed but not unquoted, so quotes in a definition stay
            // part of it. A line that starts with = gets past the test above and is refused by
            // checkAliasName(), which has the clearer message.
            SettingsAlias alias{line.left(eq).trimmed(), line.mid(eq + 1).trimmed(),
                                SettingSource{absolute, lineNumber}};
            checkAliasName(path, lineNumber, alias.name);
            checkAliasDefinition(path, lineNumber, alias.name, alias.definition);
            // Looks only at this file's aliases. Searching s.aliases instead would refuse a name
            // that an earlier layer defined, which is allowed.
            const auto earlier = aliasLines.find(alias.name);
            if (earlier != aliasLines.end())
                throw SettingsError(
                    QStringLiteral("%1 the alias \"%2\" is already defined on line %3.")
                        .arg(fileLine(path, lineNumber), alias.name,
                             QString::number(earlier->second)));
            aliasLines[alias.name] = lineNumber;
            mergeAlias(s.aliases, alias);
            continue;
        }
        // Lines of foreign sections are not checked at all, not even for an =, so other programs
        // can keep settings in the same file.
        if (!isKeySection(section))
            continue;
        // Zero is refused too: it means that nothing stands before the =.
        if (eq <= 0)
            throw SettingsError(QStringLiteral("%1 expected \"key = value\" in [%2].")
                                    .arg(fileLine(path, lineNumber), section));
        const QString key = line.left(eq).trimmed();
        const KeyRule* rule = findKeyRule(section, key);
        if (!rule)
            throw SettingsError(
                QStringLiteral("%1 unknown key \"%2\" in [%3].")
                    .arg(fileLine(path, lineNumber), Bytes::printable(key), section));
        // Trimming has to come before unquoting, or blanks behind the closing quote would hide it.
        // A key given twice in one file is no error: the later line wins.
        rule->set(s, path, key, unquoted(line.mid(eq + 1).trimmed()));
        // Reached only when the setter accepted the value, and overwritten by later layers, so it
        // names the line whose value is in force.
        s.sources[key] = SettingSource{absolute, lineNumber};
    }
    // Added last, so `files` lists just the files that were applied in full, in the order they
    // were applied.
    s.files << absolute;
    *this = std::move(s);
}

// Gives the files from weakest to strongest: system folder, user folder, environment variable,
// explicit path. An empty `systemDir` leaves out that layer.
QStringList InstallationSettings::layerFiles(const QString& explicitPath,
                                             const QString& systemDir) {
    const QString fileName = QString::fromLatin1(kFileName);
    QStringList files;
    // The implicit places count when something is there; a folder of that name is passed over.
    for (const QString& dir : {systemDir, userSettingsDir()}) {
        if (dir.isEmpty())
            continue;
        const QString candidate = QDir(dir).filePath(fileName);
        const QFileInfo info(candidate);
        if (info.exists() && !info.isDir())
            files << candidate;
    }
    // The environment's file and the explicit one are listed without a look at the disk. Someone
    // asked for them by name, so a missing one has to fail in applyFile() and not be passed over.
    const QString fromEnvironment = qEnvironmentVariable(kEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        files << fromEnvironment;
    if (!explicitPath.isEmpty())
        files << explicitPath;
    return files;
}

// Each file overrides only the keys it sets: if the system file sets devicePort and the user file
// sets discoveryPort, both hold. One refused file ends the whole load with its exception.
InstallationSettings InstallationSettings::loadLayers(const QString& explicitPath,
                                                      const QString& systemDir) {
    InstallationSettings s = defaults();
    for (const QString& file : layerFiles(explicitPath, systemDir))
        s.applyFile(file);
    return s;
}

// Falls back to a folder below the home folder when the variable is unset, empty or relative. With
// a home of /home/u and .config, that is /home/u/.config. The folder is not created or checked.
QString XdgBaseDir(const char* variable, const char* homeRelative) {
    const QString base = qEnvironmentVariable(variable);
    if (!base.isEmpty() && !QDir::isRelativePath(base))
        return QDir::cleanPath(base);
    return QDir(QDir::homePath()).filePath(QString::fromLatin1(homeRelative));
}

QString InstallationSettings::userSettingsDir() {
    return QDir(XdgBaseDir("XDG_CONFIG_HOME", ".config")).filePath(QStringLiteral("vtrtool"));
}

// Lists each key in table order, including those still at their default. Secret values are
// returned in clear with their flag set, so hiding them is up to the caller.
std::vector<SettingEntry> InstallationSettings::entries() const {
    std::vector<SettingEntry> list;
    for (const KeyRule& rule : kKeyRules) {
        const QString key = QString::fromLatin1(rule.key);
        // A key that no file has set is not in the map; it gets an empty SettingSource, which
        // marks a built-in value.
        const auto source = sources.find(key);
        list.push_back(SettingEntry{*rule.section, key, rule.get(*this), rule.secret,
                                    source == sources.end() ? SettingSource{} : source->second});
    }
    return list;
}

// The reference stays valid for the life of the process, but what it shows changes with the next
// install(). Copy the object to keep one state.
const InstallationSettings& InstallationSettings::current() {
    return currentSettings();
}

// Replaces the settings as a whole; nothing is merged with those in force before. On a throw the
// old ones stay.
void InstallationSettings::install(const InstallationSettings& settings) {
    // Settings built in code have not been through the setters, so the cipher key is checked
    // again. The other fields are taken as they are.
    if (!IsCipherKeyText(settings.cipherKeyText))
        throw SettingsError(
            QStringLiteral("The cipher key text must be exactly 12 printable ASCII characters."));
    currentSettings() = settings;
}

// Space (0x20) and ~ (0x7e) are the outermost characters allowed. Since only ASCII passes, the
// number of characters is also the number of bytes.
bool IsCipherKeyText(const QString& text) {
    if (text.size() != kCipherKeyTextLength)
        return false;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// `address` and `port` may be null and are written only on success; `error` must not be null and
// is written only on failure.
bool ParseListenAddress(const QString& text, QString* address, quint16* port, QString* error) {
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    const QString host = colon < 0 ? QString() : text.left(colon);
    bool ok = false;
    const uint number = colon < 0 ? 0 : text.mid(colon + 1).toUInt(&ok);
    if (colon < 0 || !ok || number == 0 || number > 65535) {
        *error = QStringLiteral(
                     "must be ADDRESS:PORT with a port from 1 to 65535, such as "
                     "127.0.0.1:16421, not \"%1\".")
                     .arg(Bytes::printable(text));
        return false;
    }
    // An empty host, as in ":80", also has to get past this check. The exception ends here,
    // because callers expect false and a text.
    try {
        ValidateIPString(host);
    } catch (const VtrError& e) {
        *error = QStringLiteral("must be ADDRESS:PORT with a dotted IPv4 address (%1).")
                     .arg(e.message());
        return false;
    }
    if (address)
        *address = host;
    if (port)
        *port = static_cast<quint16>(number);
    return true;
}

bool ClientRange::contains(quint32 client) const {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for 0 bits, which
    // matches every client. For 24 bits the mask is 0xFFFFFF00, for 32 bits all ones. `bits` must
    // lie from 0 to 32.
    const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
    return (client & mask) == (address & mask);
}

// Empty text gives an empty list and true, and empty items between commas are skipped, so "a,,b"
// has two items. The first bad item ends the parse with false.
bool ParseClientRanges(const QString& text, std::vector<ClientRange>* ranges, QString* error) {
    std::vector<ClientRange> read;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString item = part.trimmed();
        if (item.isEmpty())
            continue;
        const int slash = item.indexOf(QLatin1Char('/'));
        const QString host = slash < 0 ? item : item.left(slash);
        // An address without a slash keeps the prefix length that ClientRange starts with.
        ClientRange range;
        if (slash >= 0) {
            bool ok = false;
            const QString bitsText = item.mid(slash + 1);
            range.bits = bitsText.toInt(&ok);
            // toInt() alone would take "+8" or "-1"; the digits test refuses a sign, so only the
            // upper bound needs a comparison.
            if (!ok || !AllDigits(bitsText) || range.bits > 32) {
                *error = QStringLiteral(
                             "must list client addresses such as 127.0.0.1 or ranges such as "
                             "10.0.7.0/24, not \"%1\".")
                             .arg(Bytes::printable(item));
                return false;
            }
        }
        try {
            ValidateIPString(host);
        } catch (const VtrError& e) {
            *error = QStringLiteral("must list dotted IPv4 client addresses (\"%1\": %2).")
                         .arg(Bytes::printable(item), e.message());
            return false;
        }
        for (int i = 1; i <= 4; ++i)
            range.address = (range.address << 8) | static_cast<quint32>(GetIPOctet(host, i));
        read.push_back(range);
    }
    // Handed over only when every item was accepted, replacing what the caller's list held. After
    // a failure that list is unchanged.
    if (ranges)
        *ranges = std::move(read);
    return true;
}
