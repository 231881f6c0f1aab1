/*
 * Turns raw key and value pairs into a FenceRequest, or into a message about the first mistake
 * found. CheckRequest runs the small check functions in a fixed order: action, alias, address,
 * port, user name, password, outlets, then times and switches. A check that fails returns false
 * with its reason in *error, and CheckRequest then gives up with nullopt. Optional values get
 * their default first and are overwritten when the key is present and right. One table of action
 * names serves both the lookup and the message about an unknown name.
 */
#include "FenceRequest.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

#include "core/Bytes.h"
#include "core/PasswordScript.h"
#include "core/UIPAddrUtils.h"
#include "core/VtrError.h"
#include "fleet/FleetAliases.h"
#include "protocol/Protocol.h"

namespace {

// A missing key and a key with an empty value both come back as an empty string, so callers that
// must tell the two apart ask has() first.
QString valueOf(const RawOptions& options, const char* key) {
    const auto it = options.find(QString::fromLatin1(key));
    return it == options.end() ? QString() : it->second;
}

bool has(const RawOptions& options, const char* key) {
    return options.count(QString::fromLatin1(key)) > 0;
}

// One part of a host name between dots: 1 to 63 ASCII letters, digits and inner hyphens. The limit
// to codes below 0x80 is needed because isLetterOrNumber also accepts accented letters and other
// scripts.
bool isHostNameLabel(const QString& label) {
    if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
        label.endsWith(QLatin1Char('-')))
        return false;
    for (QChar c : label) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

// A dotted IPv4 address by the program's strict rules, or a DNS host name.
bool checkHost(const QString& host, QString* error) {
    if (host.isEmpty()) {
        *error = QStringLiteral("no power bar: give -a ADDRESS (ip= on standard input)");
        return false;
    }
    // A colon can stand in neither an IPv4 address nor a DNS name, so an IPv6 address gets its own
    // message here instead of the general one at the end.
    if (host.contains(QLatin1Char(':'))) {
        *error = QStringLiteral("\"%1\": the power bars speak IPv4 only").arg(ShownValue(host));
        return false;
    }
    QString withoutDots = host;
    withoutDots.remove(QLatin1Char('.'));
    if (AllDigits(withoutDots)) {
        try {
            ValidateIPString(host);
            return true;
        } catch (const VtrError& e) {
            *error = QStringLiteral("-a \"%1\": %2").arg(ShownValue(host), e.message());
            return false;
        }
    }
    // A final dot marks a complete DNS name. It is dropped first, because split would otherwise
    // yield an empty last label, which isHostNameLabel refuses; two dots in a row still fail for
    // that reason.
    QString name = host;
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    bool ok = name.size() <= 253;
    for (const QString& label : name.split(QLatin1Char('.')))
        ok = ok && isHostNameLabel(label);
    if (!ok)
        *error = QStringLiteral("-a \"%1\" is neither an IPv4 address nor a DNS name")
                     .arg(ShownValue(host));
    return ok;
}

// Changes *port on success alone. The text is read into a wider type first, so 70000 is seen as
// too large; cut straight to 16 bits it would become port 4464.
bool checkPort(const QString& text, quint16* port, QString* error) {
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok);
    if (!ok || value == 0 || value > 65535) {
        *error =
            QStringLiteral("-u \"%1\" is not a port number (1 to 65535)").arg(ShownValue(text));
        return false;
    }
    *port = static_cast<quint16>(value);
    return true;
}

// More than eight names of the longest kind with their separators: no list of outlets is longer.
constexpr int kMaxPlugChars = 256;

