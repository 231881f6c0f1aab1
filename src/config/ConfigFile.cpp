#include "config/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/Bytes.h"
#include "core/VtrError.h"

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

bool overlaps(const std::vector<bool>& unusable, int offset, int size) {
    for (int i = offset; i < offset + size; ++i) {
        if (unusable[static_cast<size_t>(i)])
            return true;
    }
    return false;
}

// Resets the fields of a record that hold any unusable byte; returns whether it reset any.
bool clearFields(quint8* image, const std::vector<bool>& unusable, int base,
                 const RecordDef& record) {
    bool cleared = false;
    for (int f = 0; f < record.fieldCount; ++f) {
        const FieldDef& field = record.fields[f];
        if (field.type == FieldType::Records) {
            for (int r = 0; r < field.count; ++r)
                cleared |= clearFields(image, unusable, base + field.offset + r * field.size,
                                       *field.records);
            continue;
        }
        if (overlaps(unusable, base + field.offset, field.size)) {
            std::fill_n(image + base + field.offset, field.size, quint8{0});
            cleared = true;
        }
    }
    return cleared;
}

// The bytes of a cut final block cannot be recovered. Each field holding any of them is zeroed
// as a whole; an AutoPing entry then gets the values of an unused converted entry (no address,
// frequency 10, fail count 3, nothing to apply to) and a timed event the action "None", so a
// damaged entry never acts on an outlet.
void clearUnusable(ConfigImage& image, const std::vector<bool>& unusable) {
    for (int number = kFirstSection; number <= kLastSection; ++number) {
        const SectionDef& s = Section(number);
        for (int r = 0; r < s.recordCount; ++r) {
            if (!clearFields(image.data(), unusable, s.recordBase(r), s.layout))
                continue;
            if (number == kAutoPingSection) {
                ConfigImage::AutoPingView entry = image.autoPing(r);
                if (overlaps(unusable, s.recordBase(r) + AutoPingFields::address.offset,
                             AutoPingFields::address.size))
                    entry.setAddress(QStringLiteral("0.0.0.0"));
                if (overlaps(unusable, s.recordBase(r) + AutoPingFields::frequency.offset,
                             AutoPingFields::frequency.size))
                    entry.setFrequency(10);
                if (overlaps(unusable, s.recordBase(r) + AutoPingFields::failCount.offset,
                             AutoPingFields::failCount.size))
                    entry.setFailCount(3);
                if (overlaps(unusable, s.recordBase(r) + AutoPingFields::applyTo.offset,
                             AutoPingFields::applyTo.size))
                    entry.setApplyTo(-1);
            } else if (number == kTimedEventsSection &&
                       overlaps(unusable, s.recordBase(r) + TimedEventFields::action.offset,
                                TimedEventFields::action.size)) {
                image.timedEvent(r).setAction(3);  // "None"
            }
        }
    }
}

bool isPrintableAscii(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f;
    });
}

// Any version text other than "1.60" and "1.30" means the early layout, so nonsense would be
// converted into a configuration. Earlier releases wrote an early-layout file with exactly its
// plaintext's length; at any other length only a version text a release could have written
// still counts as one.
bool fitsNoLayout(const ConfigFileContent& content) {
    return content.layout() == FileLayout::Early &&
           content.fileLength != FileLayouts::kEarlyImageSize &&
           !isPrintableAscii(content.versionText);
}

QString safeNamePart(const QString& text) {
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString part = text;
    for (QChar& c : part) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c))
            c = QLatin1Char('_');
    }
    return part;
}

}  // namespace

