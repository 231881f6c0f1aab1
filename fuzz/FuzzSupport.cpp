/*
 * Turns raw fuzzer input into byte arrays and files for the targets, and ends the process when a
 * check fails. Files go into one temporary folder shared by the whole process, and trouble writing
 * them stops the run just as a broken rule does. Code that needs an application object has to call
 * FuzzStartQt() first.
 */
#include "FuzzSupport.h"

#include "core/UIPAddrUtils.h"
#include "core/VtrError.h"
#include "crypto/BlockCipher.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Qt keeps a reference to argc and uses argv for as long as the application object lives, so these
// cannot be locals.
int g_argc = 1;
char g_name[] = "vtr-fuzz";
char* g_argv[] = {g_name, nullptr};

QTemporaryDir& scratch() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vtr-fuzz-XXXXXX"));
    return dir;
}

}  // namespace

void FuzzStartQt(bool widgets) {
    // The first call decides the kind: a later call asking for widgets leaves a plain core
    // application in place.
    if (QCoreApplication::instance())
        return;
    if (widgets) {
        // Read while QApplication is constructed, so it must be set before.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static std::unique_ptr<QApplication> app(new QApplication(g_argc, g_argv));
    } else {
        static std::unique_ptr<QCoreApplication> app(new QCoreApplication(g_argc, g_argv));
    }
}

QByteArray FuzzBytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QString FuzzWriteFile(const QString& name, const QByteArray& bytes) {
    FuzzCheck(scratch().isValid(), "a scratch folder");
    const QString path = scratch().filePath(name);
    QFile file(path);
    FuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the scratch file opens");
    FuzzCheck(file.write(bytes) == bytes.size(), "the scratch file is written");
    file.close();
    return path;
}

// The chunk must be positive, being the loop's step, and a whole number of blocks, or padding
// would stay between the pieces.
QByteArray FuzzEncrypted(const QByteArray& plain, int chunk) {
    QByteArray out;
    for (qsizetype at = 0; at < plain.size(); at += chunk) {
        QByteArray piece = plain.mid(at, chunk);
        const int n = static_cast<int>(piece.size());
        piece.resize(RoundedLength(n), '\0');
        EncryptBuffer(reinterpret_cast<quint8*>(piece.data()), n);
        out += piece;
    }
    out.truncate(plain.size());
    return out;
}

bool FuzzValidAddress(const QString& text) {
    try {
        ValidateIPString(text);
        return true;
    } catch (const VtrError&) {
        return false;
    }
}

// Unlike assert(), this also works in builds with NDEBUG.
void FuzzCheck(bool ok, const char* what) {
    if (ok)
        return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}