// The outlets as OutletList reads them, with the fence agent's own separator.
bool checkPlugs(const QString& given, const QString& separator, std::optional<OutletList>* outlets,
                QString* error) {
    if (given.trimmed().isEmpty()) {
        *error = QStringLiteral("no outlet: give -n OUTLET (plug= on standard input)");
        return false;
    }
    // The length is checked before parsing, so OutletList::parse is not given more than
    // kMaxPlugChars characters.
    if (given.size() > kMaxPlugChars) {
        *error = QStringLiteral("-n \"%1\" is longer than any list of outlets (%2 characters)")
                     .arg(ShownValue(given), QString::number(kMaxPlugChars));
        return false;
    }
    QString problem;
    *outlets = OutletList::parse(given, &problem, separator);
    if (!*outlets) {
        *error = QStringLiteral("-n \"%1\": %2").arg(ShownValue(given), problem);
        return false;
    }
    // Names are measured after the list is split, so the message shows the one that is too long
    // and not the whole list. *outlets is already set when this fails; CheckRequest then drops the
    // whole request.
    constexpr int kMaxNameChars = Protocol::StatusLayout::kNameWidth - 1;
    for (const QString& name : (*outlets)->names()) {
        if (name.size() > kMaxNameChars) {
            *error = QStringLiteral("-n \"%1\": outlet names have at most %2 characters")
                         .arg(ShownValue(name), QString::number(kMaxNameChars));
            return false;
        }
    }
    return true;
}

// A number of seconds from `minSeconds` to kMaxSeconds in milliseconds, rounded up so that a
// small value stays above 0. The message names the option of `key`.
bool checkSeconds(const RawOptions& options, const char* key, double minSeconds, int* ms,
                  QString* error) {
    // An absent key leaves *ms at the value the caller put there, while a key with an empty value
    // fails the conversion below and is reported.
    if (!has(options, key))
        return true;
    const QString text = valueOf(options, key);
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < minSeconds || seconds > kMaxSeconds) {
        *error =
            QStringLiteral("--%1 \"%2\" must be a number of seconds from %3 to %4")
                .arg(QLatin1String(FindParameterByKey(QLatin1String(key))->longOption),
                     ShownValue(text), QString::number(minSeconds), QString::number(kMaxSeconds));
        return false;
    }
    *ms = static_cast<int>(std::ceil(seconds * 1000));
    return true;
}

// Checks into a plain int and sets *ms only after that has passed, so an absent or wrong value
// leaves it nullopt. The shortest accepted value, 0.1 seconds, becomes 100 ms.
bool checkOptionalTimeout(const RawOptions& options, const char* key, std::optional<int>* ms,
                          QString* error) {
    if (!has(options, key))
        return true;
    int value = 0;
    if (!checkSeconds(options, key, kMinTimeoutSeconds, &value, error))
        return false;
    *ms = value;
    return true;
}

// Sets *value only when ParseSwitch recognises the text, so a word such as "maybe" is a mistake
// and not taken for off. An absent key keeps the default.
bool checkSwitch(const RawOptions& options, const char* key, bool* value, QString* error) {
    if (!has(options, key))
        return true;
    const auto parsed = ParseSwitch(valueOf(options, key));
    if (!parsed) {
        *error =
            QStringLiteral("%1 takes 1 or 0 (yes/no, true/false, on/off)").arg(QLatin1String(key));
        return false;
    }
    *value = *parsed;
    return true;
}

// A fraction such as 1.5 fails toInt and is refused, and so is 0, as the count starts at 1. An
// absent key leaves *count alone.
bool checkRetryOn(const RawOptions& options, int* count, QString* error) {
    if (!has(options, "retry_on"))
        return true;
    const QString text = valueOf(options, "retry_on");
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1 || value > kMaxRetryOn) {
        *error = QStringLiteral("--retry-on \"%1\" must be a count from 1 to %2")
                     .arg(ShownValue(text), QString::number(kMaxRetryOn));
        return false;
    }
    *count = value;
    return true;
}

// The same test serves a name given as an option and the default from the settings, because
// CheckRequest picks one of them before it calls this.
bool checkUserName(const QString& name, QString* error) {
    if (name.isEmpty()) {
        *error = QStringLiteral(
            "no user name: give -l NAME (username= on standard input) or set "
            "defaultUserName in the settings");
        return false;
    }
    for (QChar c : name) {
        if (!Bytes::isPrintableLatin1(c)) {
            *error = QStringLiteral("the user name may hold only printable Latin-1 characters");
            return false;
        }
    }
    return true;
}

