/*
 * Turns the agent's input, a command line or key=value lines, into one set of raw options, and
 * prints the help. Both parsers and the help work from a single parameter table, so an entry added
 * there is accepted and described without further code. Whichever spelling was used, a value is
 * stored under the parameter's main name, and a later one replaces an earlier one. The command
 * line stops at its first error, while the line parser skips what it cannot use with a warning and
 * gives up only on a NUL byte. Neither fills in defaults or checks values.
 */
#include "FenceParameters.h"

#include <QTextStream>
#include <algorithm>

#include "core/Bytes.h"

namespace {

// Help and version are not in the table, so they are matched by name before it is searched and are
// no keys on standard input.
const QString kHelpOption = QStringLiteral("help");
// Sent by cluster managers with every request; nothing here depends on them.
const QStringList kSilentKeys = {QStringLiteral("nodename"), QStringLiteral("nodeid")};
const QString kVersionOption = QStringLiteral("version");

// The whole name must match, case included; a shortened form such as --pass finds nothing.
const FenceParameter* findLong(const QString& name) {
    for (const FenceParameter& p : FenceParameterTable()) {
        if (name == QLatin1String(p.longOption))
            return &p;
    }
    return nullptr;
}

// Entries whose letter is 0 have no short form and must not match. Case counts: -v is verbose,
// while -V is handled by the caller as version.
const FenceParameter* findShort(QChar letter) {
    for (const FenceParameter& p : FenceParameterTable()) {
        if (p.shortOption != 0 && letter == QLatin1Char(p.shortOption))
            return &p;
    }
    return nullptr;
}

// A value in double quotes, as some tools write them, without the quotes.
QString unquoted(const QString& value) {
    // The trimmed copy serves only to find the quotes: blanks inside them are kept, and a value
    // without a pair of quotes comes back untouched. The size check keeps a lone quote character
    // from being taken as both ends.
    const QString trimmed = value.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('"')) &&
        trimmed.endsWith(QLatin1Char('"')))
        return trimmed.mid(1, trimmed.size() - 2);
    return value;
}

// The text broken between words into lines of at most `width` characters, each indented.
QString wrapped(const QString& text, const QString& indent, int width) {
    QString result;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the blank that would join the word to the line. With an indent of 33 and a
        // width of 80, a line holds up to 47 characters of text. The test for an empty line lets a
        // word longer than that stand on its own line instead of putting out a blank one first.
        if (!line.isEmpty() && indent.size() + line.size() + 1 + word.size() > width) {
            result += indent + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        result += indent + line + QLatin1Char('\n');
    return result;
}

// One option of the help: the option in its column, the description wrapped beside it.
QString entry(const QString& option, const QString& description) {
    // The first 33 characters of the wrapped text are indent blanks, which are replaced by two
    // blanks and the option padded to 31. The longest option of the table, "-S, --password-script
    // COMMAND", has 29 characters and so leaves two blanks before its description. An option over
    // 31 would not be cut but would push the first line to the right.
    constexpr int kTextColumn = 33;
    QString text = wrapped(description, QString(kTextColumn, QLatin1Char(' ')), 80);
    return text.replace(0, kTextColumn,
                        QStringLiteral("  ") + option.leftJustified(kTextColumn - 2));
}

}  // namespace

