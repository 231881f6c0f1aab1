/*
 * Runs the device list store on real files in a temporary folder, from opening and loading to
 * refusals, failed writes and several processes at one file. Most expected file contents are built
 * with the cipher directly, not with the store, so a mistake in the store's layout cannot confirm
 * itself. The first fixture holds a path and a store that is not open yet: a test usually writes
 * the file, opens the store, acts, and then compares the bytes on disk. The second fixture covers
 * the choice of the path from the command line, settings and environment.
 */
#include "devices/DeviceStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <cstring>
#include <functional>

#include "core/Settings.h"
#include "core/VtrError.h"
#include "support/ScopedEnvironment.h"

namespace {

// The fixture's store and handSlot() share this key, which is what lets the store read slots made
// by hand. It is built once, at the first call.
const CipherKey& testKey() {
    static const CipherKey key = CipherKey::fromText(QStringLiteral("TestKey-0123"));
    return key;
}

// The 91 record bytes of a device, written out from the field table.
QByteArray recordBytes(const char* name, quint8 idLast, bool isNew = false) {
    // Zero-filled, so the index is 0, both login texts are empty and the texts copied in below end
    // in a zero.
    QByteArray b(91, '\0');
    // The first five bytes are the same for all records; the tests tell devices apart by the last
    // one. identity() must use the same five.
    const char identity[] = {0x00, 0x12, char(0xab), 0x34, char(0xcd), char(idLast)};
    for (int i = 0; i < 6; ++i)
        b[4 + i] = identity[i];
    for (int i = 0; name[i]; ++i)
        b[10 + i] = name[i];
    const char ip[] = "10.1.2.3";
    for (int i = 0; ip[i]; ++i)
        b[31 + i] = ip[i];
    b[89] = isNew ? 1 : 0;
    return b;
}

// One slot as it must lie on disk: the record, five zero bytes, AES over the six blocks.
QByteArray handSlot(const QByteArray& record) {
    // 91 + 5 = 96 bytes, six cipher blocks of 16.
    QByteArray slot = record + QByteArray(5, '\0');
    // The cipher rounds 91 up to 96, so the five pad bytes are encrypted as well.
    EncryptBuffer(reinterpret_cast<quint8*>(slot.data()), 91, testKey());
    return slot;
}

// The identity that recordBytes() stores for the same last byte: identity(1) is 0012ab34cd01.
DeviceIdentity identity(quint8 last) {
    return DeviceIdentity::fromByteArray(QByteArray::fromHex("0012ab34cd") + char(last));
}

int modeBits(const QString& path) {
    struct stat st {};
    // -1 is no possible mode, so a file that cannot be examined fails the comparison instead of
    // passing as mode 0.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

class DeviceStoreTest : public ::testing::Test {
  protected:
    // Only names the store file and does not create it, so a test can begin without one.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("VtrList.vtrData"));
    }

    // Truncates in place, so a file that already exists keeps its owner and mode. A failed ASSERT
    // in here leaves this helper, not the calling test.
    void writeFile(const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QByteArray fileBytes() const {
        QFile f(path);
        // A file that cannot be opened gives the same empty result as an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A store file of the given records, made without the store's own code.
    void writeStore(const std::vector<QByteArray>& records, const QByteArray& tail = {}) {
        // The tail is added as it is, without encryption, to stand for a slot that was only partly
        // written.
        QByteArray bytes;
        for (const QByteArray& r : records)
            bytes += handSlot(r);
        writeFile(bytes + tail);
    }

    // Declared before the store and so destroyed after it: the folder is removed when the store is
    // gone.
    QTemporaryDir dir;
    QString path;
    DeviceStore store{testKey()};
};

}  // namespace

TEST_F(DeviceStoreTest, MissingStoreIsCreatedEmptyForTheOwnerOnly) {
    const mode_t oldMask = ::umask(0);  // the mode must not depend on a strict umask
    // The result is kept until the umask is back. An ASSERT on the call itself could leave the
    // test with the changed mask in force.
    const bool opened = store.OpenDeviceStore(path);
    ::umask(oldMask);
    ASSERT_TRUE(opened) << store.openError().toStdString();
    EXPECT_TRUE(store.isOpen());
    EXPECT_EQ(store.path(), QFileInfo(path).absoluteFilePath());
    EXPECT_TRUE(store.openError().isEmpty());
    EXPECT_EQ(modeBits(path), 0600);
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_TRUE(store.LoadDeviceStore().empty());
    EXPECT_EQ(store.FindDevice(identity(1)), -1);
}

TEST_F(DeviceStoreTest, SlotIsTheRecordPaddedAndEncryptedOnItsOwn) {
    ASSERT_TRUE(store.OpenDeviceStore(path));
    DeviceRecord first;
    first.setIdentity(identity(1));
    first.setName(QStringLiteral("alpha"));
    first.setIpText(QStringLiteral("10.1.2.3"));
    first.setIsNew(true);
    store.AppendDevice(first);
    store.AppendDevice(DeviceRecord::fromBytes(recordBytes("beta", 2)));

    const QByteArray bytes = fileBytes();
    // Two slots of 96 bytes, with no header before them or anything after.
    ASSERT_EQ(bytes.size(), 192);
    EXPECT_EQ(bytes.left(96).toHex(), handSlot(recordBytes("alpha", 1, true)).toHex());
    EXPECT_EQ(bytes.mid(96).toHex(), handSlot(recordBytes("beta", 2)).toHex());

    // The pad really is five zero bytes under the cipher.
    QByteArray plain = bytes.left(96);
    // The length is 96 here, because decrypting 91 would leave the pad bytes as ciphertext.
    DecryptBuffer(reinterpret_cast<quint8*>(plain.data()), 96, testKey());
    EXPECT_EQ(plain.mid(91), QByteArray(5, '\0'));
}

TEST_F(DeviceStoreTest, LoadReadsHandWrittenSlotsAndNumbersThem) {
    QByteArray withStaleIndex = recordBytes("gamma", 3);
    // The index stored in a slot need not match its position. Loading replaces it by the position,
    // in memory only, while ReadDevice returns the 42 that is on disk.
    withStaleIndex[0] = 42;
    writeStore({recordBytes("alpha", 1), recordBytes("beta", 2, true), withStaleIndex});
    ASSERT_TRUE(store.OpenDeviceStore(path));
    const TVtrArray& records = store.LoadDeviceStore();
    ASSERT_EQ(records.size(), 3u);
    const char* names[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].index(), i);
        EXPECT_EQ(records[i].name(), QString::fromLatin1(names[i]));
        EXPECT_EQ(records[i].identity(), identity(static_cast<quint8>(i + 1)));
    }
    EXPECT_TRUE(records[1].isNew());
    // Loading the index in memory never writes it back.
    EXPECT_EQ(fileBytes().mid(192), handSlot(withStaleIndex));
    EXPECT_EQ(store.ReadDevice(2).index(), 42);
}

