/*
 * Checks saving and loading of encrypted configuration files against real files in a temporary
 * folder. Most tests build a plaintext with the fixtures, encrypt it with CutFile, put it on disk
 * with write and pass the path to LoadConfigFile or ReadConfigFile; the save tests go the other
 * way and decrypt or reload what SaveConfigFile wrote. Expected values are absolute byte offsets,
 * so a change of layout shows here. A recurring theme is the 16-byte cipher block: a file whose
 * length is no multiple of 16 loses the bytes of its last, incomplete block. The closing tests
 * cover the file name helpers and touch no disk.
 */
#include "config/ConfigFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "config/FileFixtures.h"
#include "core/VtrError.h"

using namespace FileFixtures;

namespace {

// The unsigned return type matters: a byte of 0xFF read as a signed char would compare as -1 and
// fail against 0xFF.
quint8 at(const ConfigImage& image, int offset) {
    return image.data()[offset];
}

// A 1.60 image with marks in the first and the last bytes.
QByteArray Plaintext160() {
    // 3842 bytes is exactly one image, two bytes more than 240 blocks of 16, so offsets 3840 and
    // 3841 are alone in the incomplete last block.
    QByteArray p = Plaintext(3842, "1.60");
    // The rating is a four-byte float that starts right behind the 11-byte version text, at
    // offsets 11 to 14.
    PutRating20(p, 11);
    PutText(p, 25, "Phone Room");
    PutText(p, 2545, "192.168.0.254");
    // AutoPing entries start at 3490 and take 22 bytes, so entry 15 starts at 3820. Its action is
    // at 3836, inside the last whole block, while its applyTo at 3840 and 3841 is outside it. The
    // two marks therefore tell a kept field from a lost one.
    p[3490 + 15 * 22 + 16] = 1;  // AutoPing 15 action
    p[3840] = 0x05;              // AutoPing 15 applyTo, in the cut block of a 3842-byte file
    p[3841] = 0x00;
    return p;
}

// Each test gets its own fixture object and so its own temporary folder, which QTemporaryDir
// deletes with its contents on destruction. Tests can reuse file names without seeing each other's
// files.
class ConfigFileTest : public ::testing::Test {
  protected:
    QString file(const QString& name) const { return dir_.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const {
        const QString path = file(name);
        // EXPECT and not ASSERT, because a fatal Google Test assertion needs a function that
        // returns void. After a failed write the test goes on with the path and reports further
        // failures.
        EXPECT_TRUE(WriteFile(path, bytes));
        return path;
    }

    // The FileError message of reading, or "" when the read succeeds.
    QString readError(const QString& path) const {
        // Only FileError is turned into text. An exception of another type leaves this method and
        // fails the calling test, so a wrong error type is not mistaken for a wrong message.
        try {
            LoadConfigFile(path, ConfigImage(), Key());
            return {};
        } catch (const FileError& e) {
            return e.message();
        }
    }

    QTemporaryDir dir_;
};

}  // namespace

TEST_F(ConfigFileTest, SaveWrites3856BytesThatDecryptToTheImageAndFourteenZeros) {
    ConfigImage image;
    image.setVersionText(QStringLiteral("1.30abcdefg"));  // all 11 bytes used before the save
    image.device().setName(QStringLiteral("Rack 2"));
    // The last byte of the image. Finding it again at 3841 in the decrypted file shows that the
    // final block was padded to full length before encryption and not cut.
    image.data()[3841] = 0x7E;
    const QString path = file("saved.vtrcfg");

    SaveConfigFile(path, image, Key());

    QByteArray bytes = ReadFile(path);
    // 3842 image bytes and 14 zeros make 3856, which is 241 whole blocks. ASSERT stops the test
    // here on another size, since the decryption below works on exactly 3856 bytes in place.
    ASSERT_EQ(bytes.size(), 3856);
    DecryptBuffer(reinterpret_cast<quint8*>(bytes.data()), 3856, Key());
    // Spelled out to all 11 bytes so that the seven zeros are compared too. Leftovers of "abcdefg"
    // behind "1.60" would fail here although the text read up to the first zero would look right.
    const char version[11] = {'1', '.', '6', '0', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytes.left(11), QByteArray(version, 11));
    // The explicit length 7 takes the terminating zero into the comparison; without it QByteArray
    // would stop after the six visible characters.
    EXPECT_EQ(bytes.mid(25, 7), QByteArray("Rack 2\0", 7));
    EXPECT_EQ(static_cast<quint8>(bytes[3841]), 0x7E);
    EXPECT_EQ(bytes.mid(3842), QByteArray(14, '\0'));
    // The image in memory carries the version it was saved with.
    EXPECT_EQ(image.versionText(), "1.60");
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.data()), 11), QByteArray(version, 11));
    EXPECT_EQ(bytes.left(3842), image.toByteArray());
}