// Each entry gives, in order: main key, short letter (0 for none), long option, value name (null
// for a switch), content type, default, whether it is required, older key, description. The table
// is built at the first call and never changes, so pointers to its entries stay valid. The letters
// h and V must stay unused here, as ParseCommandLine takes them first.
const std::vector<FenceParameter>& FenceParameterTable() {
    static const std::vector<FenceParameter> table = {
        {"action", 'o', "action", "ACTION", "string", "reboot", false, "option",
         "Fencing action: on, off, reboot, status, list, list-status, monitor, metadata, "
         "manpage or validate-all"},
        {"ip", 'a', "ip", "ADDRESS", "string", nullptr, false, "ipaddr",
         "IPv4 address or DNS name of the power bar; not needed when the plug is an alias of the "
         "settings, which names its bars"},
        {"ipport", 'u', "ipport", "PORT", "integer", nullptr, false, nullptr,
         "TCP port of the power bar (default: devicePort of the installation settings)"},
        {"username", 'l', "username", "NAME", "string", nullptr, false, "login",
         "Login name (default: defaultUserName of the installation settings)"},
        {"password", 'p', "password", "PASSWORD", "string", nullptr, false, "passwd",
         "Login password; prefer standard input or password_script, as a command line can be "
         "seen by other users"},
        {"password_script", 'S', "password-script", "COMMAND", "string", nullptr, false,
         "passwd_script",
         "Command (run without a shell) whose first line of output is the password"},
        {"plug", 'n', "plug", "OUTLET", "string", nullptr, true, "port",
         "Outlet number, range (1-3) or outlet name in any case, or all; several outlets, such "
         "as 3,4 for a server with two power supplies, are separated by plug_separator and all "
         "switched (not needed for list, list-status and monitor)"},
        {"plug_separator", 0, "plug-separator", "TEXT", "string", ",", false, nullptr,
         "Separator between the outlets of plug"},
        {"settings", 0, "settings", "FILE", "string", nullptr, false, nullptr,
         "Installation settings file (default: the usual places)"},
        {"delay", 0, "delay", "SECONDS", "second", "0", false, nullptr,
         "Wait this long before fencing (off and reboot) starts, so that of two nodes fencing "
         "each other one goes first"},
        {"power_timeout", 0, "power-timeout", "SECONDS", "second", "20", false, nullptr,
         "How long to wait for the outlets to report their new state; at least 0.1"},
        {"power_wait", 0, "power-wait", "SECONDS", "second", "0", false, nullptr,
         "Wait this long after switching the outlets before asking for their new state"},
        {"login_timeout", 0, "login-timeout", "SECONDS", "second", nullptr, false, nullptr,
         "How long to wait for the power bar to answer the login; at least 0.1 (default: "
         "exchangeTimeoutMs of the installation settings)"},
        {"shell_timeout", 0, "shell-timeout", "SECONDS", "second", nullptr, false, nullptr,
         "How long to wait for the power bar to answer each later request; at least 0.1 "
         "(default: exchangeTimeoutMs of the installation settings)"},
        {"retry_on", 0, "retry-on", "COUNT", "integer", "1", false, nullptr,
         "How many times to try switching the outlets on"},
        {"verbose", 'v', "verbose", nullptr, "boolean", nullptr, false, nullptr,
         "Describe each step on standard error"},
        {"quiet", 'q', "quiet", nullptr, "boolean", nullptr, false, nullptr,
         "Print no error messages on standard error (the exit code tells; --verbose and the "
         "debug file are not affected)"},
        {"debug_file", 'D', "debug-file", "FILE", "string", nullptr, false, "debug",
         "Append each step and error to FILE (never a password); a new file is readable by "
         "its owner only, and a file of another user, a link or no regular file is refused"},
    };
    return table;
}

// Takes the main key or the older one, so "port" and "plug" give the same entry. Long option names
// are not keys: "power-timeout" is not found, "power_timeout" is.
const FenceParameter* FindParameterByKey(const QString& key) {
    for (const FenceParameter& p : FenceParameterTable()) {
        if (key == QLatin1String(p.name) || (p.alias && key == QLatin1String(p.alias)))
            return &p;
    }
    return nullptr;
}

