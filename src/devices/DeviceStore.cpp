#include "devices/DeviceStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <array>
#include <cstring>
#include <limits>

#include "core/Settings.h"
#include "core/VtrError.h"

namespace {

using SlotBuffer = std::array<quint8, DeviceStore::kSlotSize>;

// Slots read per call while loading, so a large (damaged) file needs neither one read per slot
// nor one buffer for the whole file.
constexpr int kLoadChunkSlots = 256;

QByteArray encryptSlot(const DeviceRecord& record, const CipherKey& key) {
    SlotBuffer slot{};
    std::memcpy(slot.data(), record.bytes().data(), DeviceRecord::kSize);
    EncryptBuffer(slot.data(), DeviceRecord::kSize, key);
    return QByteArray(reinterpret_cast<const char*>(slot.data()), DeviceStore::kSlotSize);
}

DeviceRecord decryptSlot(const char* cipherText, const CipherKey& key) {
    SlotBuffer slot{};
    std::memcpy(slot.data(), cipherText, DeviceStore::kSlotSize);
    DecryptBuffer(slot.data(), DeviceRecord::kSize, key);
    return DeviceRecord::fromBytes(slot.data());
}

}  // namespace

QString DeviceStoreDataDir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("VtrTool"));
}

QString ChooseDeviceStorePath(const QString& workingDir, const QString& dataDir) {
    return ChooseDeviceStorePath(workingDir, dataDir,
                                 [](const QFileInfo& info) { return info.isWritable(); });
}

QString ChooseDeviceStorePath(const QString& workingDir, const QString& dataDir,
                              const WritableCheck& isWritable) {
    const QString fileName = QString::fromLatin1(kDeviceStoreFileName);
    const QString local = QDir(workingDir).absoluteFilePath(fileName);
    const QFileInfo existing(local);
    if (existing.isFile() && isWritable(existing))
        return local;
    const QFileInfo folder(workingDir);
    const bool folderIsWritable = !workingDir.isEmpty() && folder.isDir() && isWritable(folder);
    if (folderIsWritable || dataDir.isEmpty())
        return local;
    return QDir(dataDir).filePath(fileName);
}

QString DefaultDeviceStorePath() {
    const QString configured = InstallationSettings::current().deviceListPath;
    if (!configured.isEmpty())
        return configured;
    const QString dataDir = DeviceStoreDataDir();
    const QString path = ChooseDeviceStorePath(QDir::currentPath(), dataDir);
    if (!dataDir.isEmpty() && path.startsWith(dataDir))
        QDir().mkpath(dataDir);
    return path;
}

DeviceStore::DeviceStore(const CipherKey& key) : key_(key) {}

bool DeviceStore::OpenDeviceStore(const QString& name) {
    return openFile(name, false);
}

bool DeviceStore::OpenDeviceStoreForReading(const QString& name) {
    return openFile(name, true);
}

