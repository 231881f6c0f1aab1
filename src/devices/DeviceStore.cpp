/*
 * Keeps the device list in a file of equally sized slots, each holding one encrypted record.
 * Opening checks the file's kind, size, owner, mode and first record; a doubtful owner, mode or
 * content still allows reading but blocks changes. Changes run under a WriteLock: single records
 * are written in place, while deletions build a new file and rename it over the old one. Because
 * other programs may do the same, fileId_ names the file held open and viewId_ the file the
 * caller's slot numbers belong to. Changes to existing slots chosen by number are refused when the
 * two differ.
 */
#include "devices/DeviceStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/Settings.h"
#include "core/VtrError.h"

namespace {

using SlotBuffer = std::array<quint8, DeviceStore::kSlotSize>;

// Slots read per call while loading, so a large (damaged) file needs neither one read per slot
// nor one buffer for the whole file.
constexpr int kLoadChunkSlots = 256;
// How often a change looks again whether another program's lock is gone.
constexpr int kLockPollMs = 10;

QByteArray encryptSlot(const DeviceRecord& record, const CipherKey& key) {
    // Zero-filled so that the bytes after the 91 of the record, which are encrypted with it up to
    // 96, have a fixed value.
    SlotBuffer slot{};
    std::memcpy(slot.data(), record.bytes().data(), DeviceRecord::kSize);
    EncryptBuffer(slot.data(), DeviceRecord::kSize, key);
    return QByteArray(reinterpret_cast<const char*>(slot.data()), DeviceStore::kSlotSize);
}

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of `bytes` at `offset`; false (errno set) when the system took less.
bool writeAllAt(int fd, const char* bytes, qint64 size, qint64 offset) {
    // pwrite may take only part of the data, so the loop moves on by what was taken until nothing
    // is left.
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, static_cast<size_t>(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A result of 0 sets no errno, so one is supplied for the caller's message.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Reads up to `size` bytes at `offset`; the bytes read, fewer at the end of the file.
qint64 readAt(int fd, char* bytes, qint64 size, qint64 offset) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, bytes + done, static_cast<size_t>(size - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        // An error after some bytes were read returns the partial count; -1 means that nothing was
        // read and errno holds the reason.
        if (n <= 0)
            return n < 0 && done == 0 ? -1 : done;
        done += n;
    }
    return done;
}

// The legacy places of the store, in the order they are named.
QStringList formerStorePlaces() {
    const QString name = QString::fromLatin1(kDeviceStoreFileName);
    QStringList places{QDir::current().absoluteFilePath(name), QDir::home().absoluteFilePath(name),
                       QDir(XdgBaseDir("XDG_DATA_HOME", ".local/share"))
                           .filePath(QStringLiteral("VtrTool/") + name)};
    // Starting the program in the home folder makes the first two places the same path.
    places.removeDuplicates();
    return places;
}

// Whether decrypted record bytes read as a device record: an address text of digits and periods
// ended by a zero within its field, and the two marks 0 or 1. Bytes of any other file, or of a
// list made with another key, decrypt to noise that fails this almost always.
bool looksLikeRecord(const DeviceRecord& record) {
    const auto& bytes = record.bytes();
    constexpr int kIpOffset = 31;
    constexpr int kMarksOffset = 89;
    int i = kIpOffset;
    for (; i < kIpOffset + DeviceRecord::kIpTextWidth && bytes[i] != 0; ++i) {
        if ((bytes[i] < '0' || bytes[i] > '9') && bytes[i] != '.')
            return false;
    }
    return i < kIpOffset + DeviceRecord::kIpTextWidth && bytes[kMarksOffset] <= 1 &&
           bytes[kMarksOffset + 1] <= 1;
}

void makePrivateFolder(const QString& folder) {
    // An existing folder keeps the mode it has.
    if (QFileInfo(folder).isDir())
        return;
    // Makes only the parent folders, with the default mode; the folder itself follows with access
    // for the owner alone.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(nativePath(folder).constData(), 0700);
}

}  // namespace

QString DeviceStoreDataDir() {
    return QDir(XdgBaseDir("XDG_DATA_HOME", ".local/share")).filePath(QStringLiteral("vtrtool"));
}

QString DeviceStoreLocation::hint() const {
    if (leftBehind.isEmpty())
        return QString();
    QString text =
        QStringLiteral("The device list now lives in %1, which holds no devices yet.").arg(path);
    for (const QString& old : leftBehind) {
        text += QStringLiteral(
                    "\nThe device list %1 of an earlier version is not read; to copy its "
                    "devices in: vtrctl devices import \"%1\"")
                    .arg(old);
    }
    return text;
}

DeviceStoreLocation LocateDeviceStore(const QString& explicitPath) {
    DeviceStoreLocation location;
    const QString configured = InstallationSettings::current().deviceListPath;
    // An explicit path wins over the configured one. Either way no folder is made and no former
    // place is searched.
    if (!explicitPath.isEmpty() || !configured.isEmpty()) {
        location.path = explicitPath.isEmpty() ? configured : explicitPath;
        location.isDefault = false;
        return location;
    }
    const QString folder = DeviceStoreDataDir();
    location.path = QDir(folder).filePath(QString::fromLatin1(kDeviceStoreFileName));
    makePrivateFolder(folder);
    // The window makes the new list at its first start: until it holds a device, the old one is
    // still worth naming.
    const QFileInfo store(location.path);
    // exists() follows links, so a link whose target is gone needs its own test; it counts as a
    // store chosen by the user.
    if (store.isSymLink() || (store.exists() && store.size() > 0))
        return location;
    for (const QString& old : formerStorePlaces()) {
        // The current folder may be the data folder itself, and then the first former place is the
        // new store.
        if (QFileInfo(old).isFile() && QFileInfo(old).absoluteFilePath() != location.path)
            location.leftBehind << old;
    }
    return location;
}

QString DefaultDeviceStorePath() {
    return LocateDeviceStore().path;
}

bool StoreFileExists(const QString& path) {
    // exists() is false for a link that leads nowhere, yet the name is taken.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

DeviceStore::DeviceStore(const CipherKey& key) : key_(key) {}

DeviceStore::~DeviceStore() {
    closeFile();
}

bool DeviceStore::OpenDeviceStore(const QString& name) {
    return openFile(name, false);
}

bool DeviceStore::OpenDeviceStoreForReading(const QString& name) {
    return openFile(name, true);
}

// Closing also gives up a lock held through this descriptor. A second call does nothing because
// fd_ is then -1.
void DeviceStore::closeFile() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Drops all state of the previous file first, the lock count included, so a caller that reopens
// during a change must put the count back. False means nothing is open and openError_ says why; a
// trust or format problem still returns true, and requireWritable refuses changes later.
bool DeviceStore::openFile(const QString& name, bool readOnly) {
    closeFile();
    records_.clear();
    lockDepth_ = 0;
    path_ = QFileInfo(name).absoluteFilePath();
    openError_.clear();
    trustProblem_.clear();
    formatProblem_.clear();
    readOnly_ = readOnly;
    const QByteArray native = nativePath(path_);

    // Non-blocking, so that a pipe in the store's place cannot hold the program; a device or a
    // pipe is refused below before anything is read.
    const int flags = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(native.constData(), flags);
    // Only a missing name in writing mode leads to creation. A link to a missing target also gives
    // ENOENT and is left to the error branch, and O_EXCL makes the call fail if another program
    // creates the file in between.
    if (fd < 0 && errno == ENOENT && !readOnly && !QFileInfo(path_).isSymLink()) {
        // Never made over a file that exists but could not be opened: that would lose it.
        fd = ::open(native.constData(), flags | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            openError_ = QStringLiteral("Could not create the device list %1: %2")
                             .arg(path_, systemReason(errno));
            return false;
        }
        // The mode must not depend on a lax umask.
        ::fchmod(fd, 0600);
    } else if (fd < 0) {
        openError_ =
            QStringLiteral("Could not open the device list %1: %2").arg(path_, systemReason(errno));
        return false;
    }
    struct stat st {};
    // Asks the descriptor and not the path, so the answers are about the file that was opened even
    // if the name has since moved to another.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // A folder, device or pipe: reading or writing it could block or harm the system.
        openError_ = QStringLiteral("The device list %1 is not a regular file.").arg(path_);
        return false;
    }
    if (st.st_size > kMaxFileSize) {
        ::close(fd);
        openError_ = tooLargeMessage(st.st_size);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Set only after the checks on kind and size, so each failing return above leaves the store
    // closed.
    fd_ = fd;
    fileId_ = {st.st_dev, st.st_ino};
    // A fresh opening starts with both ids equal; callers that reopen in the middle of other work
    // adjust viewId_ afterwards.
    viewId_ = fileId_;
    // Mode 0644 passes the test below, while 0664 sets the problem because the group may write.
    if (st.st_uid != ::geteuid()) {
        trustProblem_ = QStringLiteral("The device list %1 belongs to another user (uid %2)")
                            .arg(path_)
                            .arg(st.st_uid);
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        trustProblem_ = QStringLiteral("The device list %1 can be written by others (mode %2)")
                            .arg(path_)
                            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    // Left out when the owner or mode already blocks changes, as one reason is enough.
    if (trustProblem_.isEmpty())
        formatProblem_ = checkFormat(st.st_size);
    if (!trustProblem_.isEmpty()) {
        trustProblem_ += QStringLiteral(
                             ": its saved passwords are not used and it is not changed. Use a "
                             "device list of your own that only you can write (chmod 600 %1).")
                             .arg(path_);
    }
    return true;
}

QString DeviceStore::checkFormat(qint64 size) const {
    // An empty file is a list without devices, as a newly created one is.
    if (size == 0)
        return QString();
    bool readsAsList = false;
    // Only the first slot is tested; a non-empty file too short for one slot is reported as no
    // list.
    if (size >= kSlotSize) {
        SlotBuffer slot{};
        if (readAt(fd_, reinterpret_cast<char*>(slot.data()), kSlotSize, 0) == kSlotSize) {
            DecryptBuffer(slot.data(), DeviceRecord::kSize, key_);
            readsAsList = looksLikeRecord(DeviceRecord::fromBytes(slot.data()));
        }
    }
    if (readsAsList)
        return QString();
    return QStringLiteral(
               "The file %1 is not a device list of this installation (its %2 bytes "
               "do not begin with a device record: another kind of file, a damaged "
               "list or one made with another key); it is not changed.")
        .arg(path_)
        .arg(size);
}

bool DeviceStore::changedSinceRead() const {
    if (fd_ < 0)
        return false;
    struct stat st {};
    // With nothing at the path there is no newer file to compare, so the answer is whether an
    // earlier reopening already outdated the caller's view.
    if (::stat(nativePath(path_).constData(), &st) != 0)
        return viewId_ != fileId_;
    return FileId{st.st_dev, st.st_ino} != viewId_;
}

int DeviceStore::count() const {
    if (fd_ < 0)
        return 0;
    // The division drops an incomplete slot at the end; the next append starts at that place and
    // writes over it.
    const qint64 slotCount = fileSize() / kSlotSize;
    return static_cast<int>(qMin<qint64>(slotCount, std::numeric_limits<int>::max()));
}

qint64 DeviceStore::fileSize() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return 0;
    return st.st_size;
}

// Follows the path to a file that was put in place of the open one, recognised by device and inode
// number. Returns true only when it switched, and throws when the new file cannot be opened.
bool DeviceStore::reopenIfReplaced() {
    struct stat st {};
    if (::stat(nativePath(path_).constData(), &st) != 0)
        return false;  // gone: the open file is all there is
    const FileId current{st.st_dev, st.st_ino};
    if (current == fileId_)
        return false;
    // openFile resets the count. Restoring it keeps later unlocks balanced, but the system lock
    // went with the old descriptor, which is why lock() tries again after this call.
    const int depth = lockDepth_;
    if (!openFile(path_, readOnly_))
        throw FileError(openError_);
    lockDepth_ = depth;
    // Slot numbers taken from the replaced file do not fit the new one.
    viewId_ = FileId{};
    return true;
}

void DeviceStore::lock() {
    // Only the outermost call takes the system lock; with a WriteLock already held, a further one
    // just moves the count from 1 to 2 and back.
    if (lockDepth_++ > 0)
        return;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // A non-blocking try, so that the waiting time can be limited below.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            // Locked; but another program may have put a new file in its place meanwhile, and
            // the lock of a replaced file guards nothing.
            struct stat st {};
            // If the path leads nowhere, there is no replacement to follow and the lock on the
            // open file stands.
            if (::stat(nativePath(path_).constData(), &st) != 0 ||
                FileId{st.st_dev, st.st_ino} == fileId_)
                return;
            ::flock(fd_, LOCK_UN);
            try {
                reopenIfReplaced();
            } catch (...) {
                // The WriteLock constructor is being left by an exception, so its destructor will
                // not run and the count must be reset here.
                lockDepth_ = 0;
                throw;
            }
            continue;
        }
        // Held by another program or interrupted by a signal: both go on to wait and try again.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int error = errno;
            lockDepth_ = 0;
            fail(QStringLiteral("Could not lock"), error);
        }
        // Checked after a failed try, so the lock is tried at least once however short the limit.
        if (waited.elapsed() >= kLockWaitMs) {
            lockDepth_ = 0;
            throw FileError(QStringLiteral("The device list %1 is being changed by another "
                                           "program; nothing was changed after waiting %2 s.")
                                .arg(path_)
                                .arg(kLockWaitMs / 1000));
        }
        QThread::msleep(kLockPollMs);
    }
}