// On an error the result also holds the options read before it, so the caller has to look at error
// first.
ParsedArguments ParseCommandLine(const QStringList& args) {
    ParsedArguments parsed;
    const auto fail = [&](const QString& message) {
        parsed.error = message;
        return parsed;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // A bare "--" fails this test and the next one, and so ends up refused as a stray
        // argument.
        if (arg.startsWith(QLatin1String("--")) && arg.size() > 2) {
            // Only the first "=" divides: "--password=a=b" has it at position 10, giving the 8
            // characters "password" as the name and "a=b" as the value.
            const int eq = arg.indexOf(QLatin1Char('='));
            const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
            if (name == kHelpOption || name == kVersionOption) {
                if (eq >= 0)
                    return fail(QStringLiteral("--%1 takes no value").arg(name));
                (name == kHelpOption ? parsed.help : parsed.version) = true;
                continue;
            }
            const FenceParameter* p = findLong(name);
            if (!p)
                return fail(QStringLiteral("unknown option --%1").arg(ShownValue(name)));
            if (!p->takesValue()) {
                if (eq >= 0)
                    return fail(QStringLiteral("--%1 takes no value").arg(name));
                parsed.options[QString::fromLatin1(p->name)] = QStringLiteral("1");
            } else if (eq >= 0) {
                parsed.options[QString::fromLatin1(p->name)] = arg.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, so in "--plug --quiet" the
                // second word is the outlet. Stepping i keeps it from being read again as an
                // option.
                parsed.options[QString::fromLatin1(p->name)] = args.at(++i);
            } else {
                return fail(QStringLiteral("--%1 needs a value").arg(name));
            }
            continue;
        }
        // A lone "-" has no letters to read and goes on to the refusal below.
        if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1 && arg != QLatin1String("--")) {
            // Switches may be run together ("-vh"); an option with a value takes the rest of the
            // argument, or the next argument.
            for (int k = 1; k < arg.size(); ++k) {
                // In "-vn3" the v is stored as "1" and the loop goes on; n takes a value, so the
                // rest, "3", becomes plug. In "-vn 3" nothing follows the n and the next argument
                // is used instead.
                const QChar letter = arg.at(k);
                if (letter == QLatin1Char('h')) {
                    parsed.help = true;
                    continue;
                }
                if (letter == QLatin1Char('V')) {
                    parsed.version = true;
                    continue;
                }
                const FenceParameter* p = findShort(letter);
                if (!p)
                    return fail(QStringLiteral("unknown option -%1").arg(Bytes::printable(letter)));
                const QString key = QString::fromLatin1(p->name);
                if (!p->takesValue()) {
                    parsed.options[key] = QStringLiteral("1");
                    continue;
                }
                if (k + 1 < arg.size())
                    parsed.options[key] = arg.mid(k + 1);
                else if (i + 1 < args.size())
                    parsed.options[key] = args.at(++i);
                else
                    return fail(QStringLiteral("-%1 needs a value").arg(letter));
                // The rest of the argument was the value; without leaving the loop its characters
                // would be read as option letters.
                break;
            }
            continue;
        }
        // Not shown: a stray argument may be a password that lost its option.
        return fail(QStringLiteral("argument %1 is no option; fence_vtr takes options only (see "
                                   "--help)")
                        .arg(i + 1));
    }
    return parsed;
}

// One NUL byte rejects the whole input before any line is read, so options stays empty. The
// reported line is the number of newlines before the byte plus one.
ParsedArguments ParseStdinLines(const QByteArray& input) {
    ParsedArguments parsed;
    const int nul = input.indexOf('\0');
    if (nul >= 0) {
        parsed.error = QStringLiteral("line %1 of standard input holds a NUL byte; nothing is done")
                           .arg(input.left(nul).count('\n') + 1);
        return parsed;
    }
    const QStringList lines = QString::fromLocal8Bit(input).split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        // Trimming also removes the carriage return of a CRLF line. Blanks at the end of a value
        // therefore survive only inside quotes, as in password="a ".
        const QString line = lines.at(n).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
        const FenceParameter* p = FindParameterByKey(key);
        // Skipped without a warning only in the key=value form; a bare "nodename" gets the warning
        // for lines without a value.
        if (!p && eq >= 0 && kSilentKeys.contains(key))
            continue;
        if (!p && eq < 0) {
            // Not shown: a line without a key may be a stray password.
            parsed.warnings << QStringLiteral("line %1 is no key=value line; ignored")
                                   .arg(QString::number(n + 1));
            continue;
        }
        if (!p) {
            // Only the key is quoted in the warning, never the value that came with it.
            parsed.warnings << QStringLiteral("line %1: unknown key \"%2\" ignored")
                                   .arg(QString::number(n + 1), ShownValue(key));
            continue;
        }
        // The key can be shown here, unlike in the case of an unknown bare word, because it is
        // known to be a parameter name.
        if (eq < 0 && p->takesValue()) {
            parsed.warnings << QStringLiteral("line %1: \"%2\" without \"=value\" ignored")
                                   .arg(QString::number(n + 1), key);
            continue;
        }
        // A bare switch such as "verbose" becomes "1", the same as on the command line. Unlike
        // there, a switch may also have a value: "verbose=no" is stored as "no" and left to
        // ParseSwitch.
        parsed.options[QString::fromLatin1(p->name)] =
            eq < 0 ? QStringLiteral("1") : unquoted(line.mid(eq + 1));
    }
    return parsed;
}