bool DeviceStore::openFile(const QString& name, bool readOnly) {
    if (file_.isOpen())
        file_.close();
    records_.clear();
    path_ = QFileInfo(name).absoluteFilePath();
    openError_.clear();
    readOnly_ = readOnly;
    file_.setFileName(path_);

    const QFileInfo info(path_);
    if (info.exists() && !info.isFile()) {
        // A folder, device or pipe: opening a pipe alone could block the program.
        openError_ = QStringLiteral("The device list %1 is not a regular file.").arg(path_);
        return false;
    }
    if (info.exists() && info.size() > kMaxFileSize) {
        openError_ = tooLargeMessage(info.size());
        return false;
    }
    // Unbuffered: every write reaches the file at once and every read sees the file as it is.
    const QIODevice::OpenMode existingMode =
        (readOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite) | QIODevice::ExistingOnly |
        QIODevice::Unbuffered;
    if (file_.open(existingMode)) {
        // Measured again on the open file, in case it grew after the check above.
        if (file_.size() <= kMaxFileSize)
            return true;
        openError_ = tooLargeMessage(file_.size());
        file_.close();
        return false;
    }
    if (readOnly || info.exists() || info.isSymLink()) {
        // Never create over a file that exists but could not be opened: that would lose it.
        openError_ =
            QStringLiteral("Could not open the device list %1: %2").arg(path_, file_.errorString());
        return false;
    }
    if (file_.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return true;
    openError_ =
        QStringLiteral("Could not create the device list %1: %2").arg(path_, file_.errorString());
    return false;
}

bool DeviceStore::isOpen() const {
    return file_.isOpen();
}

int DeviceStore::count() const {
    if (!file_.isOpen())
        return 0;
    const qint64 slotCount = file_.size() / kSlotSize;
    return static_cast<int>(qMin<qint64>(slotCount, std::numeric_limits<int>::max()));
}

const TVtrArray& DeviceStore::LoadDeviceStore() {
    requireOpen("read");
    records_.clear();
    if (file_.size() > kMaxFileSize)
        throw FileError(tooLargeMessage(file_.size()));
    const int total = count();
    records_.reserve(static_cast<size_t>(total));
    if (total > 0 && !file_.seek(0))
        fail(QStringLiteral("Could not read"));
    while (static_cast<int>(records_.size()) < total) {
        const int slotCount = qMin(kLoadChunkSlots, total - static_cast<int>(records_.size()));
        const QByteArray chunk = file_.read(qint64{slotCount} * kSlotSize);
        if (chunk.size() != qint64{slotCount} * kSlotSize) {
            const int slot = static_cast<int>(records_.size());
            records_.clear();
            fail(QStringLiteral("Could not read slot %1 of").arg(slot));
        }
        for (int i = 0; i < slotCount; ++i) {
            DeviceRecord record = decryptSlot(chunk.constData() + i * kSlotSize, key_);
            record.setIndex(static_cast<qint32>(records_.size()));
            records_.push_back(record);
        }
    }
    return records_;
}

int DeviceStore::FindDevice(const DeviceIdentity& identity) {
    requireOpen("read");
    const int total = count();
    for (int slot = 0; slot < total; ++slot) {
        if (ReadDevice(slot).identity() == identity)
            return slot;
    }
    return -1;
}

DeviceRecord DeviceStore::ReadDevice(int slot) {
    requireOpen("read");
    requireSlot(slot, count());
    if (!file_.seek(qint64{slot} * kSlotSize))
        fail(QStringLiteral("Could not read slot %1 of").arg(slot));
    const QByteArray cipherText = file_.read(kSlotSize);
    if (cipherText.size() != kSlotSize)
        fail(QStringLiteral("Could not read slot %1 of").arg(slot));
    return decryptSlot(cipherText.constData(), key_);
}

void DeviceStore::WriteDevice(int slot, const DeviceRecord& record) {
    requireOpen("write");
    requireSlot(slot, count());
    writeSlot(slot, record);
}

void DeviceStore::AppendDevice(const DeviceRecord& record) {
    requireOpen("write");
    const int slot = count();
    if (slot >= kMaxSlots)
        throw FileError(
            QStringLiteral("Could not add to the device list %1: it already holds the most "
                           "records a device list may hold (%2).")
                .arg(path_)
                .arg(kMaxSlots));
    writeSlot(slot, record);
}

void DeviceStore::DeleteDevice(int slot) {
    requireOpen("write");
    const int total = count();
    requireSlot(slot, total);
    // Ciphertext moves as it is: every slot is encrypted on its own, so a slot's bytes do not
    // depend on where it lies.
    for (int from = slot + 1; from < total; ++from) {
        QByteArray cipherText;
        if (file_.seek(qint64{from} * kSlotSize))
            cipherText = file_.read(kSlotSize);
        if (cipherText.size() != kSlotSize)
            fail(QStringLiteral("Could not read slot %1 of").arg(from));
        if (!file_.seek(qint64{from - 1} * kSlotSize) || file_.write(cipherText) != kSlotSize)
            fail(QStringLiteral("Could not write slot %1 of").arg(from - 1));
    }
    if (!file_.resize(qint64{total - 1} * kSlotSize))
        fail(QStringLiteral("Could not shorten"));
    flush();
}

bool DeviceStore::ClearDeviceStore() {
    requireOpen("write");
    file_.close();
    QFile old(path_);
    if (!old.remove() && QFileInfo::exists(path_)) {
        const QString reason = old.errorString();
        openFile(path_, false);
        throw FileError(
            QStringLiteral("Could not delete the device list %1: %2").arg(path_, reason));
    }
    if (!openFile(path_, false))
        return false;
    LoadDeviceStore();
    return true;
}

void DeviceStore::writeSlot(int slot, const DeviceRecord& record) {
    const QByteArray cipherText = encryptSlot(record, key_);
    if (!file_.seek(qint64{slot} * kSlotSize) || file_.write(cipherText) != kSlotSize)
        fail(QStringLiteral("Could not write slot %1 of").arg(slot));
    flush();
}

void DeviceStore::flush() {
    if (!file_.flush())
        fail(QStringLiteral("Could not write"));
}

void DeviceStore::requireOpen(const char* action) const {
    if (!file_.isOpen()) {
        const QString target = path_.isEmpty() ? QStringLiteral("the device list")
                                               : QStringLiteral("the device list %1").arg(path_);
        throw FileError(
            QStringLiteral("Could not %1 %2: it is not open.").arg(QLatin1String(action), target));
    }
    if (readOnly_ && qstrcmp(action, "write") == 0)
        throw FileError(
            QStringLiteral("Could not write the device list %1: it is open for reading only.")
                .arg(path_));
}

void DeviceStore::requireSlot(int slot, int limit) const {
    if (slot < 0 || slot >= limit)
        throw FileError(QStringLiteral("Slot %1 is not in the device list %2, which holds %3 "
                                       "record(s).")
                            .arg(slot)
                            .arg(path_)
                            .arg(limit));
}

QString DeviceStore::tooLargeMessage(qint64 size) const {
    return QStringLiteral(
               "The device list %1 holds %2 bytes, more than the %3 bytes of %4 "
               "records a device list may hold: it is damaged or not a device list. "
               "It was not read and is left unchanged.")
        .arg(path_)
        .arg(size)
        .arg(kMaxFileSize)
        .arg(kMaxSlots);
}

void DeviceStore::fail(const QString& what) const {
    throw FileError(
        QStringLiteral("%1 the device list %2: %3").arg(what, path_, file_.errorString()));
}