void DeviceStore::unlock() {
    // When a reopening failed, openFile left the count at 0, so the WriteLock's later call does
    // nothing.
    if (lockDepth_ > 0 && --lockDepth_ == 0 && fd_ >= 0)
        ::flock(fd_, LOCK_UN);
}

DeviceStore::WriteLock::WriteLock(DeviceStore& store) : store_(store) {
    // Comes first because locking needs an open descriptor.
    store_.requireWritable();
    store_.lock();
}

DeviceStore::WriteLock::~WriteLock() {
    store_.unlock();
}

QByteArray DeviceStore::readSlots(int first, int slotCount) const {
    QByteArray bytes(qint64{slotCount} * kSlotSize, Qt::Uninitialized);
    const qint64 got = readAt(fd_, bytes.data(), bytes.size(), qint64{first} * kSlotSize);
    // Names the first slot not fully read: starting at slot 256 with three whole slots received,
    // that is 259. A short read without a system error is reported as EIO.
    if (got != bytes.size())
        fail(QStringLiteral("Could not read slot %1 of")
                 .arg(first + qMax<qint64>(got, 0) / kSlotSize),
             got < 0 ? errno : EIO);
    return bytes;
}

DeviceRecord DeviceStore::toRecord(const char* cipherText) const {
    // Decryption works in place, so it runs on a copy of the caller's bytes.
    SlotBuffer slot{};
    std::memcpy(slot.data(), cipherText, kSlotSize);
    DecryptBuffer(slot.data(), DeviceRecord::kSize, key_);
    DeviceRecord record = DeviceRecord::fromBytes(slot.data());
    // Blanked in memory only; requireWritable keeps such a record from being written back over the
    // stored password.
    if (!trustProblem_.isEmpty())
        record.setPassword(QString());
    return record;
}

