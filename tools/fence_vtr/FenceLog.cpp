/*
 * Sends the agent's messages to standard error and, once openDebugFile has succeeded, to an
 * appended debug file as well. configure sets the two flags that decide what reaches standard
 * error; the file ignores both. Each message method therefore ends in toDebugFile, which drops the
 * text while no file is open, so anything logged before openDebugFile is missing from the file.
 */
#include "FenceLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <cerrno>
#include <cstring>

namespace {

// An absent key and a value ParseSwitch cannot read, such as "maybe", both count as off.
bool switchGiven(const RawOptions& options, const char* key) {
    const auto it = options.find(QString::fromLatin1(key));
    return it != options.end() && ParseSwitch(it->second).value_or(false);
}

}  // namespace

void FenceLog::configure(const RawOptions& options) {
    verbose_ = switchGiven(options, "verbose");
    quiet_ = switchGiven(options, "quiet");
}

bool FenceLog::openDebugFile(const QString& path, QString* error) {
    const QString shown = QStringLiteral("debug file \"%1\"").arg(ShownValue(path));
    // O_NONBLOCK: a FIFO without a reader must not hang the agent; it is refused below anyway.
    const int fd = ::open(
        QFile::encodeName(path).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        // ELOOP: the last part is a link (O_NOFOLLOW); ENXIO: a FIFO without a reader.
        *error = errno == ELOOP   ? shown + QStringLiteral(" is a symbolic link; refused")
                 : errno == ENXIO ? shown + QStringLiteral(" is no regular file; refused")
                                  : QStringLiteral("%1: %2").arg(
                                        shown, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The checks use the descriptor, not the path, so they describe the very file that was opened
    // even if the path is replaced meanwhile. The first one that fails gives the message.
    struct stat info {};
    QString problem;
    if (::fstat(fd, &info) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(info.st_mode))
        problem = QStringLiteral("is no regular file; refused");
    else if (info.st_uid != ::geteuid())
        problem = QStringLiteral("belongs to another user; refused");
    else if (info.st_nlink != 1)
        problem = QStringLiteral("has other names (hard links); refused");
    if (!problem.isEmpty()) {
        ::close(fd);
        *error = QStringLiteral("%1 %2").arg(shown, problem);
        return false;
    }
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    // On success AutoCloseHandle hands the descriptor to debugFile_, which closes it later; until
    // then each failing way out has to close fd itself.
    if (!debugFile_.open(fd, QIODevice::WriteOnly | QIODevice::Append,
                         QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("%1: %2").arg(shown, debugFile_.errorString());
        return false;
    }
    return true;
}

void FenceLog::step(const QString& text) {
    if (verbose_)
        err_ << "fence_vtr: " << text << "\n" << Qt::flush;
    toDebugFile(text);
}

void FenceLog::warning(const QString& text) {
    if (!quiet_)
        err_ << "fence_vtr: warning: " << text << "\n" << Qt::flush;
    toDebugFile(QStringLiteral("warning: ") + text);
}

void FenceLog::error(const QString& text) {
    if (!quiet_)
        err_ << "fence_vtr: " << text << "\n" << Qt::flush;
    toDebugFile(text);
}

void FenceLog::printed(const QString& line) {
    toDebugFile(QStringLiteral("printed: ") + line);
}

void FenceLog::toDebugFile(const QString& text) {
    if (!debugFile_.isOpen())
        return;
    // All three values go into one arg() call, so a "%1" inside the message text stays as it is.
    const QString line = QStringLiteral("%1 fence_vtr[%2]: %3\n")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                                  QString::number(QCoreApplication::applicationPid()), text);
    // Flushed line by line, so a sudden end of the process does not lose lines still held in the
    // buffer.
    debugFile_.write(line.toUtf8());
    debugFile_.flush();
}