ConfigFileContent ReadConfigFile(const QString& path, const CipherKey& key) {
    if (path.isEmpty())
        throw FileError(QStringLiteral("No configuration file was named."));
    const QFileInfo info(path);
    if (!info.exists())
        throw FileError(QStringLiteral("File not found: %1").arg(shown(path)));
    if (info.isDir())
        throw FileError(
            QStringLiteral("%1 is a folder, not a configuration file.").arg(shown(path)));
    if (!info.isFile())
        throw FileError(QStringLiteral("%1 is not a regular file.").arg(shown(path)));
    const auto tooLarge = [&](qint64 size) {
        return FileError(QStringLiteral("%1 is not a configuration file: it holds %2 bytes, "
                                        "more than the %3 bytes any layout can have.")
                             .arg(shown(path), QString::number(size),
                                  QString::number(ConfigFileFormat::kMaxFileSize)));
    };
    if (info.size() > ConfigFileFormat::kMaxFileSize)
        throw tooLarge(info.size());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open %1: %2").arg(shown(path), file.errorString()));
    // Read one byte more than allowed, so a file that grew since it was measured is still caught.
    const QByteArray data = file.read(ConfigFileFormat::kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read %1: %2").arg(shown(path), file.errorString()));
    if (data.size() > ConfigFileFormat::kMaxFileSize)
        throw tooLarge(data.size());
    if (data.isEmpty())
        throw FileError(
            QStringLiteral("%1 is empty: it is not a configuration file.").arg(shown(path)));

    ConfigFileContent content;
    content.path = path;
    content.fileLength = data.size();
    const qint32 length = static_cast<qint32>(data.size());
    QByteArray buffer(RoundedLength(length), '\0');
    std::copy(data.begin(), data.end(), buffer.begin());
    auto* bytes = reinterpret_cast<quint8*>(buffer.data());
    DecryptBuffer(bytes, length, key);
    content.plaintext = buffer.left(length);
    content.versionText = Bytes::readText(bytes, std::min(length, VersionField::text.size));
    if (fitsNoLayout(content))
        throw FileError(QStringLiteral("%1 %2").arg(shown(path),
                                                    QLatin1String(ConfigFileFormat::kForeignFile)));
    return content;
}

ConfigImage ToCurrentLayout(const ConfigFileContent& content, const ConfigImage& base) {
    const FileLayout layout = content.layout();
    ConfigImage image = base;
    switch (layout) {
        case FileLayout::Current:
            if (content.plaintext.size() < ConfigImage::kSize)
                throw FileError(QString::fromLatin1(FileLayouts::kReadBeyondEnd));
            image = ConfigImage::fromBytes(content.plaintext);
            break;
        case FileLayout::Layout130:
            ConvertFrom130(content.plaintext, image);
            break;
        case FileLayout::Early:
            ConvertFromEarly(content.plaintext, image);
            break;
    }

    const int length = static_cast<int>(content.plaintext.size());
    const int cutFrom = length - length % kCipherBlockSize;
    std::vector<bool> unusable(ConfigImage::kSize, false);
    bool any = false;
    for (int offset = cutFrom; offset < length; ++offset) {
        const int at = ImageOffsetOf(layout, offset);
        if (at >= 0) {
            unusable[static_cast<size_t>(at)] = true;
            any = true;
        }
    }
    if (any)
        clearUnusable(image, unusable);
    return image;
}

LoadedConfiguration LoadConfigFile(const QString& path, const ConfigImage& base,
                                   const CipherKey& key) {
    const ConfigFileContent content = ReadConfigFile(path, key);
    return {ToCurrentLayout(content, base), content.layout(), content.versionText};
}

QByteArray EncodeConfigFile(ConfigImage& image, const CipherKey& key) {
    std::fill_n(image.data(), VersionField::text.size, quint8{0});
    image.setVersionText(QString::fromLatin1(ConfigImage::kCurrentVersion));
    QByteArray bytes(ConfigFileFormat::kSavedSize, '\0');
    std::copy_n(image.data(), ConfigImage::kSize, bytes.begin());
    EncryptBuffer(reinterpret_cast<quint8*>(bytes.data()), ConfigImage::kSize, key);
    return bytes;
}

void SaveConfigFile(const QString& path, ConfigImage& image, const CipherKey& key) {
    const QByteArray bytes = EncodeConfigFile(image, key);
    if (path.isEmpty())
        throw FileError(QStringLiteral("No configuration file was named."));
    const QFileInfo info(path);
    if (info.isDir())
        throw FileError(QStringLiteral("Cannot save to %1: it is a folder.").arg(shown(path)));
    // A device or a pipe would be replaced by a plain file (as root even /dev/null).
    if (info.exists() && !info.isFile())
        throw FileError(
            QStringLiteral("Cannot save to %1: it is not a regular file.").arg(shown(path)));

    const bool isNew = !info.exists();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(shown(path), file.errorString()));
    if (isNew)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // commit() does not notice a short write in its own final flush (a full disk would then
    // replace the old file with a cut one), so the flush is made and checked here.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // The failed flush leaves no error text of its own; the system's reason is in errno.
        const int reason = errno;
        const QString why =
            reason != 0 ? QString::fromLocal8Bit(std::strerror(reason)) : file.errorString();
        file.cancelWriting();
        file.commit();  // discards the temporary file
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(shown(path), why));
    }
    if (!file.commit())
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(shown(path), file.errorString()));
}

QString FileNameWithoutFolders(const QString& path) {
    const int cut =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

QString FileTitle(const QString& currentFileName) {
    return QStringLiteral("File: ") + FileNameWithoutFolders(currentFileName);
}

QString ProposedFileName(const QString& deviceName, const QString& address) {
    return QStringLiteral("Vtr-") + safeNamePart(deviceName) + QLatin1Char('-') +
           safeNamePart(address) + QLatin1Char('.') + QLatin1String(ConfigFileFormat::kExtension);
}

QString ProposedFileName(const ConfigImage& image) {
    return ProposedFileName(image.device().name(), image.ipAddress().address());
}