TEST_F(DeviceStoreTest, TrailingPartialSlotIsNoRecordAndAppendOverwritesIt) {
    // 2 * 96 + 8 = 200 bytes. The count is the number of whole slots, so the eight bytes behind
    // them are no record.
    writeStore({recordBytes("alpha", 1), recordBytes("beta", 2)}, QByteArray(8, char(0x5a)));
    ASSERT_EQ(fileBytes().size(), 200);
    ASSERT_TRUE(store.OpenDeviceStore(path));
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(store.LoadDeviceStore().size(), 2u);

    const QByteArray before = fileBytes().left(192);
    // The new slot starts at 192, on top of the partial one. Starting at the end of the file would
    // put it at 200, where no slot begins, and leave it unreadable.
    store.AppendDevice(DeviceRecord::fromBytes(recordBytes("gamma", 3)));
    const QByteArray after = fileBytes();
    ASSERT_EQ(after.size(), 288);
    EXPECT_EQ(after.left(192), before);
    EXPECT_EQ(after.mid(192), handSlot(recordBytes("gamma", 3)));
}

TEST_F(DeviceStoreTest, FindDeviceReturnsTheFirstMatchingSlot) {
    // Two slots with the same identity are allowed; the search goes from the front and returns the
    // lower slot.
    writeStore({recordBytes("alpha", 1), recordBytes("beta", 2), recordBytes("beta again", 2)});
    ASSERT_TRUE(store.OpenDeviceStore(path));
    EXPECT_EQ(store.FindDevice(identity(1)), 0);
    EXPECT_EQ(store.FindDevice(identity(2)), 1);
    EXPECT_EQ(store.FindDevice(identity(9)), -1);
}

TEST_F(DeviceStoreTest, DeletingMovesTheFollowingSlotsDownAndCutsTheFile) {
    struct Case {
        const char* what;
        int slot;
        QByteArray tail;
        std::vector<int> kept;  // former slots, in their new order
    };
    const Case cases[] = {
        {"first of three", 0, {}, {1, 2}},
        {"middle of three", 1, {}, {0, 2}},
        {"last of three", 2, {}, {0, 1}},
        {"last of three with a partial slot behind", 2, QByteArray(8, 'x'), {0, 1}},
    };
    const std::vector<QByteArray> records = {recordBytes("alpha", 1), recordBytes("beta", 2),
                                             recordBytes("gamma", 3)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is rewritten for each case and opened again with the same store object, so
        // opening must also work on a store that is already open.
        writeStore(records, c.tail);
        const QByteArray before = fileBytes();
        ASSERT_TRUE(store.OpenDeviceStore(path));
        store.DeleteDevice(c.slot);
        const QByteArray after = fileBytes();
        // Also holds for the case with a tail: 3 * 96 + 8 = 296 bytes become 192, so the partial
        // slot goes together with the deleted one.
        ASSERT_EQ(after.size(), 192);
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(after.mid(static_cast<int>(i) * 96, 96), before.mid(c.kept[i] * 96, 96));
        const TVtrArray& loaded = store.LoadDeviceStore();
        ASSERT_EQ(loaded.size(), 2u);
        // The record that moved down is numbered by its new position.
        EXPECT_EQ(loaded[1].index(), 1);
    }
}

TEST_F(DeviceStoreTest, DeletingTheOnlyRecordLeavesAnEmptyFile) {
    writeStore({recordBytes("alpha", 1)});
    ASSERT_TRUE(store.OpenDeviceStore(path));
    store.DeleteDevice(0);
    EXPECT_EQ(fileBytes().size(), 0);
    EXPECT_TRUE(store.LoadDeviceStore().empty());
}