// The script is not run here; its program must exist and be executable.
bool checkPasswordScript(const QString& script, QString* error) {
    const std::optional<QStringList> words = PasswordScriptWords(script, error);
    if (!words)
        return false;
    const QString program = words->first();
    // A first word with a slash is tested as a path, otherwise PATH is searched. isFile is needed
    // beside isExecutable because a directory with search permission also counts as executable.
    const bool found = program.contains(QLatin1Char('/'))
                           ? QFileInfo(program).isExecutable() && QFileInfo(program).isFile()
                           : !QStandardPaths::findExecutable(program).isEmpty();
    // Not shown: a password given under the script's key by mistake would land in the log.
    if (!found) {
        *error = QStringLiteral(
            "the password script's program (its first word, not shown here) is not an "
            "executable file or not on PATH");
        return false;
    }
    return true;
}

}  // namespace

// Several names may lead to one action: metadata, manpage and meta-data all give Metadata. The
// table is built on first use and lives until the program ends, so the returned reference stays
// valid.
const std::vector<FenceActionName>& FenceActionNames() {
    static const std::vector<FenceActionName> names = {
        {FenceAction::On, "on", true},
        {FenceAction::Off, "off", true},
        {FenceAction::Reboot, "reboot", true},
        {FenceAction::Status, "status", true},
        {FenceAction::List, "list", true},
        {FenceAction::ListStatus, "list-status", true},
        {FenceAction::Monitor, "monitor", true},
        {FenceAction::Metadata, "metadata", true},
        {FenceAction::Metadata, "manpage", true},
        {FenceAction::ValidateAll, "validate-all", true},
        {FenceAction::Metadata, "meta-data", false},
    };
    return names;
}

// Blanks around the name and its case do not matter, so " OFF " gives Off. Empty text matches no
// entry.
std::optional<FenceAction> FenceActionFromName(const QString& name) {
    for (const FenceActionName& a : FenceActionNames()) {
        if (name.trimmed().compare(QLatin1String(a.name), Qt::CaseInsensitive) == 0)
            return a.action;
    }
    return std::nullopt;
}

// A new action counts as needing a device unless it is excluded here.
bool FenceRequest::needsDevice() const {
    return action != FenceAction::Metadata && action != FenceAction::ValidateAll;
}

// A new action that cuts power must be added here, as main waits for the delay only when this is
// true. With on or status a delay is checked but not waited for.
bool FenceRequest::fences() const {
    return action == FenceAction::Off || action == FenceAction::Reboot;
}

// Callers must look at *error before they use the result, because an unknown name also returns
// Reboot, as a mere filler. *error is left untouched on success, so it must be empty beforehand.
// An absent key means reboot, while a key with an empty value is an unknown action.
FenceAction ActionOf(const RawOptions& options, QString* error) {
    if (!has(options, "action"))
        return FenceAction::Reboot;
    const QString name = valueOf(options, "action");
    if (const auto action = FenceActionFromName(name))
        return *action;
    QStringList known;
    for (const FenceActionName& a : FenceActionNames()) {
        if (a.listed)
            known << QString::fromLatin1(a.name);
    }
    *error = QStringLiteral("unknown action \"%1\"; give one of %2")
                 .arg(ShownValue(name), known.join(QStringLiteral(", ")));
    return FenceAction::Reboot;
}

