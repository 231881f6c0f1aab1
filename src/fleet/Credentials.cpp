/*
 * Works out the login each host gets. The result of CommonPassword is handed to a
 * CredentialAssigner, which prefers it to a saved or prompted password. The assigner remembers
 * prompt answers by user name, so an answer obtained early through prepare helps only when assign
 * is called on the same object.
 */
#include "fleet/Credentials.h"

#include <QDir>
#include <QFile>

#include "core/Bytes.h"
#include "core/PasswordScript.h"
#include "fleet/ErrorKind.h"

namespace {

// Far longer than any password; a longer first line is cut here.
constexpr qint64 kMaxPasswordLineBytes = 4096;

}  // namespace

std::optional<QString> ReadPasswordFile(const QString& path, CredentialProblem* problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = {true, QStringLiteral("cannot read the password file %1: %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString())};
        return std::nullopt;
    }
    QByteArray line = file.readLine(kMaxPasswordLineBytes);
    // Strips the whole run of line ends, so "secret\r\n" and "secret\n" both give "secret". Spaces
    // are kept, as they may belong to the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        *problem = {false, QStringLiteral("the password file %1 holds no password")
                               .arg(QDir::toNativeSeparators(path))};
        return std::nullopt;
    }
    return QString::fromLatin1(line);
}

std::optional<QString> CommonPassword(const CredentialSources& sources,
                                      CredentialProblem* problem) {
    *problem = CredentialProblem{};
    // The first source that is named decides alone: when the file fails, its nullopt and problem
    // go back to the caller, and neither the script nor the environment is tried.
    if (!sources.passwordFile.isEmpty())
        return ReadPasswordFile(sources.passwordFile, problem);
    if (!sources.passwordScript.isEmpty()) {
        QString error;
        std::optional<QString> password = RunPasswordScript(sources.passwordScript, &error);
        if (!password)
            *problem = {false, error};
        return password;
    }
    const QByteArray fromEnvironment = qgetenv(CredentialSources::kPasswordVariable);
    // A variable that is set but empty counts as not set, and leaves the problem message empty.
    if (!fromEnvironment.isEmpty())
        return QString::fromLatin1(fromEnvironment);
    return std::nullopt;
}

std::optional<QString> CredentialAssigner::prompted(const QString& user, const QString& hostLabel) {
    if (!sources_.prompt)
        return std::nullopt;
    // Tests for the key rather than for a password, so that an unanswered prompt (nullopt) is
    // remembered too and the next host with this user name does not ask again.
    if (!prompted_.contains(user))
        prompted_.insert(user, sources_.prompt(user, hostLabel));
    return prompted_.value(user);
}

void CredentialAssigner::prepare(const FleetHost& host) {
    if (common_ || host.failed())
        return;
    // No saved user name is considered here. If the record found later names another user without
    // a usable password, assign still prompts for that one.
    const QString user = sources_.userName ? *sources_.userName : sources_.defaultUserName;
    if (!user.isEmpty())
        prompted(user, HostLabel(host));
}

void CredentialAssigner::assign(FleetHost& host) {
    if (host.failed())
        return;
    QString user = sources_.userName ? *sources_.userName
                                     : (host.record ? host.record->userName() : QString());
    // The default stands in only when no user name was given. One given as an empty string stays
    // empty and fails the host below.
    if (user.isEmpty() && !sources_.userName)
        user = sources_.defaultUserName;
    if (user.isEmpty()) {
        host.fail(ErrorKind::kUsage, QStringLiteral("no user name; ") + sources_.userHint);
        return;
    }
    std::optional<QString> password = common_;
    // A saved password goes only with its own user name: when the record holds "admin" and "root"
    // was given, it is passed over and the prompt is used.
    if (!password && host.record && host.record->userName() == user &&
        !host.record->password().isEmpty())
        password = host.record->password();
    if (!password)
        password = prompted(user, HostLabel(host));
    if (!password) {
        host.fail(ErrorKind::kUsage, QStringLiteral("no password for user \"%1\"; %2")
                                         .arg(Bytes::printable(user), sources_.passwordHint));
        return;
    }
    host.credentials = {user, *password};
}

void AssignCredentials(std::vector<FleetHost>& hosts, const CredentialSources& sources,
                       const std::optional<QString>& commonPassword) {
    CredentialAssigner assigner(sources, commonPassword);
    for (FleetHost& host : hosts)
        assigner.assign(host);
}
