#include "devices/DeviceStore.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/Settings.h"
#include "core/VtrError.h"

namespace {

const CipherKey& testKey() {
    static const CipherKey key = CipherKey::fromText(QStringLiteral("TestKey-0123"));
    return key;
}

// The 91 record bytes of a device, written out from the field table.
QByteArray recordBytes(const char* name, quint8 idLast, bool isNew = false) {
    QByteArray b(91, '\0');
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
    QByteArray slot = record + QByteArray(5, '\0');
    EncryptBuffer(reinterpret_cast<quint8*>(slot.data()), 91, testKey());
    return slot;
}

DeviceIdentity identity(quint8 last) {
    return DeviceIdentity::fromByteArray(QByteArray::fromHex("0012ab34cd") + char(last));
}

int modeBits(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

class DeviceStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("VtrList.vtrData"));
    }

    void writeFile(const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QByteArray fileBytes() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A store file of the given records, made without the store's own code.
    void writeStore(const std::vector<QByteArray>& records, const QByteArray& tail = {}) {
        QByteArray bytes;
        for (const QByteArray& r : records)
            bytes += handSlot(r);
        writeFile(bytes + tail);
    }

    QTemporaryDir dir;
    QString path;
    DeviceStore store{testKey()};
};

}  // namespace

TEST_F(DeviceStoreTest, MissingStoreIsCreatedEmptyForTheOwnerOnly) {
    const mode_t oldMask = ::umask(0);  // the mode must not depend on a strict umask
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
    ASSERT_EQ(bytes.size(), 192);
    EXPECT_EQ(bytes.left(96).toHex(), handSlot(recordBytes("alpha", 1, true)).toHex());
    EXPECT_EQ(bytes.mid(96).toHex(), handSlot(recordBytes("beta", 2)).toHex());

    // The pad really is five zero bytes under the cipher.
    QByteArray plain = bytes.left(96);
    DecryptBuffer(reinterpret_cast<quint8*>(plain.data()), 96, testKey());
    EXPECT_EQ(plain.mid(91), QByteArray(5, '\0'));
}

TEST_F(DeviceStoreTest, LoadReadsHandWrittenSlotsAndNumbersThem) {
    QByteArray withStaleIndex = recordBytes("gamma", 3);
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
    writeStore({recordBytes("alpha", 1), recordBytes("beta", 2)}, QByteArray(8, char(0x5a)));
    ASSERT_EQ(fileBytes().size(), 200);
    ASSERT_TRUE(store.OpenDeviceStore(path));
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(store.LoadDeviceStore().size(), 2u);

    const QByteArray before = fileBytes().left(192);
    store.AppendDevice(DeviceRecord::fromBytes(recordBytes("gamma", 3)));
    const QByteArray after = fileBytes();
    ASSERT_EQ(after.size(), 288);
    EXPECT_EQ(after.left(192), before);
    EXPECT_EQ(after.mid(192), handSlot(recordBytes("gamma", 3)));
}

TEST_F(DeviceStoreTest, FindDeviceReturnsTheFirstMatchingSlot) {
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
        writeStore(records, c.tail);
        const QByteArray before = fileBytes();
        ASSERT_TRUE(store.OpenDeviceStore(path));
        store.DeleteDevice(c.slot);
        const QByteArray after = fileBytes();
        ASSERT_EQ(after.size(), 192);
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(after.mid(static_cast<int>(i) * 96, 96), before.mid(c.kept[i] * 96, 96));
        const TVtrArray& loaded = store.LoadDeviceStore();
        ASSERT_EQ(loaded.size(), 2u);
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
    DeviceRecord beta = store.ReadDevice(1);
    beta.setUserName(QStringLiteral("admin"));
    beta.setPassword(QStringLiteral("secret"));
    store.WriteDevice(1, beta);

    QByteArray expected = recordBytes("beta", 2);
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
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_TRUE(store.OpenDeviceStore(path));
    ASSERT_EQ(store.LoadDeviceStore().size(), 2u);

    ASSERT_TRUE(store.ClearDeviceStore()) << store.openError().toStdString();
    EXPECT_TRUE(store.records().empty());
    EXPECT_TRUE(store.isOpen());
    EXPECT_EQ(fileBytes().size(), 0);
    EXPECT_EQ(modeBits(path), 0600);

    store.AppendDevice(DeviceRecord::fromBytes(recordBytes("gamma", 3)));
    EXPECT_EQ(fileBytes(), handSlot(recordBytes("gamma", 3)));
}

TEST_F(DeviceStoreTest, DamagedStoreLoadsWithoutACrash) {
    QByteArray garbage(1000, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 131 + 7) & 0xff);
    writeFile(garbage);
    ASSERT_TRUE(store.OpenDeviceStore(path));
    const TVtrArray& records = store.LoadDeviceStore();
    ASSERT_EQ(records.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(records[i].index(), i);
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
    EXPECT_EQ(store.count(), 0);

    const DeviceRecord r;
    try {
        store.AppendDevice(r);
        ADD_FAILURE() << "append on a store that is not open";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains(missingFolder)) << e.what();
    }
    EXPECT_THROW(store.LoadDeviceStore(), FileError);
    EXPECT_THROW(store.FindDevice(identity(1)), FileError);
    EXPECT_THROW(store.ReadDevice(0), FileError);
    EXPECT_THROW(store.WriteDevice(0, r), FileError);
    EXPECT_THROW(store.DeleteDevice(0), FileError);
    EXPECT_THROW(store.ClearDeviceStore(), FileError);
}