std::optional<FenceRequest> CheckRequest(const RawOptions& options,
                                         const InstallationSettings& settings, QString* error) {
    FenceRequest request;
    error->clear();
    request.action = ActionOf(options, error);
    if (!error->isEmpty())
        return std::nullopt;

    // A plug that names an alias brings its own bars; an ip= beside it is checked against them
    // when the bars are resolved.
    const QString plug = valueOf(options, "plug").trimmed();
    if (!plug.isEmpty()) {
        // There are three outcomes: an alias; no alias and an empty problem, so the plug is an
        // ordinary list of outlets; or a problem, which ends the check. The lookup does not depend
        // on the action, so an alias can also stand in for the address with list or monitor.
        QString problem;
        request.alias = FindOutletAlias(settings, plug, &problem);
        if (!problem.isEmpty()) {
            *error = problem;
            return std::nullopt;
        }
    }
    request.host = valueOf(options, "ip").trimmed();
    // The address may be missing only when an alias supplies the bars; validate-all is no
    // exception.
    if (request.host.isEmpty() && !request.alias) {
        *error = QStringLiteral(
            "no power bar: give -a ADDRESS (ip= on standard input), or an alias of the settings "
            "as the plug");
        return std::nullopt;
    }
    if (!request.host.isEmpty() && !checkHost(request.host, error))
        return std::nullopt;
    // The settings' port goes in first, and checkPort overwrites it when ipport is given and
    // valid.
    request.port = settings.devicePort;
    if (has(options, "ipport") && !checkPort(valueOf(options, "ipport"), &request.port, error))
        return std::nullopt;

    // Presence decides here, not emptiness: a user name given as empty is refused by checkUserName
    // and not replaced by the settings' default.
    request.userName =
        has(options, "username") ? valueOf(options, "username") : settings.defaultUserName;
    if (!checkUserName(request.userName, error))
        return std::nullopt;
    // Unlike the user name, an empty value counts as absent here: an empty password beside a
    // script is no conflict, and an empty password alone is reported as none.
    const bool passwordGiven = has(options, "password") && !valueOf(options, "password").isEmpty();
    const bool scriptGiven =
        has(options, "password_script") && !valueOf(options, "password_script").isEmpty();
    if (passwordGiven && scriptGiven) {
        *error = QStringLiteral("give either a password or a password script, not both");
        return std::nullopt;
    }
    if (!passwordGiven && !scriptGiven) {
        *error = QStringLiteral(
            "no password: give it on standard input (password=), with -S "
            "COMMAND or with -p");
        return std::nullopt;
    }
    // The password stays nullopt when a script is given, which main takes as the sign to run it.
    if (passwordGiven)
        request.password = valueOf(options, "password");
    request.passwordScript = valueOf(options, "password_script");
    if (scriptGiven && !checkPasswordScript(request.passwordScript, error))
        return std::nullopt;

    const bool plugNeeded =
        request.action == FenceAction::On || request.action == FenceAction::Off ||
        request.action == FenceAction::Reboot || request.action == FenceAction::Status;
    // A stonith resource is validated without the plug, which comes with each fencing request;
    // one that is given must be right.
    const bool plugGiven = has(options, "plug") && !valueOf(options, "plug").trimmed().isEmpty();
    // The separator is not trimmed here, and an empty one is refused even when no list of outlets
    // will be read.
    const QString separator =
        has(options, "plug_separator") ? valueOf(options, "plug_separator") : QStringLiteral(",");
    if (separator.isEmpty()) {
        *error = QStringLiteral("--plug-separator may not be empty");
        return std::nullopt;
    }
    // With an alias the plug is a name and not a list, so it must not be parsed as outlets. A
    // missing plug reaches checkPlugs for on, off, reboot and status and is refused there. For
    // list, list-status and monitor a plug that is no alias is not checked, and outlets stays
    // nullopt.
    if (!request.alias &&
        (plugNeeded || (request.action == FenceAction::ValidateAll && plugGiven))) {
        if (!checkPlugs(valueOf(options, "plug"), separator, &request.outlets, error))
            return std::nullopt;
    }

    // The defaults must be in place before this chain, as absent keys leave the fields alone. The
    // chain stops at the first failure, so *error keeps that message. A wait or delay of 0 is
    // accepted, unlike a time-out of 0.
    request.powerTimeoutMs = kDefaultPowerTimeoutSeconds * 1000;
    if (!checkSeconds(options, "power_timeout", kMinTimeoutSeconds, &request.powerTimeoutMs,
                      error) ||
        !checkSeconds(options, "power_wait", 0, &request.powerWaitMs, error) ||
        !checkSeconds(options, "delay", 0, &request.delayMs, error) ||
        !checkOptionalTimeout(options, "login_timeout", &request.loginTimeoutMs, error) ||
        !checkOptionalTimeout(options, "shell_timeout", &request.shellTimeoutMs, error) ||
        !checkRetryOn(options, &request.retryOn, error) ||
        !checkSwitch(options, "verbose", &request.verbose, error) ||
        !checkSwitch(options, "quiet", &request.quiet, error))
        return std::nullopt;
    request.debugFile = valueOf(options, "debug_file");
    return request;
}