// Reads the whole list again and makes it the view that later slot numbers refer to. Records are
// gathered in a local list, so a failure part way leaves records_ empty and not half filled. A
// later load or reopening changes the returned list.
const TVtrArray& DeviceStore::LoadDeviceStore() {
    requireOpen("read");
    records_.clear();
    reopenIfReplaced();
    const qint64 size = fileSize();
    // Checked again because the file may have grown since it was opened; it also bounds the memory
    // reserved below.
    if (size > kMaxFileSize)
        throw FileError(tooLargeMessage(size));
    // The view is current again, which lets WriteDevice and DeleteDevices accept slot numbers from
    // this load.
    viewId_ = fileId_;
    const int total = count();
    TVtrArray loaded;
    loaded.reserve(static_cast<size_t>(total));
    while (static_cast<int>(loaded.size()) < total) {
        const int first = static_cast<int>(loaded.size());
        // With 600 slots the reads take 256, 256 and 88.
        const int slotCount = qMin(kLoadChunkSlots, total - first);
        const QByteArray chunk = readSlots(first, slotCount);
        for (int i = 0; i < slotCount; ++i) {
            DeviceRecord record = toRecord(chunk.constData() + i * kSlotSize);
            // Replaces whatever number was stored, so index() equals the position in the list.
            record.setIndex(static_cast<qint32>(loaded.size()));
            loaded.push_back(record);
        }
    }
    records_ = std::move(loaded);
    return records_;
}

