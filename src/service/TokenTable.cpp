/*
 * Turns a tokens file into a table of callers and SHA-256 digests, and finds the caller a secret
 * belongs to. load() checks the file's kind, mode and size before it reads a line, and gives
 * either the whole table or an error. The table keeps no plain secrets, so find() hashes the
 * secret it is given and compares digests. RoleNamed() searches the names that RoleName() gives,
 * so the two cannot disagree.
 */
#include "service/TokenTable.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include "core/Bytes.h"

namespace {

constexpr qint64 kMaxTokensFileSize = 1024 * 1024;

QByteArray Digest(const QByteArray& secret) {
    return QCryptographicHash::hash(secret, QCryptographicHash::Sha256);
}

// Equal digests, compared without an early end.
bool SameDigest(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    // Gathers the differing bits of the whole digest: one unequal byte, first or last, leaves it
    // nonzero.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

}  // namespace

QString RoleName(Role role) {
    switch (role) {
        case Role::Read:
            return QStringLiteral("read");
        case Role::Operate:
            return QStringLiteral("operate");
        case Role::Admin:
            return QStringLiteral("admin");
    }
    return QString();
}

std::optional<Role> RoleNamed(const QString& name) {
    for (Role role : {Role::Read, Role::Operate, Role::Admin}) {
        if (name == RoleName(role))
            return role;
    }
    return std::nullopt;
}

std::optional<TokenTable> TokenTable::load(const QString& path, QString* error) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        *error = QStringLiteral("the tokens file %1 cannot be read: %2")
                     .arg(path, qt_error_string(errno));
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = QStringLiteral("the tokens file %1 is not a regular file").arg(path);
        return std::nullopt;
    }
    // One bit for group or others is enough to refuse: 0640 leaves 040 here, while 0700 leaves 0
    // and passes.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *error = QStringLiteral(
                     "the tokens file %1 may be read or written by others (mode %2); "
                     "make it readable by its owner only: chmod 600")
                     .arg(path, QString::number(info.st_mode & 0777, 8));
        return std::nullopt;
    }
    QFile file(path);
    if (info.st_size > kMaxTokensFileSize || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the tokens file %1 cannot be read: %2")
                     .arg(path, info.st_size > kMaxTokensFileSize ? QStringLiteral("too large")
                                                                  : file.errorString());
        return std::nullopt;
    }
    TokenTable table;
    const QList<QByteArray> lines = file.readAll().split('\n');
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also takes off a carriage return and leading blanks, which would otherwise give
        // split() an empty first field.
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(blanks);
        // A secret with a blank in it makes a fourth field, and its line is refused like one with
        // an unknown role.
        const std::optional<Role> role =
            fields.size() == 3 ? RoleNamed(fields.at(1)) : std::nullopt;
        if (!role) {
            *error = QStringLiteral(
                         "the tokens file %1, line %2: expected \"NAME ROLE SECRET\" "
                         "with ROLE read, operate or admin")
                         .arg(path)
                         .arg(i + 1);
            return std::nullopt;
        }
        table.tokens_.push_back({Caller{fields.at(0), *role}, Digest(fields.at(2).toUtf8())});
    }
    return table;
}

std::optional<Caller> TokenTable::find(const QByteArray& secret) const {
    const QByteArray digest = Digest(secret);
    std::optional<Caller> found;
    for (const Token& token : tokens_) {
        // The comparison stands before !found, since && would otherwise skip it once a caller is
        // found; of two equal secrets the first line's caller wins.
        if (SameDigest(digest, token.digest) && !found)
            found = token.caller;
    }
    return found;
}
