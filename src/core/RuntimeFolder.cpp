#include "core/RuntimeFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <cerrno>

namespace {

constexpr char kVariable[] = "XDG_RUNTIME_DIR";

// Whether `path` is, or now is, a folder only this user can use.
bool IsPrivateFolder(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat info {};
    // lstat: a link to a folder is refused, whoever owns the folder behind it.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 07777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

}  // namespace

QString DefaultRuntimeFolder() {
    // Empty when TMPDIR names a folder that does not exist: then there is no safe place to offer.
    const QString temp = QDir::tempPath();
    if (temp.isEmpty())
        return QString();
    const passwd* user = ::getpwuid(::geteuid());
    const QString name = user && user->pw_name && *user->pw_name ? QFile::decodeName(user->pw_name)
                                                                 : QString::number(::geteuid());
    return temp + QStringLiteral("/runtime-") + name;
}

bool PrepareRuntimeFolder(const QString& folder) {
    if (!qEnvironmentVariableIsEmpty(kVariable))
        return true;
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    if (folder.isEmpty() || !IsPrivateFolder(path))
        return false;
    return qputenv(kVariable, path);
}

bool PrepareRuntimeFolder() {
    return PrepareRuntimeFolder(DefaultRuntimeFolder());
}