TEST_F(DeviceStoreTest, RewritingOneSlotLeavesTheOthersByteForByte) {
    writeStore({recordBytes("alpha", 1), recordBytes("beta", 2), recordBytes("gamma", 3)});
    const QByteArray before = fileBytes();
    ASSERT_TRUE(store.OpenDeviceStore(path));
    // The index read here is the stored 0, and the expected bytes below keep it. WriteDevice
    // stores the record as it is given and does not put the slot number 1 into it.
    DeviceRecord beta = store.ReadDevice(1);
    beta.setUserName(QStringLiteral("admin"));
    beta.setPassword(QStringLiteral("secret"));
    store.WriteDevice(1, beta);

    QByteArray expected = recordBytes("beta", 2);
    // Offsets 47 and 68 are the userName and password fields. The rest of the record must come
    // back from the read and write unchanged.
    for (int i = 0; i < 5; ++i)
        expected[47 + i] = "admin"[i];
    for (int i = 0; i < 6; ++i)
        expected[68 + i] = "secret"[i];
    const QByteArray after = fileBytes();
    ASSERT_EQ(after.size(), 288);
    EXPECT_EQ(after.left(96), before.left(96));
    EXPECT_EQ(after.mid(96, 96), handSlot(expected));
    EXPECT_EQ(after.mid(192), before.mid(192));
}

TEST_F(DeviceStoreTest, ClearDeletesTheFileAndStartsAnOwnerOnlyOne) {
    writeStore({recordBytes("alpha", 1), recordBytes("beta", 2)});
    // Mode 0644. Merely emptying the file would keep it, so the 0600 checked below shows that the
    // mode was set anew.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_TRUE(store.OpenDeviceStore(path));
    // Fills the records in memory, so that the check after clearing shows they were dropped.
    ASSERT_EQ(store.LoadDeviceStore().size(), 2u);

    ASSERT_TRUE(store.ClearDeviceStore()) << store.openError().toStdString();
    EXPECT_TRUE(store.records().empty());
    EXPECT_TRUE(store.isOpen());
    EXPECT_EQ(fileBytes().size(), 0);
    EXPECT_EQ(modeBits(path), 0600);

    // The store can be used after clearing without being opened again, and its first slot is at 0.
    store.AppendDevice(DeviceRecord::fromBytes(recordBytes("gamma", 3)));
    EXPECT_EQ(fileBytes(), handSlot(recordBytes("gamma", 3)));
}

TEST_F(DeviceStoreTest, DamagedStoreLoadsWithoutACrash) {
    // 1000 bytes are ten whole slots of 96 and a rest of 40.
    QByteArray garbage(1000, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 131 + 7) & 0xff);
    writeFile(garbage);
    ASSERT_TRUE(store.OpenDeviceStore(path));
    const TVtrArray& records = store.LoadDeviceStore();
    ASSERT_EQ(records.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(records[i].index(), i);
        // The garbage need not contain a zero where a text should end. These limits are the field
        // widths, which a text must not exceed even then.
        EXPECT_LE(records[i].name().size(), 21);
        EXPECT_LE(records[i].ipText().size(), 16);
        EXPECT_LE(records[i].password().size(), 21);
    }
    EXPECT_EQ(store.FindDevice(identity(1)), -1);
    // A damaged slot is loaded as it decrypts, not repaired or rewritten.
    EXPECT_EQ(fileBytes(), garbage);
}

TEST_F(DeviceStoreTest, StoreOfAnotherKeyLoadsAsNonsenseNotAsAFailure) {
    writeStore({recordBytes("alpha", 1)});
    // Loading does not fail on the wrong key; it gives one record with nonsense in it. It is
    // writing that is refused for such a list, as a later test shows.
    DeviceStore other(CipherKey::fromText(QStringLiteral("OtherKey-999")));
    ASSERT_TRUE(other.OpenDeviceStore(path));
    ASSERT_EQ(other.LoadDeviceStore().size(), 1u);
    EXPECT_NE(other.records()[0].name(), QStringLiteral("alpha"));
}

TEST_F(DeviceStoreTest, SlotsOutsideTheStoreAreFileErrors) {
    writeStore({recordBytes("alpha", 1), recordBytes("beta", 2)});
    const QByteArray before = fileBytes();
    ASSERT_TRUE(store.OpenDeviceStore(path));
    const DeviceRecord r = DeviceRecord::fromBytes(recordBytes("x", 9));
    EXPECT_THROW(store.ReadDevice(-1), FileError);
    // Slot 2 is the first one behind the two records. Writing there is an error too, not another
    // way to append.
    EXPECT_THROW(store.ReadDevice(2), FileError);
    EXPECT_THROW(store.WriteDevice(2, r), FileError);
    EXPECT_THROW(store.WriteDevice(-1, r), FileError);
    EXPECT_THROW(store.DeleteDevice(2), FileError);
    EXPECT_THROW(store.DeleteDevice(-1), FileError);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(DeviceStoreTest, FailedOpenCreatesNothingAndLaterOperationsFail) {
    const QString missingFolder = dir.filePath(QStringLiteral("no/such/folder/VtrList.vtrData"));
    EXPECT_FALSE(store.OpenDeviceStore(missingFolder));
    EXPECT_FALSE(store.isOpen());
    EXPECT_TRUE(store.openError().contains(missingFolder)) << store.openError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(missingFolder));
    // Asking a store that is not open for its count gives 0, while the operations below throw.
    EXPECT_EQ(store.count(), 0);

    const DeviceRecord r;
    try {
        store.AppendDevice(r);
        ADD_FAILURE() << "append on a store that is not open";
    } catch (const FileError& e) {
        // The path of the failed open is remembered, so a later error can still name the file.
        EXPECT_TRUE(e.message().contains(missingFolder)) << e.what();
    }
    // A store that failed to open must not pass for an empty one, so reading and searching throw
    // as well.
    EXPECT_THROW(store.LoadDeviceStore(), FileError);
    EXPECT_THROW(store.FindDevice(identity(1)), FileError);
    EXPECT_THROW(store.ReadDevice(0), FileError);
    EXPECT_THROW(store.WriteDevice(0, r), FileError);
    EXPECT_THROW(store.DeleteDevice(0), FileError);
    EXPECT_THROW(store.ClearDeviceStore(), FileError);
}