// Loads the list anew on each call, so the slot returned belongs to the current view. With
// duplicates the lowest slot wins; -1 means not found.
int DeviceStore::FindDevice(const DeviceIdentity& identity) {
    for (const DeviceRecord& record : LoadDeviceStore()) {
        if (record.identity() == identity)
            return record.index();
    }
    return -1;
}

DeviceRecord DeviceStore::ReadDevice(int slot) {
    requireOpen("read");
    requireSlot(slot, count());
    // Unlike a load, this leaves the index field as stored. It reads the file held open, even if
    // the path now leads to another.
    return toRecord(readSlots(slot, 1).constData());
}

void DeviceStore::WriteDevice(int slot, const DeviceRecord& record) {
    requireWritable();
    const WriteLock guard(*this);
    // Must follow the lock, since taking it may reopen a replaced file and so outdate the caller's
    // slot number. The loaded list is not updated by the write.
    requireCurrentView();
    requireSlot(slot, count());
    writeSlot(slot, record);
}

int DeviceStore::AppendDevice(const DeviceRecord& record) {
    requireWritable();
    const WriteLock guard(*this);
    // Counted under the lock, so two programs that lock cannot choose the same slot. The caller
    // gives no slot number, so no view check is needed.
    const int slot = count();
    if (slot >= kMaxSlots)
        throw FileError(
            QStringLiteral("Could not add to the device list %1: it already holds the most "
                           "records a device list may hold (%2).")
                .arg(path_)
                .arg(kMaxSlots));
    writeSlot(slot, record);
    return slot;
}

