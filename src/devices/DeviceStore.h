#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <functional>

#include "crypto/BlockCipher.h"
#include "devices/DeviceRecord.h"

// The file name of the device list store.
inline constexpr const char* kDeviceStoreFileName = "VtrList.vtrData";

// Where the store lives: the installation settings' deviceListPath when it is set, else
// `VtrList.vtrData` in the working folder when that file can be written there, else in VtrTool's
// folder of the user's application data (GUI and command line share it).
QString DefaultDeviceStorePath();
// The same decision for a given working folder and data folder (for tests).
QString ChooseDeviceStorePath(const QString& workingDir, const QString& dataDir);
// Whether a folder or file can be written, as ChooseDeviceStorePath asks the file system. Tests
// give their own answer: root may write whatever the mode bits say.
using WritableCheck = std::function<bool(const QFileInfo&)>;
QString ChooseDeviceStorePath(const QString& workingDir, const QString& dataDir,
                              const WritableCheck& isWritable);
// VtrTool's folder of the user's application data.
QString DeviceStoreDataDir();

// The device list store: one encrypted 96-byte slot per device record, no header. The file stays
// open for the object's lifetime and every change is written and flushed at once; each slot is
// encrypted on its own, so one slot can be rewritten without touching the others. A new store is
// created readable and writable by its owner only (it holds passwords).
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

    // Slots are encrypted under `key`, the installation's key unless a test gives another.
    explicit DeviceStore(const CipherKey& key = ActiveCipherKey());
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

    bool isOpen() const;
    // The absolute path of the store last opened (or tried), also after a failed open.
    QString path() const { return path_; }
    // Why the last open failed, naming the file; empty after a successful open.
    QString openError() const { return openError_; }

    // Number of whole slots; trailing bytes that do not fill a slot are not a record.
    int count() const;

    // Reads every slot into records(), setting each record's index to its slot. A damaged slot
    // is loaded as it decrypts. A file that grew beyond kMaxFileSize since it was opened is a
    // FileError, before anything is read.
    const TVtrArray& LoadDeviceStore();
    const TVtrArray& records() const { return records_; }

    // The first slot holding `identity`, or -1.
    int FindDevice(const DeviceIdentity& identity);
    DeviceRecord ReadDevice(int slot);
    // Rewrites an existing slot (0 <= slot < count()).
    void WriteDevice(int slot, const DeviceRecord& record);
    // Writes the record into a new slot behind the last one (over any trailing partial slot);
    // a store of kMaxSlots records takes no more (FileError).
    void AppendDevice(const DeviceRecord& record);
    // Removes one slot; the following ones move down one place and the file is cut. Their stored
    // index values are stale until the next load.
    void DeleteDevice(int slot);
    // Deletes the file and opens it afresh, empty, with an empty records(). Returns false when
    // the new file cannot be created (openError() says why; the store is then closed). Throws
    // FileError when the old file cannot be deleted; it then stays open and unchanged.
    bool ClearDeviceStore();

  private:
    bool openFile(const QString& name, bool readOnly);
    void requireOpen(const char* action) const;
    void requireSlot(int slot, int limit) const;
    QString tooLargeMessage(qint64 size) const;
    void writeSlot(int slot, const DeviceRecord& record);
    void flush();
    [[noreturn]] void fail(const QString& what) const;

    CipherKey key_;
    QFile file_;
    QString path_;
    QString openError_;
    bool readOnly_ = false;
    TVtrArray records_;
};