TEST_F(DeviceStoreTest, FolderInPlaceOfTheFileIsRefused) {
    // Makes a folder with the very name of the store file.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(store.OpenDeviceStore(path));
    EXPECT_TRUE(store.openError().contains(path));
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(DeviceStoreTest, ExistingStoreThatCannotBeOpenedIsNeverTruncated) {
    writeStore({recordBytes("alpha", 1)});
    const QByteArray before = fileBytes();
    // With no file descriptor left the open fails for root too, while deleting and creating the
    // file anew would not be stopped by it.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit none = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    // Kept in a variable because the limit has to be lifted first: the checks below open the file
    // again, which needs a descriptor.
    const bool opened = store.OpenDeviceStore(path);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_FALSE(opened);
    EXPECT_TRUE(store.openError().startsWith("Could not open the device list " + path))
        << store.openError().toStdString();
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(DeviceStoreTest, StoreLargerThanAnyFleetIsRefusedUnreadAndUnchanged) {
    const QByteArray head = handSlot(recordBytes("alpha", 1));
    // One byte over the limit is the smallest size refused; the other is 1 GiB. The limit is
    // 100000 slots * 96 bytes = 9600000.
    const qint64 sizes[] = {DeviceStore::kMaxFileSize + 1, qint64{1} << 30};
    for (const qint64 size : sizes) {
        SCOPED_TRACE(size);
        {
            // Sparse: only the first slot takes room on disk.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(head), head.size());
            ASSERT_TRUE(f.resize(size));
        }
        // Taken after the block above has closed the file, so a later time can come only from the
        // store.
        const QDateTime modified = QFileInfo(path).lastModified();
        for (const bool readOnly : {false, true}) {
            // A new store for each way of opening, so that no state of the previous attempt is
            // left in it.
            DeviceStore refused(testKey());
            EXPECT_FALSE(readOnly ? refused.OpenDeviceStoreForReading(path)
                                  : refused.OpenDeviceStore(path));
            EXPECT_FALSE(refused.isOpen());
            EXPECT_EQ(refused.openError(),
                      QStringLiteral("The device list %1 holds %2 bytes, more than the 9600000 "
                                     "bytes of 100000 records a device list may hold: it is "
                                     "damaged or not a device list. It was not read and is left "
                                     "unchanged.")
                          .arg(path)
                          .arg(size));
            EXPECT_THROW(refused.AppendDevice(DeviceRecord()), FileError);
            EXPECT_THROW(refused.LoadDeviceStore(), FileError);
        }
        EXPECT_EQ(QFileInfo(path).size(), size);
        EXPECT_EQ(QFileInfo(path).lastModified(), modified);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Reads back just the first slot, as the whole file may be 1 GiB. Size and time of change
        // stand for the rest.
        EXPECT_EQ(f.read(head.size()), head);
    }
}

TEST_F(DeviceStoreTest, FullStoreOpensButTakesNoFurtherRecord) {
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Exactly at the limit, which is still allowed: 9600000 / 96 = 100000 records. One more
        // slot would exceed it.
        ASSERT_TRUE(f.resize(DeviceStore::kMaxFileSize));
    }
    ASSERT_TRUE(store.OpenDeviceStore(path)) << store.openError().toStdString();
    EXPECT_EQ(store.count(), 100000);
    EXPECT_THROW(store.AppendDevice(DeviceRecord::fromBytes(recordBytes("extra", 9))), FileError);
    EXPECT_EQ(QFileInfo(path).size(), DeviceStore::kMaxFileSize);
}

TEST_F(DeviceStoreTest, StoreThatGrewPastTheLimitAfterOpeningIsNotLoaded) {
    writeStore({recordBytes("alpha", 1)});
    ASSERT_TRUE(store.OpenDeviceStore(path));
    // Puts one record in memory, so that the empty list checked at the end shows the failed load
    // did not keep it.
    ASSERT_EQ(store.LoadDeviceStore().size(), 1u);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Passing the size check at opening is not enough, as the file can grow afterwards. It is
        // now 9600096 bytes, one slot too many, and loading has to check again.
        ASSERT_TRUE(f.resize(DeviceStore::kMaxFileSize + DeviceStore::kSlotSize));
    }
    try {
        store.LoadDeviceStore();
        ADD_FAILURE() << "loaded a store beyond the limit";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains("it is damaged or not a device list")) << e.what();
    }
    EXPECT_TRUE(store.records().empty());
}