TEST_F(ConfigFileTest, SavedFileReopensWithEveryByteIncludingTheLastTwo) {
    ConfigImage image = ConfigImage::fromBytes(Plaintext160());
    const QString path = file("round.vtrcfg");
    SaveConfigFile(path, image, Key());
    const LoadedConfiguration loaded = LoadConfigFile(path, ConfigImage(), Key());
    EXPECT_EQ(loaded.layout, FileLayout::Current);
    EXPECT_EQ(loaded.image, image);
    // The 5 comes from byte 3840. It survives here because a saved file has a complete last block,
    // unlike the 3842-byte file tested further down.
    EXPECT_EQ(loaded.image.autoPing(15).applyTo(), 5);
}

TEST_F(ConfigFileTest, NewFileIsReadableByItsOwnerOnly) {
    ConfigImage image;
    const QString path = file("private.vtrcfg");
    SaveConfigFile(path, image, Key());
    // Qt keeps one hex digit each for owner, user, group and others. The mask 0x0777 drops the
    // owner digit, which Qt reports in addition to the user digit, and keeps the rest, so one
    // extra group or other permission makes the test fail.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0777,
              QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(ConfigFileTest, ReadingDecryptsByTheFileLengthAndReportsTheVersionText) {
    const QString path = write("cut160.vtrcfg", CutFile(Plaintext160()));
    const ConfigFileContent content = ReadConfigFile(path, Key());
    EXPECT_EQ(content.fileLength, 3842);
    EXPECT_EQ(content.plaintext.size(), 3842);
    EXPECT_EQ(content.versionText, "1.60");
    EXPECT_EQ(content.layout(), FileLayout::Current);
    // The comparison stops at 3840 because the two bytes behind it belong to the incomplete block
    // and do not decrypt to what was written.
    EXPECT_EQ(content.plaintext.left(3840), Plaintext160().left(3840));
}

TEST_F(ConfigFileTest, A3842ByteFileOpensAs160WithItsCutAutoPingApplyToMadeInert) {
    const QString path = write("cut160.vtrcfg", CutFile(Plaintext160()));
    const LoadedConfiguration loaded = LoadConfigFile(path, ConfigImage(), Key());
    EXPECT_EQ(loaded.layout, FileLayout::Current);
    const QByteArray expected = Plaintext160();
    // ASSERT ends the test at the first wrong byte; EXPECT could print thousands of failures when
    // the bytes are shifted.
    for (int i = 0; i < 3840; ++i)
        ASSERT_EQ(at(loaded.image, i), static_cast<quint8>(expected[i])) << i;
    EXPECT_EQ(loaded.image.autoPing(15).applyTo(), -1);  // FF FF: nothing selected
    EXPECT_EQ(at(loaded.image, 3840), 0xFF);
    EXPECT_EQ(at(loaded.image, 3841), 0xFF);
    EXPECT_EQ(loaded.image.autoPing(15).action(), 1);  // before the cut block: kept
}

TEST_F(ConfigFileTest, A3839Byte130FileConvertsAndItsCutAutoPingEntryIsReset) {
    ConfigImage base;
    // The base image shows through wherever the conversion writes nothing. With 0xA5 everywhere, a
    // byte left over from it cannot pass for a zero or a default from the file.
    std::fill_n(base.data(), ConfigImage::kSize, quint8{0xA5});
    const QString path = write("old130.vtrcfg", CutFile(Plaintext130()));

    const LoadedConfiguration loaded = LoadConfigFile(path, base, Key());

    EXPECT_EQ(loaded.layout, FileLayout::Layout130);
    EXPECT_EQ(loaded.versionText, "1.30");
    EXPECT_EQ(loaded.image.device().name(), "Old Rack");
    EXPECT_EQ(loaded.image.email().retryPause(), 10);
    EXPECT_EQ(loaded.image.email().enabled(), 0);
    EXPECT_EQ(loaded.image.time().server(), "10.1.1.1");
    EXPECT_EQ(loaded.image.time().year(), 2009);
    EXPECT_EQ(loaded.image.timedEvent(0).name(), "Nightly");
    EXPECT_EQ(loaded.image.autoPing(0).address(), "10.0.0.1");
    // Bytes 7..21 of the sixteenth entry (image 3827..3841) were in the cut block: the whole
    // entry is unusable and becomes an unused one.
    const int e15 = 3490 + 15 * 22;
    const quint8 reset[22] = {'0', '.', '0', '.', '0', '.', '0', 0, 0, 0,    0,
                              0,   0,   0,   0,   0,   0,   10,  0, 3, 0xFF, 0xFF};
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(at(loaded.image, e15 + i), reset[i]) << i;
    // The entry before it is untouched by the reset.
    EXPECT_EQ(at(loaded.image, e15 - 1), 0);
}

TEST_F(ConfigFileTest, A3481ByteEarlyFileConvertsAndItsCutTimedEventDoesNothing) {
    const QString path = write("early.vtrcfg", CutFile(PlaintextEarly()));
    ConfigImage base;
    // The early layout has no firmware fields, so these two values must come through from the base
    // image unchanged.
    base.header().setFirmwareMajor(1);
    base.header().setFirmwareMinor(3);

    const LoadedConfiguration loaded = LoadConfigFile(path, base, Key());

    EXPECT_EQ(loaded.layout, FileLayout::Early);
    // The result carries two version texts: its own is what the file said, while the one inside
    // the image stays blank after an early conversion.
    EXPECT_EQ(loaded.versionText, "1.00");
    EXPECT_EQ(loaded.image.versionText(), "");
    EXPECT_EQ(loaded.image.header().firmwareMajor(), 1);
    EXPECT_EQ(loaded.image.header().firmwareMinor(), 3);
    EXPECT_EQ(loaded.image.device().name(), "Early Bar");
    // An early file has no AutoPing table. Entry 2 is derived from outlet 3, and entry 12, which
    // has no outlet behind it, gets the default failCount of 3.
    EXPECT_EQ(loaded.image.autoPing(2).address(), "10.0.0.9");
    EXPECT_EQ(loaded.image.autoPing(2).applyTo(), 2);
    EXPECT_EQ(loaded.image.autoPing(12).failCount(), 3);
    // The cut block held the last 9 bytes of the sixteenth timed event (image 3481..3489).
    const int e15 = 2994 + 15 * 31;
    EXPECT_EQ(loaded.image.timedEvent(15).name(), "Last");
    // Entry 15 starts at 3459 and the 3481-byte file has 217 whole blocks, up to plaintext offset
    // 3471. The remaining nine bytes land in the image at 3481, which is byte 22 of the entry. The
    // name lies before that and is kept.
    for (int i = 22; i < 31; ++i)
        EXPECT_EQ(at(loaded.image, e15 + i), i == 29 ? 3 : 0) << i;  // action 3 = "None"
}

TEST_F(ConfigFileTest, ShortPlaintextIsReadBeyondEndOfFile) {
    // The longer cases are one byte below what their layout needs: 3842, 3839 and 3481. The
    // 20-byte ones still hold one whole block, so their version text decrypts, the layout is
    // recognised and the length check is what refuses them.
    const struct {
        const char* name;
        QByteArray plaintext;
    } cases[] = {
        {"160.vtrcfg", Plaintext160().left(3841)},   {"160tiny.vtrcfg", Plaintext(20, "1.60")},
        {"130.vtrcfg", Plaintext130().left(3838)},   {"early.vtrcfg", PlaintextEarly().left(3480)},
        {"earlyTiny.vtrcfg", Plaintext(20, "1.00")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readError(write(c.name, CutFile(c.plaintext))), "Read beyond end of file")
            << c.name;
}

TEST_F(ConfigFileTest, FilesOver65520BytesAreRefusedAndThoseUpToItAreRead) {
    // 65520 is 4095 blocks of 16, so nothing is cut here. A 1.60 plaintext longer than the image
    // is accepted.
    QByteArray big = Plaintext(65520, "1.60");
    const QString fits = write("fits.vtrcfg", CutFile(big));
    EXPECT_EQ(readError(fits), "");

    const QString huge = write("huge.vtrcfg", QByteArray(65521, 'x'));
    const QString message = readError(huge);
    // The refusal of a foreign file also says "not a configuration file". The size in the message
    // shows that the length limit was the reason.
    EXPECT_TRUE(message.contains("65521")) << message.toStdString();
    EXPECT_TRUE(message.contains("not a configuration file")) << message.toStdString();
}

TEST_F(ConfigFileTest, UnreadablePathsGiveClearFileErrors) {
    const QString empty = write("empty.vtrcfg", QByteArray());
    QDir(dir_.path()).mkdir("folder.vtrcfg");
    // The cases cover distinct ways a path can fail before decryption: nothing there, zero bytes,
    // a folder, a character device and an empty path. Only part of each message is compared.
    const struct {
        QString path;
        const char* expected;
    } cases[] = {
        {file("missing.vtrcfg"), "File not found"},
        {empty, "is empty"},
        {file("folder.vtrcfg"), "is a folder"},
        {QStringLiteral("/dev/null"), "not a regular file"},
        {QString(), "No configuration file"},
    };
    for (const auto& c : cases) {
        const QString message = readError(c.path);
        EXPECT_TRUE(message.contains(QLatin1String(c.expected)))
            << c.path.toStdString() << ": " << message.toStdString();
    }
}

TEST_F(ConfigFileTest, FileOfAnotherKeyOrRandomBytesIsRefusedBeforeAnyConversion) {
    ConfigImage saved = ConfigImage::fromBytes(Plaintext160());
    const QByteArray otherKeys = EncodeConfigFile(saved, CipherKey::fromText("OtherKey1234"));
    // A fixed formula instead of a random generator keeps the decrypted result the same in every
    // run. With factor 7919 the first bytes are 13 and then 7932 & 0xFF = 252.
    const auto pattern = [](int length, int factor) {
        QByteArray bytes(length, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * factor + 13) & 0xFF);
        return bytes;
    };
    // The empty version text is refused here at 3856 bytes, while the next test accepts it at 3481
    // bytes, the exact length of a cut early file. Both tests must hold when the recognition rule
    // changes.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"saved under another key", otherKeys},
        {"1.30 file under another key",
         CutFile(Plaintext130(), CipherKey::fromText("OtherKey1234"))},
        {"random bytes of a saved file's length", pattern(3856, 7919)},
        {"random bytes of no layout's length", pattern(4000, 131)},
        {"plaintext without a version text", CutFile(Plaintext(3856, ""))},
        {"garbage version text", CutFile(Plaintext(3856, "1.6\x01"))},
        {"short garbage", QByteArray("\x01\x02\x03", 3)},
        // Its only block is cut, so even the version text decrypts to nonsense.
        {"one byte", CutFile(QByteArray(1, 'x'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("foreign.vtrcfg"), c.bytes);
        const QString expected = QDir::toNativeSeparators(path) +
                                 " is not a configuration file of this installation (another "
                                 "key, or damaged).";
        // Refused while reading, so the window never offers it for conversion.
        try {
            ReadConfigFile(path, Key());
            ADD_FAILURE() << "read as a configuration file";
        } catch (const FileError& e) {
            EXPECT_EQ(e.message(), expected);
        }
        // LoadConfigFile must give the same message as ReadConfigFile, and the comparison after it
        // shows that refusing a file leaves its bytes on disk as they were.
        EXPECT_EQ(readError(path), expected);
        EXPECT_EQ(ReadFile(path), c.bytes);
    }
}

TEST_F(ConfigFileTest, EveryLayoutStillReadsWhateverItsVersionTextHolds) {
    // 3481 early bytes and 375 more give 3856, the length of a saved file, so here the length no
    // longer speaks for an early file and the printable version text has to. The filler bytes are
    // not part of any early field.
    QByteArray earlyLonger = PlaintextEarly("1.00");
    earlyLonger.append(QByteArray(375, '\x55'));  // 3856 bytes
    QByteArray longest130 = Plaintext130();
    longest130.append(QByteArray(3856 - 3839, '\x66'));
    const struct {
        const char* name;
        QByteArray plaintext;
        FileLayout layout;
        const char* deviceName;
    } cases[] = {
        // Only the length tells an early file with a damaged version text from a foreign one.
        {"early, 3481 bytes, unprintable version", PlaintextEarly("\x7f\x01junk"),
         FileLayout::Early, "Early Bar"},
        {"early, 3481 bytes, empty version", PlaintextEarly(""), FileLayout::Early, "Early Bar"},
        {"early, longer, printable version", earlyLonger, FileLayout::Early, "Early Bar"},
        {"early, eleven printable characters", PlaintextEarly("Vtr 1.00 ~ "), FileLayout::Early,
         "Early Bar"},
        {"1.30, saved length", longest130, FileLayout::Layout130, "Old Rack"},
        {"1.60, saved length", Plaintext160() + QByteArray(14, '\0'), FileLayout::Current,
         "Phone Room"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("valid.vtrcfg"), CutFile(c.plaintext));
        const LoadedConfiguration loaded = LoadConfigFile(path, ConfigImage(), Key());
        EXPECT_EQ(loaded.layout, c.layout);
        EXPECT_EQ(loaded.image.device().name(), QLatin1String(c.deviceName));
    }
}

TEST_F(ConfigFileTest, FailedSaveIntoAFolderOrAMissingFolderKeepsEverything) {
    QDir(dir_.path()).mkdir("target.vtrcfg");
    ConfigImage image;
    // The target exists but is a folder, then its parent folders are missing, then the path is
    // empty. Each must end in a FileError, and the folder must still be a folder afterwards.
    EXPECT_THROW(SaveConfigFile(file("target.vtrcfg"), image, Key()), FileError);
    EXPECT_TRUE(QFileInfo(file("target.vtrcfg")).isDir());
    EXPECT_THROW(SaveConfigFile(file("no/such/folder.vtrcfg"), image, Key()), FileError);
    EXPECT_THROW(SaveConfigFile(QString(), image, Key()), FileError);
}

TEST_F(ConfigFileTest, SaveNeverReplacesAPipeOrADevice) {
    const QString fifo = file("pipe.vtrcfg");
    // Opening a pipe for writing blocks until a reader appears, so a save that did not check the
    // file type first could hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = file("null.vtrcfg");
    // The link has to be judged by its target, a device. It must also remain a link: a save that
    // renamed a new file over it would replace it.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), link));
    ConfigImage image;
    for (const QString& target : {fifo, link, QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(target.toStdString());
        try {
            SaveConfigFile(target, image, Key());
            ADD_FAILURE() << "saved over something that is not a file";
        } catch (const FileError& e) {
            EXPECT_TRUE(e.message().contains("it is not a regular file")) << e.what();
        }
    }
    EXPECT_EQ(QFileInfo(fifo).isFile(), false);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    struct stat st {};
    // Run as root, a rename over /dev/null would succeed and leave an ordinary file there, so the
    // test confirms that it is still a character device.
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(ConfigFileTest, SaveThatFailsWhileWritingLeavesThePreviousFileIntact) {
    const QString path = write("keep.vtrcfg", CutFile(Plaintext160()));
    const QByteArray before = ReadFile(path);

    // A file size limit makes the write itself fail, also for root; SIGXFSZ would end the test.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit tiny = saved;
    // 1000 bytes is less than the 3856 of a saved file, so writing fails partway. Only the soft
    // limit is lowered, which lets the process raise it again afterwards.
    tiny.rlim_cur = 1000;
    // With the signal ignored, a write over the limit returns an error that the save can report.
    auto* previousHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    ConfigImage image;
    image.device().setName(QStringLiteral("New"));
    QString message;
    try {
        SaveConfigFile(path, image, Key());
    } catch (const FileError& e) {
        message = e.message();
    }
    // The limit and the signal handler belong to the whole process, so both are restored before
    // the checks and before anything else writes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(message.startsWith("Cannot write " + QDir::toNativeSeparators(path) + ": "))
        << message.toStdString();
    // The text behind the path must carry the system's reason for the failure, not the placeholder
    // for an error code that was not set.
    EXPECT_FALSE(message.contains("Unknown error")) << message.toStdString();
    EXPECT_EQ(ReadFile(path), before);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"keep.vtrcfg"});
}

TEST(ConfigFileNames, TitleShowsTheNameWithoutFolders) {
    // Both slash and backslash end a folder name on every platform, even mixed in one path. A path
    // that ends in a separator has an empty file name, which leaves the bare prefix.
    const struct {
        const char* current;
        const char* title;
    } cases[] = {
        {"C:\\Configs\\rack 3.vtrcfg", "File: rack 3.vtrcfg"},
        {"/a/b.vtrcfg", "File: b.vtrcfg"},
        {"C:/mixed\\dir/x.vtrcfg", "File: x.vtrcfg"},
        {"plain.vtrcfg", "File: plain.vtrcfg"},
        {"folder\\", "File: "},
        {"", "File: "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileTitle(QString::fromLatin1(c.current)), QString::fromLatin1(c.title))
            << c.current;
}

TEST(ConfigFileNames, ProposedNameAfterADownloadStaysInTheWorkingFolder) {
    // Separators, colons, wildcards, quotes, angle brackets, bars and control characters each
    // become one underscore, so "*?\"<>|" turns into six. Dots stay: without a separator next to
    // them, ".." is just part of the name.
    const struct {
        const char* name;
        const char* address;
        const char* proposed;
    } cases[] = {
        {"Phone Room", "192.168.0.254", "Vtr-Phone Room-192.168.0.254.vtrcfg"},
        {"Rack 2", "10.0.0.5", "Vtr-Rack 2-10.0.0.5.vtrcfg"},
        {"", "", "Vtr--.vtrcfg"},
        {"../../etc/cron.d/x", "1.2.3.4", "Vtr-.._.._etc_cron.d_x-1.2.3.4.vtrcfg"},
        {"..\\..\\Windows", "1.2.3.4", "Vtr-.._.._Windows-1.2.3.4.vtrcfg"},
        {"..", "..", "Vtr-..-...vtrcfg"},
        {"C:evil", "1/2", "Vtr-C_evil-1_2.vtrcfg"},
        {"a\nb\x1b[2J", "*?\"<>|", "Vtr-a_b_[2J-______.vtrcfg"},
    };
    for (const auto& c : cases) {
        const QString proposed =
            ProposedFileName(QString::fromLatin1(c.name), QString::fromLatin1(c.address));
        EXPECT_EQ(proposed, QString::fromLatin1(c.proposed)) << c.name;
        // Stripping folders must change nothing, which shows that no separator is left in the
        // proposed name.
        EXPECT_EQ(FileNameWithoutFolders(proposed), proposed) << c.name;
    }

    ConfigImage image;
    image.device().setName(QStringLiteral("Phone Room"));
    image.ipAddress().setAddress(QStringLiteral("192.168.0.254"));
    // The overload for an image takes the device name and the IP address from it and must build
    // the same name as the two-text form.
    EXPECT_EQ(ProposedFileName(image), "Vtr-Phone Room-192.168.0.254.vtrcfg");
}
