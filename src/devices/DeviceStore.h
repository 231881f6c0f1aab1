#pragma once

#include <sys/types.h>
#include <QString>
#include <QStringList>

#include "crypto/BlockCipher.h"
#include "devices/DeviceRecord.h"

// The file name of the device list store.
inline constexpr const char* kDeviceStoreFileName = "VtrList.vtrData";

// VtrTool's folder of the user's data: $XDG_DATA_HOME/vtrtool, or ~/.local/share/vtrtool when
// XDG_DATA_HOME is unset or not an absolute path. Never the working folder.
QString DeviceStoreDataDir();

// Where a program's device list is, and what to tell the user about it.
struct DeviceStoreLocation {
    QString path;
    // True when neither a command line nor the settings named the store.
    bool isDefault = true;
    // Stores at the places older versions used (the working folder, the home folder, the old
    // data folder), listed while the default store is missing or empty: they are not read.
    QStringList leftBehind;
    // The note for the user when leftBehind is not empty: where the list lives now and how to
    // copy the old one in. Empty otherwise.
    QString hint() const;
};

// The one rule every program follows: `explicitPath` (a --store option) when it is not empty,
// else the installation settings' deviceListPath, else kDeviceStoreFileName in
// DeviceStoreDataDir(). For the default place, the data folder is created (mode 0700) when it
// is missing, so that the store can be created in it.
DeviceStoreLocation LocateDeviceStore(const QString& explicitPath = QString());
// LocateDeviceStore().path.
QString DefaultDeviceStorePath();

// True when a store file is at `path` (a dangling link counts: opening it then says why).
bool StoreFileExists(const QString& path);

// The device list store: one encrypted 96-byte slot per device record, no header. The file stays
// open for the object's lifetime and every change is written and flushed at once; each slot is
// encrypted on its own, so one slot can be rewritten without touching the others. A new store is
// created readable and writable by its owner only (it holds passwords), and a store written to
// is made so.
//
// Several programs may share a store: every change takes an exclusive lock on the file, works on
// the file as it is then, and is whole or not made at all. Removals write a new file beside the
// old one and put it in its place, so the file is always the old list or the new one. A store
// replaced by another program since this object read it is read again before a change; a change
// by slot number (WriteDevice, DeleteDevice) then fails rather than reach the wrong record.
//
// A file whose first slot does not read as a device record is read but never written (it may be
// a configuration file named by mistake; see formatProblem()).
//
// A store that another user owns, or that group or others may write, is not trusted: its records
// load without their passwords and nothing is written to it (trustProblem() says why), since
// whoever can write it could read the logins saved into it or plant logins of their own.
//
// All operations except the two opens raise FileError naming the file and the cause; what was
// written before a failure stays written.
class DeviceStore {
  public:
    static constexpr int kSlotSize = 96;
    // Far more slots than any fleet has. A larger file is damaged or no device list at all: it is
    // refused unread and left as it is, rather than loaded whole.
    static constexpr int kMaxSlots = 100000;
    static constexpr qint64 kMaxFileSize = qint64{kMaxSlots} * kSlotSize;
    // Shown by the caller when OpenDeviceStore fails.
    static constexpr const char* kOpenFailedMessage = "Could not open the file";
    // How long a change waits for another program's change to the same store.
    static constexpr int kLockWaitMs = 15000;

    // Slots are encrypted under `key`, the installation's key unless a test gives another.
    explicit DeviceStore(const CipherKey& key = ActiveCipherKey());
    ~DeviceStore();
    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;

    // Opens the store for reading and writing, creating it empty (owner-only) when it does not
    // exist. An existing file is never truncated. Returns false when neither works, or when the
    // file is longer than kMaxFileSize; openError() then says why. Any store open before is
    // closed first.
    bool OpenDeviceStore(const QString& name);
    // Opens an existing store for reading only and creates nothing (listing without a trace);
    // writes then fail with FileError.
    bool OpenDeviceStoreForReading(const QString& name);

    bool isOpen() const { return fd_ >= 0; }
    // The absolute path of the store last opened (or tried), also after a failed open.
    QString path() const { return path_; }
    // Why the last open failed, naming the file; empty after a successful open.
    QString openError() const { return openError_; }
    // Why the open store is not trusted (see above); empty when it is.
    QString trustProblem() const { return trustProblem_; }
    // Why nothing is written to the open file although it is trusted: its first slot does not
    // read as a device record (another kind of file, a damaged list, another key's list).
    QString formatProblem() const { return formatProblem_; }

    // True when another program replaced the list since this object read it (or since a change
    // by slot number was refused for that reason): records() and the slot numbers taken from it
    // are out of date, and the list wants reading again.
    bool changedSinceRead() const;

    // Number of whole slots; trailing bytes that do not fill a slot are not a record.
    int count() const;

    // Reads every slot into records(), setting each record's index to its slot. A damaged slot
    // is loaded as it decrypts. A file that grew beyond kMaxFileSize since it was opened is a
    // FileError, before anything is read.
    const TVtrArray& LoadDeviceStore();
    const TVtrArray& records() const { return records_; }

    // The first slot holding `identity`, or -1. Reads the store as it is now (records() too).
    int FindDevice(const DeviceIdentity& identity);
    DeviceRecord ReadDevice(int slot);
    // Rewrites an existing slot (0 <= slot < count()).
    void WriteDevice(int slot, const DeviceRecord& record);
    // Writes the record into a new slot behind the last one (over any trailing partial slot) and
    // returns that slot; a store of kMaxSlots records takes no more (FileError). A write that
    // fails leaves the file as it was.
    int AppendDevice(const DeviceRecord& record);
    // Removes one slot; the following ones move down one place. Their stored index values are
    // stale until the next load.
    void DeleteDevice(int slot);
    // Removes the given slots at once.
    void DeleteDevices(const std::vector<int>& chosen);
    // Empties the store, leaving an empty owner-only file, and records(). Returns false when the
    // new file cannot be made (openError() says why; the store then stays open and unchanged).
    bool ClearDeviceStore();

    // Holds the store's lock over several steps, so that what is read and what is then written
    // belong together (a check for a name, then an add). Changes made meanwhile lock nothing more.
    class WriteLock {
      public:
        explicit WriteLock(DeviceStore& store);
        ~WriteLock();
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;

      private:
        DeviceStore& store_;
    };

  private:
    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
        bool operator!=(const FileId& o) const { return !(*this == o); }
    };

    bool openFile(const QString& name, bool readOnly);
    void closeFile();
    void lock();
    void unlock();
    bool reopenIfReplaced();
    QString checkFormat(qint64 size) const;
    void requireOpen(const char* action) const;
    void requireWritable() const;
    void requireCurrentView() const;
    void requireSlot(int slot, int limit) const;
    qint64 fileSize() const;
    QString tooLargeMessage(qint64 size) const;
    QByteArray readSlots(int first, int slotCount) const;
    DeviceRecord toRecord(const char* cipherText) const;
    void writeSlot(int slot, const DeviceRecord& record);
    void tightenMode();
    void replaceWith(const std::vector<int>& keptSlots);
    [[noreturn]] void fail(const QString& what, int error) const;

    CipherKey key_;
    int fd_ = -1;
    QString path_;
    QString openError_;
    QString trustProblem_;
    QString formatProblem_;
    bool readOnly_ = false;
    int lockDepth_ = 0;
    FileId fileId_;
    // The file the caller's slot numbers come from: the one opened or last loaded.
    FileId viewId_;
    TVtrArray records_;
};