TEST_F(DeviceStoreTest, ReadingOnlyNeverCreatesOrWrites) {
    // Opening for reading fails when there is no file, where OpenDeviceStore would create one.
    EXPECT_FALSE(store.OpenDeviceStoreForReading(path));
    EXPECT_FALSE(QFileInfo::exists(path));

    writeStore({recordBytes("alpha", 1)});
    const QByteArray before = fileBytes();
    ASSERT_TRUE(store.OpenDeviceStoreForReading(path));
    ASSERT_EQ(store.LoadDeviceStore().size(), 1u);
    EXPECT_EQ(store.FindDevice(identity(1)), 0);
    // All four changing operations must be refused by a store opened for reading, although the
    // file itself could be written.
    EXPECT_THROW(store.AppendDevice(DeviceRecord()), FileError);
    EXPECT_THROW(store.WriteDevice(0, DeviceRecord()), FileError);
    EXPECT_THROW(store.DeleteDevice(0), FileError);
    EXPECT_THROW(store.ClearDeviceStore(), FileError);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(DeviceStoreTest, ReopeningKeepsTheRecords) {
    writeStore({recordBytes("alpha", 1)});
    ASSERT_TRUE(store.OpenDeviceStore(path));
    store.AppendDevice(DeviceRecord::fromBytes(recordBytes("beta", 2)));
    DeviceStore again(testKey());
    // The first store is still open here. The second one finds the new record, so an append has
    // reached the file by the time it returns.
    ASSERT_TRUE(again.OpenDeviceStore(path));
    ASSERT_EQ(again.LoadDeviceStore().size(), 2u);
    EXPECT_EQ(again.records()[1].name(), QStringLiteral("beta"));
}

// Stores that others may write: their logins are neither used nor added to.

TEST_F(DeviceStoreTest, StoreOthersOwnOrMayWriteIsReadWithoutPasswordsAndNeverWritten) {
    // Giving the file to uid 4242 takes the right to change owners, as root has. Without it the
    // ASSERT on chown ends the test at the first case.
    const struct {
        const char* name;
        uid_t owner;
        mode_t mode;
        // Part of the text that must appear in trustProblem() and in the error of each refused
        // write.
        const char* reason;
    } cases[] = {
        {"another user's", 4242, 0600, "belongs to another user (uid 4242)"},
        {"writable by all", ::geteuid(), 0666, "can be written by others (mode 0666)"},
        {"writable by the group", ::geteuid(), 0620, "can be written by others (mode 0620)"},
        {"writable by others only", ::geteuid(), 0602, "can be written by others (mode 0602)"},
    };
    QByteArray alpha = recordBytes("alpha", 1);
    // Replaces as many bytes as it inserts, so the record keeps its 91 bytes and the later fields
    // their offsets.
    alpha.replace(47, 5, "admin");
    alpha.replace(68, 6, "secret");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeStore({alpha, recordBytes("beta", 2)});
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), c.owner, ::getegid()), 0);
        // Set after writing and explicitly, so the mode does not depend on the umask or on the
        // case before.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        const QByteArray before = fileBytes();

        for (const bool readOnly : {true, false}) {
            DeviceStore shared(testKey());
            ASSERT_TRUE(readOnly ? shared.OpenDeviceStoreForReading(path)
                                 : shared.OpenDeviceStore(path));
            EXPECT_TRUE(shared.trustProblem().contains(path + " " + c.reason))
                << shared.trustProblem().toStdString();
            const TVtrArray& records = shared.LoadDeviceStore();
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].userName(), QStringLiteral("admin"));
            // The password is stored in the slot but comes back empty, from loading and from
            // ReadDevice alike. The user name is still shown.
            EXPECT_EQ(records[0].password(), QString());
            EXPECT_EQ(shared.ReadDevice(0).password(), QString());
            // A store opened for reading refuses writes anyway. Trying them on the other kind
            // shows that the owner or mode is the reason.
            if (readOnly)
                continue;
            const std::function<void()> writes[] = {
                [&] { shared.AppendDevice(DeviceRecord::fromBytes(recordBytes("gamma", 3))); },
                [&] { shared.WriteDevice(0, DeviceRecord::fromBytes(recordBytes("gamma", 3))); },
                [&] { shared.DeleteDevice(1); },
                [&] { shared.ClearDeviceStore(); },
            };
            for (const auto& write : writes) {
                try {
                    write();
                    ADD_FAILURE() << "wrote to a store others may change";
                } catch (const FileError& e) {
                    EXPECT_TRUE(e.message().contains(c.reason)) << e.what();
                    EXPECT_TRUE(e.message().contains("not changed")) << e.what();
                }
            }
        }
        EXPECT_EQ(fileBytes(), before);
        // A refused write must not change the mode either, so the store does not tighten it before
        // it has decided.
        EXPECT_EQ(modeBits(path), static_cast<int>(c.mode));
    }
}

TEST_F(DeviceStoreTest, OwnStoreOthersMayReadIsMadePrivateByAWrite) {
    const std::function<void(DeviceStore&)> writes[] = {
        [](DeviceStore& s) { s.AppendDevice(DeviceRecord::fromBytes(recordBytes("gamma", 3))); },
        [](DeviceStore& s) { s.WriteDevice(0, DeviceRecord::fromBytes(recordBytes("gamma", 3))); },
        [](DeviceStore& s) { s.DeleteDevice(0); },
    };
    for (const auto& write : writes) {
        writeStore({recordBytes("alpha", 1)});
        // Others may read but not write, which is no trust problem: the contents can only come
        // from the owner. The write then takes the read right away.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        DeviceStore own(testKey());
        ASSERT_TRUE(own.OpenDeviceStore(path));
        EXPECT_TRUE(own.trustProblem().isEmpty()) << own.trustProblem().toStdString();
        write(own);
        EXPECT_EQ(modeBits(path), 0600);
    }
}

// A file named as the store by mistake is not taken over.