void DeviceStore::DeleteDevice(int slot) {
    DeleteDevices({slot});
}

void DeviceStore::DeleteDevices(const std::vector<int>& chosen) {
    requireWritable();
    const WriteLock guard(*this);
    requireCurrentView();
    const int total = count();
    // Marks make order and duplicates harmless: of 5 slots, choosing 3, 1, 3 keeps 0, 2 and 4. A
    // slot out of range throws before anything is written.
    std::vector<bool> removed(static_cast<size_t>(total), false);
    for (const int slot : chosen) {
        requireSlot(slot, total);
        removed[static_cast<size_t>(slot)] = true;
    }
    std::vector<int> kept;
    for (int slot = 0; slot < total; ++slot) {
        if (!removed[static_cast<size_t>(slot)])
            kept.push_back(slot);
    }
    replaceWith(kept);
}

bool DeviceStore::ClearDeviceStore() {
    requireWritable();
    const WriteLock guard(*this);
    // Only a failed replacement becomes false; a list that is not writable or cannot be locked
    // still throws. No view check is made because no slot number is involved.
    try {
        replaceWith({});
    } catch (const FileError& e) {
        openError_ = e.message();
        return false;
    }
    records_.clear();
    return true;
}

// Ciphertext moves as it is: every slot is encrypted on its own, so a slot's bytes do not depend
// on where it lies. The new file is complete and on disk before it takes the old one's place.
void DeviceStore::replaceWith(const std::vector<int>& keptSlots) {
    // Through a link to the file the list goes on living where the link points.
    const QString canonical = QFileInfo(path_).canonicalFilePath();
    // The canonical path is empty when the file no longer exists; then the path itself is the
    // target. Renaming onto a link would replace the link instead of the file behind it.
    const QString target = canonical.isEmpty() ? path_ : canonical;
    const QFileInfo targetInfo(target);
    // Made in the target's own folder because rename works only within one file system. mkostemp
    // writes the chosen name into this buffer.
    QByteArray temporary = nativePath(
        targetInfo.dir().filePath(QStringLiteral(".%1.XXXXXX").arg(targetInfo.fileName())));
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0)
        fail(QStringLiteral("Could not write a new copy of"), errno);
    // Takes the error as an argument because close and unlink may change errno. It ends in fail,
    // which throws, so no step after it runs.
    const auto abandon = [&](const QString& what, int error) {
        ::close(out);
        ::unlink(temporary.constData());
        fail(what, error);
    };
    ::fchmod(out, 0600);
    QByteArray chunk;
    qint64 written = 0;
    for (size_t i = 0; i < keptSlots.size();) {
        // Runs of neighbouring slots are copied in one read.
        size_t run = 1;
        // Keeping 0, 2, 3 and 4 gives two reads: slot 0 alone, then three slots from 2. The limit
        // bounds the size of one chunk.
        while (i + run < keptSlots.size() && run < static_cast<size_t>(kLoadChunkSlots) &&
               keptSlots[i + run] == keptSlots[i] + static_cast<int>(run))
            ++run;
        try {
            chunk = readSlots(keptSlots[i], static_cast<int>(run));
        } catch (const FileError&) {
            // Its own message names the slot and the reason; only the copy goes.
            ::close(out);
            ::unlink(temporary.constData());
            throw;
        }
        if (!writeAllAt(out, chunk.constData(), chunk.size(), written))
            abandon(QStringLiteral("Could not write a new copy of"), errno);
        // Both the bytes copied so far and the offset for the next run, so the kept slots close up
        // without gaps.
        written += chunk.size();
        i += run;
    }
    if (::fsync(out) != 0)
        abandon(QStringLiteral("Could not write a new copy of"), errno);
    // The switch happens in one step. Programs that still hold the old file notice by its inode
    // number, in lock() or changedSinceRead.
    if (::rename(temporary.constData(), nativePath(target).constData()) != 0)
        abandon(QStringLiteral("Could not replace"), errno);
    ::close(out);
    // This object's slot numbers follow its own change.
    const bool wasCurrent = viewId_ == fileId_;
    // Reopening closes the old descriptor and resets the count; restoring it matches the unlock of
    // the WriteLock still in force.
    const int depth = lockDepth_;
    if (!openFile(path_, readOnly_))
        throw FileError(openError_);
    lockDepth_ = depth;
    // ClearDeviceStore gets here without a view check, so a view that was outdated before must not
    // become current.
    if (!wasCurrent)
        viewId_ = FileId{};
}