TEST_F(DeviceStoreTest, FolderInPlaceOfTheFileIsRefused) {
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
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const bool opened = store.OpenDeviceStore(path);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_FALSE(opened);
    EXPECT_TRUE(store.openError().startsWith("Could not open the device list " + path))
        << store.openError().toStdString();
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(DeviceStoreTest, StoreLargerThanAnyFleetIsRefusedUnreadAndUnchanged) {
    const QByteArray head = handSlot(recordBytes("alpha", 1));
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
        const QDateTime modified = QFileInfo(path).lastModified();
        for (const bool readOnly : {false, true}) {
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
        EXPECT_EQ(f.read(head.size()), head);
    }
}

TEST_F(DeviceStoreTest, FullStoreOpensButTakesNoFurtherRecord) {
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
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
    ASSERT_EQ(store.LoadDeviceStore().size(), 1u);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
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
    EXPECT_FALSE(store.OpenDeviceStoreForReading(path));
    EXPECT_FALSE(QFileInfo::exists(path));

    writeStore({recordBytes("alpha", 1)});
    const QByteArray before = fileBytes();
    ASSERT_TRUE(store.OpenDeviceStoreForReading(path));
    ASSERT_EQ(store.LoadDeviceStore().size(), 1u);
    EXPECT_EQ(store.FindDevice(identity(1)), 0);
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
    ASSERT_TRUE(again.OpenDeviceStore(path));
    ASSERT_EQ(again.LoadDeviceStore().size(), 2u);
    EXPECT_EQ(again.records()[1].name(), QStringLiteral("beta"));
}

// Where the store lives.

class DeviceStoreLocation : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        work = root.filePath(QStringLiteral("work"));
        data = root.filePath(QStringLiteral("data/VtrTool"));
        ASSERT_TRUE(QDir().mkpath(work));
    }
    QString inWork() const { return QDir(work).filePath(QStringLiteral("VtrList.vtrData")); }
    QString inData() const { return QDir(data).filePath(QStringLiteral("VtrList.vtrData")); }

    QTemporaryDir root;
    QString work;
    QString data;
};

TEST_F(DeviceStoreLocation, WritableWorkingFolderHoldsTheStore) {
    EXPECT_EQ(ChooseDeviceStorePath(work, data), inWork());
}

TEST_F(DeviceStoreLocation, VanishedWorkingFolderFallsBackToTheDataFolder) {
    ASSERT_TRUE(QDir(work).removeRecursively());
    EXPECT_EQ(ChooseDeviceStorePath(work, data), inData());
    EXPECT_EQ(ChooseDeviceStorePath(QString(), data), inData());
    // Without a data folder the working folder is all there is; opening will say why it fails.
    EXPECT_EQ(ChooseDeviceStorePath(work, QString()), inWork());
}

TEST_F(DeviceStoreLocation, ReadOnlyWorkingFolderFallsBackUnlessItsStoreIsWritable) {
    // Root writes whatever the mode bits say, so what cannot be written is told, not made.
    const struct {
        const char* name;
        bool storeInWork;
        bool storeWritable;
        bool expectWork;
    } cases[] = {
        {"no store there", false, false, false},
        {"a writable store there", true, true, true},
        {"a store that cannot be written either", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(inWork());
        if (c.storeInWork) {
            QFile f(inWork());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const QString folder = QFileInfo(work).absoluteFilePath();
        const QString store = QFileInfo(inWork()).absoluteFilePath();
        const WritableCheck isWritable = [&](const QFileInfo& info) {
            if (info.absoluteFilePath() == folder)
                return false;
            if (info.absoluteFilePath() == store)
                return c.storeWritable;
            return info.isWritable();
        };
        EXPECT_EQ(ChooseDeviceStorePath(work, data, isWritable),
                  c.expectWork ? inWork() : inData());
    }
}

TEST_F(DeviceStoreLocation, DefaultIsTheCurrentFolder) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    const QString chosen = DefaultDeviceStorePath();
    QDir::setCurrent(previous);
    EXPECT_EQ(QFileInfo(QFileInfo(chosen).absolutePath()).canonicalFilePath(),
              QFileInfo(work).canonicalFilePath());
    EXPECT_EQ(QFileInfo(chosen).fileName(), QStringLiteral("VtrList.vtrData"));
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_TRUE(DeviceStoreDataDir().endsWith(QStringLiteral("/VtrTool")));
}

TEST_F(DeviceStoreLocation, TheSettingsNameTheStoreWhereverTheWorkingFolderIs) {
    InstallationSettings settings = InstallationSettings::defaults();
    settings.deviceListPath = QDir(data).filePath(QStringLiteral("fleet/Rows.vtrData"));
    InstallationSettings::install(settings);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    const QString chosen = DefaultDeviceStorePath();
    QDir::setCurrent(previous);
    InstallationSettings::install(InstallationSettings::defaults());
    EXPECT_EQ(chosen, settings.deviceListPath);
}