TEST_F(DeviceStoreTest, FileThatIsNoDeviceListIsReadButNeverWritten) {
    // 3856 = 40 * 96 + 16, so the file has 40 whole slots by its size alone. Only their contents
    // show that it is no device list.
    QByteArray configuration(3856, '\0');
    for (int i = 0; i < configuration.size(); ++i)
        configuration[i] = static_cast<char>((i * 37 + 11) & 0xff);
    // Just a start value; the block below replaces it with a list written under a different key.
    QByteArray otherKey = handSlot(recordBytes("alpha", 1));
    {
        DeviceStore other(CipherKey::fromText(QStringLiteral("OtherKey-999")));
        const QString otherPath = dir.filePath(QStringLiteral("other.vtrData"));
        ASSERT_TRUE(other.OpenDeviceStore(otherPath));
        other.AppendDevice(DeviceRecord::fromBytes(recordBytes("alpha", 1)));
        QFile f(otherPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        otherKey = f.readAll();
    }
    const struct {
        const char* name;
        QByteArray bytes;
        bool writable;
    } cases[] = {
        {"a configuration file", configuration, false},
        {"a short text", QByteArray("[vtrtool]\ndevicePort = 13131\n"), false},
        {"a list of another key", otherKey, false},
        {"an empty file", QByteArray(), true},
        {"a list with a torn last slot", handSlot(recordBytes("alpha", 1)) + "torn", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.bytes);
        DeviceStore s(testKey());
        // Opening succeeds in all cases. What differs is formatProblem(), which stops the writes.
        ASSERT_TRUE(s.OpenDeviceStore(path));
        EXPECT_EQ(s.formatProblem().isEmpty(), c.writable) << s.formatProblem().toStdString();
        try {
            s.AppendDevice(DeviceRecord::fromBytes(recordBytes("gamma", 3)));
            // Reached when the append went through, so only the writable cases may get here.
            EXPECT_TRUE(c.writable) << "wrote into a file that is no device list";
        } catch (const FileError& e) {
            EXPECT_FALSE(c.writable) << e.what();
            EXPECT_TRUE(e.message().contains("is not a device list")) << e.what();
            // Clearing deletes the file, so it has to be refused as well or a foreign file would
            // be lost.
            EXPECT_THROW(s.ClearDeviceStore(), FileError);
            EXPECT_EQ(fileBytes(), c.bytes);
        }
    }
}

TEST_F(DeviceStoreTest, AppendThatFailsLeavesNoPartialSlotAndSaysWhy) {
    writeStore({recordBytes("alpha", 1), recordBytes("beta", 2)});
    const QByteArray before = fileBytes();
    ASSERT_TRUE(store.OpenDeviceStore(path));
    // A file size limit stops the write 64 bytes into the new slot, as a full disk would.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // 192 + 64 = 256, while the new slot reaches from 192 to 288. The first 64 bytes fit and the
    // rest fails with EFBIG.
    limited.rlim_cur = static_cast<rlim_t>(before.size() + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Filled in the handler and compared once limit and signal handler are restored. It stays
    // empty if nothing is thrown, and then the comparison fails.
    QString message;
    try {
        store.AppendDevice(DeviceRecord::fromBytes(recordBytes("gamma", 3)));
    } catch (const FileError& e) {
        message = e.message();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, QStringLiteral("Could not write slot 2 of the device list %1: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))));
    // The 64 bytes that were written must be gone again.
    EXPECT_EQ(fileBytes(), before);
    // The store still works after the failure, and the record gets slot 2, the number the failed
    // attempt had.
    EXPECT_EQ(store.AppendDevice(DeviceRecord::fromBytes(recordBytes("gamma", 3))), 2);
}

// Several programs at one store.

TEST_F(DeviceStoreTest, ChangeByAnotherProgramIsSeenBeforeWriting) {
    writeStore({recordBytes("alpha", 1), recordBytes("beta", 2), recordBytes("gamma", 3)});
    ASSERT_TRUE(store.OpenDeviceStore(path));
    // What this store has read is its picture of the slots. The other store now changes the file
    // behind it.
    ASSERT_EQ(store.LoadDeviceStore().size(), 3u);
    {
        DeviceStore other(testKey());
        ASSERT_TRUE(other.OpenDeviceStore(path));
        // The file now holds beta and gamma, each one slot lower than this store has seen them.
        other.DeleteDevice(0);
    }
    // An add goes into the list as it is now, not into the file that was replaced.
    EXPECT_EQ(store.AppendDevice(DeviceRecord::fromBytes(recordBytes("delta", 4))), 2);
    // Slot 1 was "beta" when read and is "gamma" now: writing it would hit the wrong device.
    const QByteArray before = fileBytes();
    EXPECT_THROW(store.WriteDevice(1, DeviceRecord::fromBytes(recordBytes("beta", 2, true))),
                 FileError);
    // Deleting is refused for the same reason: it would remove gamma in place of beta.
    EXPECT_THROW(store.DeleteDevice(1), FileError);
    EXPECT_EQ(fileBytes(), before);

    // Loading again brings the store's picture up to date, and beta can then be written at its new
    // slot 0.
    const TVtrArray& now = store.LoadDeviceStore();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0].name(), QStringLiteral("beta"));
    EXPECT_EQ(now[2].name(), QStringLiteral("delta"));
    store.WriteDevice(0, DeviceRecord::fromBytes(recordBytes("beta", 2, true)));
    EXPECT_TRUE(store.ReadDevice(0).isNew());
}

namespace {

// Waits for a child process within `boundMs`; kills it when it takes longer. Its exit code, or
// -1 when it was killed or ended by a signal.
int waitForChild(pid_t child, int boundMs) {
    // Polls every 5 ms and counts only the sleeps, so the real bound is a little longer than
    // boundMs.
    for (int waited = 0; waited < boundMs; waited += 5) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child is still running and the child's id once
        // it has ended.
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(5000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been killed and waited for above, so no zombie process remains.
    return -1;
}

}  // namespace

TEST_F(DeviceStoreTest, ChangesFromManyProcessesAtOnceLoseNothing) {
    std::vector<QByteArray> initial;
    for (int i = 0; i < 5; ++i) {
        // Last identity bytes are 0..4 for the records to keep, 50..54 for those to drop and
        // 100..195 for the added ones, so no two records share an identity.
        initial.push_back(recordBytes(qPrintable(QStringLiteral("keep-%1").arg(i)), quint8(i)));
        initial.push_back(
            recordBytes(qPrintable(QStringLiteral("drop-%1").arg(i)), quint8(50 + i)));
    }
    writeStore(initial);
    constexpr int kAdders = 8;
    constexpr int kAddsEach = 12;
    std::vector<pid_t> children;
    // Thirteen children: eight that add twelve records each, and five that remove one "drop"
    // record each.
    for (int p = 0; p < kAdders + 5; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child > 0) {
            // Only the parent gets here. The child goes on below and must end in _exit: returning
            // would run the rest of the tests twice and remove the temporary folder the others
            // still use.
            children.push_back(child);
            continue;
        }
        // Exit codes: 1 for an exception, 2 for a wrong slot number, 3 for a store that did not
        // open.
        int code = 0;
        try {
            DeviceStore own(testKey());
            if (!own.OpenDeviceStore(path))
                ::_exit(3);
            if (p < kAdders) {
                for (int j = 0; j < kAddsEach; ++j) {
                    const QString name = QStringLiteral("p%1-%2").arg(p).arg(j);
                    // Held over both calls. Without it another process could delete a lower slot
                    // in between, and the number just returned would name a different record.
                    // AppendDevice must therefore work while its own store holds the lock.
                    const DeviceStore::WriteLock lock(own);
                    const int slot = own.AppendDevice(DeviceRecord::fromBytes(
                        recordBytes(qPrintable(name), quint8(100 + p * kAddsEach + j))));
                    // The slot reported is the one that holds this record.
                    if (own.ReadDevice(slot).name() != name)
                        code = 2;
                }
            } else {
                const QString name = QStringLiteral("drop-%1").arg(p - kAdders);
                // The index comes from the load and is used by the delete, so the slots must not
                // move between the two.
                const DeviceStore::WriteLock lock(own);
                for (const DeviceRecord& r : own.LoadDeviceStore()) {
                    if (r.name() == name)
                        own.DeleteDevice(r.index());
                }
            }
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    for (const pid_t child : children)
        EXPECT_EQ(waitForChild(child, 60000), 0);

    DeviceStore after(testKey());
    ASSERT_TRUE(after.OpenDeviceStore(path));
    QSet<QString> names;
    for (const DeviceRecord& r : after.LoadDeviceStore())
        names.insert(r.name());
    // 5 kept + 8 * 12 added = 101 records.
    EXPECT_EQ(after.records().size(), size_t{5 + kAdders * kAddsEach});
    // As many different names as records, so no record was written twice.
    EXPECT_EQ(names.size(), 5 + kAdders * kAddsEach);
    for (int p = 0; p < kAdders; ++p) {
        for (int j = 0; j < kAddsEach; ++j)
            EXPECT_TRUE(names.contains(QStringLiteral("p%1-%2").arg(p).arg(j)));
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(names.contains(QStringLiteral("keep-%1").arg(i)));
        EXPECT_FALSE(names.contains(QStringLiteral("drop-%1").arg(i)));
    }
}

TEST_F(DeviceStoreTest, RemovalKilledAtAnyMomentLeavesTheOldListOrTheNew) {
    // 60000 * 96 bytes are 5.76 MB, which gives the removal enough work for a kill to land in the
    // middle. It stays under the limit of 100000 records.
    constexpr int kRecords = 60000;
    QByteArray original;
    original.reserve(qint64{kRecords} * DeviceStore::kSlotSize);
    // The last identity byte wraps after 256 records. That does no harm, as the removal goes by
    // slot and not by identity.
    for (int i = 0; i < kRecords; ++i)
        original += handSlot(recordBytes(qPrintable(QStringLiteral("bar %1").arg(i)), quint8(i)));
    // The complete new list: the old one without its first slot.
    const QByteArray removed = original.mid(DeviceStore::kSlotSize);
    // Microseconds until the kill, spread so that it can hit the opening, the removal or a child
    // that is already done.
    for (const int delayUs : {0, 500, 1000, 2000, 4000, 8000, 16000, 32000}) {
        SCOPED_TRACE(delayUs);
        writeFile(original);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            DeviceStore own(testKey());
            if (own.OpenDeviceStore(path))
                own.DeleteDevice(0);
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(delayUs));
        ::kill(child, SIGKILL);
        // The result is ignored, as the child may have finished or been killed. Waiting makes sure
        // that it no longer writes when the file is read.
        waitForChild(child, 30000);
        const QByteArray now = fileBytes();
        // Comparing whole contents also catches a cut file or one with some slots moved and others
        // not.
        EXPECT_TRUE(now == original || now == removed) << "a mix of " << now.size() << " bytes";
    }
}

// Where the store lives.

class DeviceStoreLocationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        work = root.filePath(QStringLiteral("work"));
        home = root.filePath(QStringLiteral("home"));
        // Only named, not created: LocateDeviceStore has to make the folders under it.
        data = root.filePath(QStringLiteral("data"));
        for (const QString& folder : {work, home})
            ASSERT_TRUE(QDir().mkpath(folder));
        // Must be taken before the working folder changes, or TearDown could not go back.
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work));
        InstallationSettings::install(InstallationSettings::defaults());
    }
    void TearDown() override {
        // Leaves the temporary folder before the fixture's destructor removes it.
        QDir::setCurrent(previous);
        InstallationSettings::install(InstallationSettings::defaults());
    }
    static void touch(const QString& file) {
        // Creates missing parent folders as well. WriteOnly empties a file that already exists.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QTemporaryDir root;
    QString work;
    QString home;
    QString data;
    QString previous;
};