void DeviceStore::writeSlot(int slot, const DeviceRecord& record) {
    const QByteArray cipherText = encryptSlot(record, key_);
    // Tells a new slot from an existing one if writing fails: only a file that grew is cut back,
    // while overwriting leaves the length alone.
    const qint64 sizeBefore = fileSize();
    if (!writeAllAt(fd_, cipherText.constData(), kSlotSize, qint64{slot} * kSlotSize)) {
        // Saved at once, as the calls below may change errno.
        const int error = errno;
        // A new slot is all or nothing: what reached the file of it is cut off again.
        if (fileSize() > sizeBefore && ::ftruncate(fd_, sizeBefore) != 0)
            qt_noop();
        fail(QStringLiteral("Could not write slot %1 of").arg(slot), error);
    }
    tightenMode();
}

void DeviceStore::tightenMode() {
    struct stat st {};
    // Removes all group and other rights but keeps the owner's, so 0644 becomes 0600.
    if (::fstat(fd_, &st) == 0 && (st.st_mode & 077) != 0)
        ::fchmod(fd_, st.st_mode & 0700);
}

void DeviceStore::requireOpen(const char* action) const {
    if (fd_ < 0) {
        // The path is empty until the first opening, so the message then does without it.
        const QString target = path_.isEmpty() ? QStringLiteral("the device list")
                                               : QStringLiteral("the device list %1").arg(path_);
        throw FileError(
            QStringLiteral("Could not %1 %2: it is not open.").arg(QLatin1String(action), target));
    }
}

// The first condition that applies gives the message: closed, read-only, owner or mode, then
// content.
void DeviceStore::requireWritable() const {
    requireOpen("write");
    if (readOnly_)
        throw FileError(
            QStringLiteral("Could not write the device list %1: it is open for reading only.")
                .arg(path_));
    if (!trustProblem_.isEmpty())
        throw FileError(trustProblem_);
    if (!formatProblem_.isEmpty())
        throw FileError(formatProblem_);
}

void DeviceStore::requireCurrentView() const {
    // A reopening after a replacement sets viewId_ to an empty id, which keeps the two apart until
    // the list is loaded again.
    if (viewId_ != fileId_)
        throw FileError(QStringLiteral("The device list %1 was changed by another program since "
                                       "it was read; nothing was written. Repeat the change on "
                                       "the list as it is now.")
                            .arg(path_));
}

void DeviceStore::requireSlot(int slot, int limit) const {
    // The limit itself is out of range, so an empty list accepts no slot at all.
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

void DeviceStore::fail(const QString& what, int error) const {
    throw FileError(
        QStringLiteral("%1 the device list %2: %3").arg(what, path_, systemReason(error)));
}