// The cut comes before the conversion to printable text, so the limit counts characters of the
// value itself: 40 are shown whole, and 41 become the first 40 and "...".
QString ShownValue(const QString& value) {
    constexpr int kShownChars = 40;
    if (value.size() <= kShownChars)
        return Bytes::printable(value);
    return Bytes::printable(value.left(kShownChars)) + QStringLiteral("...");
}

// Case and surrounding blanks do not matter, so " Yes " is true. Text that is in neither list,
// empty text included, gives nullopt, which lets a caller tell a wrong value from a plain "no".
std::optional<bool> ParseSwitch(const QString& value) {
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes") ||
        v == QLatin1String("on"))
        return true;
    if (v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no") ||
        v == QLatin1String("off"))
        return false;
    return std::nullopt;
}

QString FenceUsage() {
    QString text;
    QTextStream s(&text);
    s << "Usage: fence_vtr [OPTION...] [< KEY=VALUE lines]\n\n"
      << "Fences a cluster node by switching the power bar outlets that feed it.\n"
      << "Without options the same parameters are read as key=value lines from standard\n"
      << "input (the keys are named below), which keeps the password out of the process\n"
      << "list; so does --password-script.\n\nOptions:\n";
    for (const FenceParameter& p : FenceParameterTable()) {
        // The four blanks stand in for "-x, ", so that the long options line up whether or not
        // there is a short letter.
        QString option = p.shortOption ? QStringLiteral("-%1, ").arg(QLatin1Char(p.shortOption))
                                       : QStringLiteral("    ");
        option += QStringLiteral("--%1").arg(QLatin1String(p.longOption));
        if (p.takesValue())
            option += QStringLiteral(" %1").arg(QLatin1String(p.valueName));
        QString keys = QString::fromLatin1(p.name);
        if (p.alias)
            keys += QStringLiteral(" or ") + QLatin1String(p.alias);
        QString description = QString::fromLatin1(p.description);
        if (p.defaultValue) {
            // A default of punctuation alone reads better quoted.
            const QString value = QString::fromLatin1(p.defaultValue);
            // For plug_separator the default "," holds no letter or digit and is put in quotes;
            // "reboot" and "20" are shown bare.
            const bool word = std::any_of(value.begin(), value.end(),
                                          [](QChar c) { return c.isLetterOrNumber(); });
            description += QStringLiteral(" (default %1)")
                               .arg(word ? value : QStringLiteral("\"%1\"").arg(value));
        }
        description += QStringLiteral("; stdin key %1").arg(keys);
        s << entry(option, description);
    }
    // These two are written by hand because the loop sees only the table; a change to their
    // handling in ParseCommandLine has to be repeated here.
    s << entry(QStringLiteral("-h, --help"), QStringLiteral("shows this text"))
      << entry(QStringLiteral("-V, --version"), QStringLiteral("shows the version")) << "\n"
      << "Exit codes: 0 success (status: the outlet is on), 2 status: the outlet is off,\n"
      << "1 failure (options, connection, refused login, unknown outlet, time-out).\n";
    return text;
}