TEST_F(DeviceStoreLocationTest, TheStoreIsInTheUsersDataFolderWhateverTheWorkingFolder) {
    const ScopedEnvironment homeVariable("HOME", home);
    const struct {
        const char* name;
        QString xdgDataHome;  // null: unset
        QString folder;
    } cases[] = {
        {"XDG_DATA_HOME", data, data + "/vtrtool"},
        {"no XDG_DATA_HOME", QString(), home + "/.local/share/vtrtool"},
        {"a relative XDG_DATA_HOME", QStringLiteral("data"), home + "/.local/share/vtrtool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnvironment xdg("XDG_DATA_HOME", c.xdgDataHome);
        // With no umask in the way, the 0700 checked below has to be requested by the code that
        // makes the folder.
        const mode_t oldMask = ::umask(0);
        const DeviceStoreLocation location = LocateDeviceStore();
        ::umask(oldMask);
        EXPECT_EQ(location.path, c.folder + "/VtrList.vtrData");
        EXPECT_TRUE(location.isDefault);
        EXPECT_EQ(DefaultDeviceStorePath(), location.path);
        EXPECT_EQ(modeBits(c.folder), 0700);
        // Locating makes the folder but not the file; creating that is left to opening.
        EXPECT_FALSE(QFileInfo::exists(location.path));
        EXPECT_FALSE(QFileInfo::exists(QDir(work).filePath(QStringLiteral("VtrList.vtrData"))));
    }
}

TEST_F(DeviceStoreLocationTest, ACommandLineOrTheSettingsNameAnotherStore) {
    const ScopedEnvironment xdg("XDG_DATA_HOME", data);
    const QString configured = root.filePath(QStringLiteral("fleet/Rows.vtrData"));
    const QString given = root.filePath(QStringLiteral("given.vtrData"));
    // The order of precedence is a given path, then the settings, then the default. This line and
    // the last one check the given path without and with a path in the settings.
    EXPECT_EQ(LocateDeviceStore(given).path, given);
    EXPECT_FALSE(LocateDeviceStore(given).isDefault);
    InstallationSettings settings = InstallationSettings::defaults();
    settings.deviceListPath = configured;
    InstallationSettings::install(settings);
    EXPECT_EQ(LocateDeviceStore().path, configured);
    EXPECT_FALSE(LocateDeviceStore().isDefault);
    EXPECT_EQ(LocateDeviceStore(given).path, given);
}

TEST_F(DeviceStoreLocationTest, ListsLeftAtFormerPlacesAreNamedUntilTheNewOneHoldsADevice) {
    const ScopedEnvironment homeVariable("HOME", home);
    const ScopedEnvironment xdg("XDG_DATA_HOME", data);
    // The order matters: leftBehind is compared as a list, with working folder, home and data
    // folder in this sequence.
    const QStringList former = {QDir(work).filePath(QStringLiteral("VtrList.vtrData")),
                                QDir(home).filePath(QStringLiteral("VtrList.vtrData")),
                                QDir(data).filePath(QStringLiteral("VtrTool/VtrList.vtrData"))};
    EXPECT_TRUE(LocateDeviceStore().hint().isEmpty());
    for (const QString& file : former)
        touch(file);
    const DeviceStoreLocation location = LocateDeviceStore();
    EXPECT_EQ(location.leftBehind, former);
    const QString hint = location.hint();
    EXPECT_TRUE(hint.startsWith("The device list now lives in " + location.path))
        << qPrintable(hint);
    // Each old file must appear with the full import command, its path in quotes so that spaces in
    // it do no harm.
    for (const QString& file : former)
        EXPECT_TRUE(hint.contains("vtrctl devices import \"" + file + "\"")) << qPrintable(hint);
    // Named for another store, or once the new one exists, they are no longer mentioned.
    EXPECT_TRUE(LocateDeviceStore(root.filePath(QStringLiteral("x.vtrData"))).hint().isEmpty());
    touch(location.path);  // made empty, as the window does at its first start
    // An empty file at the new place does not end the mention of the old lists; the first record
    // in it does.
    EXPECT_EQ(LocateDeviceStore().leftBehind, former);
    {
        DeviceStore made(testKey());
        ASSERT_TRUE(made.OpenDeviceStore(location.path));
        made.AppendDevice(DeviceRecord::fromBytes(recordBytes("alpha", 1)));
    }
    EXPECT_TRUE(LocateDeviceStore().leftBehind.isEmpty());
}
