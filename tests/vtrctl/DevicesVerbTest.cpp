/*
 * Runs vtrctl devices as a separate process on store files in a temporary folder and checks its
 * exit codes, its output and the bytes it leaves behind. The tests fill a store through
 * DeviceStore, using the same key text that SetUp writes to the settings file, so the tool can
 * read the logins they saved. Calls go through run(), which names that store unless told not to
 * and checks each time that the test password was not printed. Exit code 2 stands for bad usage
 * and 4 for a file that cannot be used, and where a call must be refused the store is compared
 * with its state before.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include "devices/DeviceStore.h"
#include "support/CliRunner.h"

namespace {

// Goes both into the settings file and into the DeviceStore that the tests write with. The two
// must agree, or the tool could not read the saved password.
const char kKeyText[] = "CliTestKey-7";
// run() searches all output for this text, so it must not occur in a name, path or message that
// the tool may rightly print.
const char kPassword[] = "Pa55-w0rd-XYZ";

class DevicesVerb : public ::testing::Test {
  protected:
    // Writes the settings but no store, so a test that calls nothing else starts with the store
    // missing.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        storePath = dir.filePath(QStringLiteral("devices.vtrData"));
        settingsPath = dir.filePath(QStringLiteral("vtrtool.ini"));
        QFile ini(settingsPath);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The file is closed when ini goes out of scope at the end of SetUp, before any test
        // starts the tool.
        ini.write(QByteArray("[vtrtool]\ncipherKeyText = ") + kKeyText + "\n");
    }

    // Builds a record without a login and leaves both flags at their defaults; the identity is
    // given as 12 hex digits, which make 6 bytes.
    static DeviceRecord device(const char* name, const char* identityHex, const char* ip) {
        DeviceRecord r;
        r.setName(QString::fromLatin1(name));
        r.setIdentity(DeviceIdentity::fromByteArray(QByteArray::fromHex(identityHex)));
        r.setIpText(QString::fromLatin1(ip));
        return r;
    }

    // Slots: 0 "Rack A" with saved login, new; 1 "beta" waiting for a reboot, user name only;
    // 2 "Rack A" again, added by hand.
    void writeThreeDevices() {
        // The key comes from the same text as in the settings file. ASSERT_TRUE can be used here
        // because the function returns void; when it fails it leaves this helper, not the test
        // that called it.
        DeviceStore store(CipherKey::fromText(QString::fromLatin1(kKeyText)));
        ASSERT_TRUE(store.OpenDeviceStore(storePath));
        DeviceRecord a = device("Rack A", "0012ab34cd01", "192.168.1.20");
        a.setUserName(QStringLiteral("admin"));
        a.setPassword(QString::fromLatin1(kPassword));
        a.setIsNew(true);
        DeviceRecord b = device("beta", "0012ab34cd02", "192.168.1.21");
        b.setUserName(QStringLiteral("operator"));
        b.setRebootPending(true);
        // The order of these calls decides the slots that the tests expect.
        store.AppendDevice(a);
        store.AppendDevice(b);
        // Shares only its name with slot 0, which gives the remove test two devices to take by one
        // name.
        store.AppendDevice(device("Rack A", "000000000000", "10.0.0.9"));
    }

    // Returns nothing for a missing file as well as for an empty one, so tests that care about the
    // difference also ask whether the file exists.
    QByteArray storeBytes() const {
        QFile f(storePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Puts --settings before the verb and --store after the arguments. Without the store option
    // the tool falls back to its default location, which the isolated environment places below the
    // temporary folder.
    CliResult run(QStringList args, bool withStore = true) {
        if (withStore)
            args << QStringLiteral("--store") << storePath;
        CliResult result = RunTool(
            QStringLiteral("vtrctl"),
            QStringList{QStringLiteral("--settings"), settingsPath, QStringLiteral("devices")} +
                args,
            IsolatedEnvironment(dir.path()));
        // These are EXPECT and not ASSERT because the function returns a value; the test goes on
        // with whatever result came back.
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(result.crashed);
        EXPECT_FALSE(result.out.contains(kPassword)) << "password printed";
        EXPECT_FALSE(result.err.contains(kPassword)) << "password printed";
        return result;
    }

    // When the output is no JSON array, the failure is recorded here and the caller gets an empty
    // array. A caller that indexes into the result should check its size first.
    static QJsonArray parseJson(const CliResult& result) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(result.out, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
        EXPECT_TRUE(doc.isArray());
        return doc.array();
    }

    // Deletes the folder with all that the test and the tool left in it once the test is done.
    QTemporaryDir dir;
    // Not fixed: the test of the default location points it at another file before filling that
    // file.
    QString storePath;
    QString settingsPath;
};

}  // namespace

TEST_F(DevicesVerb, ListShowsEveryDeviceButNoPassword) {
    writeThreeDevices();
    // devices without a further word must behave just like devices list.
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("list")}}) {
        const CliResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QList<QByteArray> lines = r.out.split('\n');
        // A line with the path, the column headings and three rows make five; the final newline
        // adds an empty piece, hence "at least".
        ASSERT_GE(lines.size(), 5) << r.out.toStdString();
        EXPECT_TRUE(lines[0].contains(QFileInfo(storePath).absoluteFilePath().toUtf8()));
        EXPECT_TRUE(lines[1].startsWith("SLOT"));
        // simplified() squeezes the column padding to single spaces. Splitting at spaces then cuts
        // "Rack A" in two, so this row has nine parts where the row of "beta" has eight. The last
        // three are saved login, new and waiting for a reboot.
        const QList<QByteArray> row0 = lines[2].simplified().split(' ');
        EXPECT_EQ(row0, (QList<QByteArray>{"0", "Rack", "A", "192.168.1.20", "0012ab34cd01",
                                           "admin", "yes", "yes", "no"}));
        const QList<QByteArray> row1 = lines[3].simplified().split(' ');
        // A user name without a password is shown, but does not count as a saved login.
        EXPECT_EQ(row1, (QList<QByteArray>{"1", "beta", "192.168.1.21", "0012ab34cd02", "operator",
                                           "no", "no", "yes"}));
        const QList<QByteArray> row2 = lines[4].simplified().split(' ');
        // The dash stands in for a user name that was not stored, so the column is not left blank.
        EXPECT_EQ(row2, (QList<QByteArray>{"2", "Rack", "A", "10.0.0.9", "000000000000", "-", "no",
                                           "no", "no"}));
    }
}

TEST_F(DevicesVerb, JsonListHasTheAgreedKeys) {
    writeThreeDevices();
    const CliResult r = run({QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray array = parseJson(r);
    ASSERT_EQ(array.size(), 3);
    // Compared as a whole set, so an added key fails the test just as a missing one does. The user
    // name is not among the keys.
    const QSet<QString> keys{"slot",  "name",         "address", "identity", "credentialsSaved",
                             "isNew", "rebootPending"};
    for (const QJsonValue& v : array) {
        const QStringList objectKeys = v.toObject().keys();
        EXPECT_EQ(QSet<QString>(objectKeys.begin(), objectKeys.end()), keys);
    }
    const QJsonObject first = array[0].toObject();
    // The default of -1 keeps a missing key from passing as slot 0.
    EXPECT_EQ(first["slot"].toInt(-1), 0);
    EXPECT_EQ(first["name"].toString(), QStringLiteral("Rack A"));
    EXPECT_EQ(first["address"].toString(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(first["identity"].toString(), QStringLiteral("0012ab34cd01"));
    EXPECT_TRUE(first["credentialsSaved"].toBool());
    EXPECT_TRUE(first["isNew"].toBool());
    EXPECT_FALSE(first["rebootPending"].toBool());
    const QJsonObject second = array[1].toObject();
    EXPECT_EQ(second["slot"].toInt(-1), 1);
    EXPECT_FALSE(second["credentialsSaved"].toBool());
    EXPECT_TRUE(second["rebootPending"].toBool());
    EXPECT_EQ(array[2].toObject()["identity"].toString(), QStringLiteral("000000000000"));
}

TEST_F(DevicesVerb, RemoveTakesEveryDeviceOfExactlyThatName) {
    writeThreeDevices();
    const CliResult r = run({QStringLiteral("remove"), QStringLiteral("Rack A")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Slots 0 and 2 have the name, and one call takes both.
    EXPECT_TRUE(r.out.contains("Removed 2 devices")) << r.out.toStdString();

    const QJsonArray left = parseJson(run({QStringLiteral("--json")}));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].toObject()["name"].toString(), QStringLiteral("beta"));
    // "beta" was in slot 1 and moves up to 0: the slots are closed up after a removal, so a slot
    // number read earlier may then mean another device.
    EXPECT_EQ(left[0].toObject()["slot"].toInt(-1), 0);
    // The file shrinks to the one record that is left, 96 bytes, with no gap where the removed
    // ones were.
    EXPECT_EQ(storeBytes().size(), 96);
}

TEST_F(DevicesVerb, RemovingANameNotInTheStoreIsAUsageError) {
    writeThreeDevices();
    const QByteArray before = storeBytes();
    // One name that is absent, one that differs only in case and one that is only the beginning of
    // a stored name: the match must be exact.
    for (const char* name : {"gamma", "rack a", "Rack"}) {
        const CliResult r = run({QStringLiteral("remove"), QString::fromLatin1(name)});
        EXPECT_EQ(r.exitCode, 2) << name;
        EXPECT_TRUE(r.err.contains(name)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_EQ(storeBytes(), before);
}

TEST_F(DevicesVerb, ClearEmptiesTheStore) {
    writeThreeDevices();
    const CliResult r = run({QStringLiteral("clear")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Clearing keeps the file and cuts it to no bytes, and the next call reads that as an empty
    // list, not as a damaged one.
    EXPECT_TRUE(QFileInfo::exists(storePath));
    EXPECT_EQ(storeBytes().size(), 0);
    EXPECT_TRUE(parseJson(run({QStringLiteral("--json")})).isEmpty());
}

TEST_F(DevicesVerb, MissingStoreIsAnEmptyListAndIsNotCreated) {
    const CliResult json = run({QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_TRUE(parseJson(json).isEmpty());
    const CliResult table = run({});
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_TRUE(table.out.contains("No devices."));
    // Clearing a list that is not there succeeds, as there is nothing left to do, while removing a
    // name from it fails like any unknown name.
    EXPECT_EQ(run({QStringLiteral("clear")}).exitCode, 0);
    EXPECT_EQ(run({QStringLiteral("remove"), QStringLiteral("beta")}).exitCode, 2);
    // Checked last, so it covers all the calls above, including the two that would change a store.
    EXPECT_FALSE(QFileInfo::exists(storePath));
}

TEST_F(DevicesVerb, DefaultStoreIsInTheDataFolderAndOneLeftInTheWorkingFolderIsImported) {
    const QString work = dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString old = QDir(work).filePath(QStringLiteral("VtrList.vtrData"));
    // From here on writeThreeDevices() fills the file in the working folder. The calls below pass
    // false, so the tool is not told of this path by --store.
    storePath = old;
    writeThreeDevices();
    const QString store = dir.filePath(QStringLiteral("data/vtrtool/VtrList.vtrData"));
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole test process. It is changed only around the four
    // calls and set back before any check, since a failed ASSERT in between would return early and
    // leave later tests in the wrong folder.
    ASSERT_TRUE(QDir::setCurrent(work));
    const CliResult before = run({}, false);
    const CliResult imported = run({QStringLiteral("import"), old}, false);
    const CliResult again = run({QStringLiteral("import"), old}, false);
    const CliResult after = run({}, false);
    QDir::setCurrent(previous);

    EXPECT_EQ(before.exitCode, 0) << before.err.toStdString();
    // The file in the working folder is not taken over silently: the list stays empty and stderr
    // gives the command that would import it.
    EXPECT_TRUE(before.out.startsWith("Device list: " + store.toUtf8() + "\nNo devices."))
        << before.out.toStdString();
    EXPECT_TRUE(before.err.contains("The device list now lives in " + store.toUtf8()))
        << before.err.toStdString();
    EXPECT_TRUE(before.err.contains("vtrctl devices import \"" + old.toUtf8() + "\""))
        << before.err.toStdString();

    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_EQ(imported.out,
              "Imported 3 devices from " + old.toUtf8() + " into " + store.toUtf8() + ".\n");
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    // The second import finds all three devices in the list already, even the two that share the
    // name "Rack A", and so adds no duplicates.
    EXPECT_TRUE(again.out.startsWith("Imported 0 devices")) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains("; 3 the device list held already.")) << again.out.toStdString();

    EXPECT_EQ(after.exitCode, 0);
    // Once the devices are imported, the hint about the old file is no longer given.
    EXPECT_TRUE(after.err.isEmpty()) << after.err.toStdString();
    const QList<QByteArray> lines = after.out.split('\n');
    ASSERT_GE(lines.size(), 5) << after.out.toStdString();
    // The saved login came along.
    EXPECT_EQ(lines[2].simplified(), "0 Rack A 192.168.1.20 0012ab34cd01 admin yes yes no");
    // The imported list holds a password, so only its owner may read or write it. Qt reports the
    // owner's rights under the User flags too when the file belongs to the current user, hence
    // four flags for mode 0600.
    EXPECT_EQ(QFile::permissions(store), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_FALSE(QFileInfo::exists(QDir(work).filePath(QStringLiteral("devices.vtrData"))));
}

TEST_F(DevicesVerb, ImportRefusesTheStoreItselfAndWhatIsNoDeviceList) {
    writeThreeDevices();
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(400, 'x'));
    }
    const QByteArray before = storeBytes();
    const CliResult itself = run({QStringLiteral("import"), storePath});
    // Importing the store into itself and giving no path are usage errors, while a path that leads
    // to no file is a file error.
    EXPECT_EQ(itself.exitCode, 2);
    EXPECT_TRUE(itself.err.contains("is the device list itself")) << itself.err.toStdString();
    const CliResult missing = run({QStringLiteral("import"), dir.filePath(QStringLiteral("no"))});
    EXPECT_EQ(missing.exitCode, 4);
    const CliResult none = run({QStringLiteral("import")});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(storeBytes(), before);
}

TEST_F(DevicesVerb, StoreOthersMayWriteIsListedWithoutLoginsAndNeverChanged) {
    writeThreeDevices();
    // Read and write for owner, group and others, which is the mode 0666 quoted in the message
    // below.
    ASSERT_TRUE(QFile::setPermissions(
        storePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                       QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup));
    const QByteArray before = storeBytes();
    const CliResult list = run({});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(
        list.err.contains("can be written by others (mode 0666): its saved passwords are "
                          "not used and it is not changed"))
        << list.err.toStdString();
    const QList<QByteArray> lines = list.out.split('\n');
    ASSERT_GE(lines.size(), 3);
    // The saved login column says "no" here, where the same record gives "yes" in a store of its
    // own. The user name is still listed; only the password is left out of use.
    EXPECT_EQ(lines[2].simplified(), "0 Rack A 192.168.1.20 0012ab34cd01 admin no yes no");
    for (const QStringList& args : {QStringList{QStringLiteral("remove"), QStringLiteral("beta")},
                                    QStringList{QStringLiteral("clear")}}) {
        const CliResult r = run(args);
        // Listing such a store still works, but a call that would change it is refused as a file
        // error.
        EXPECT_EQ(r.exitCode, 4) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("can be written by others")) << r.err.toStdString();
    }
    EXPECT_EQ(storeBytes(), before);
}

TEST_F(DevicesVerb, UnreadableStoreIsAFileError) {
    // A folder cannot be opened as a file by any user, so this fails even where the tests run as
    // root and permission bits would not stop them.
    ASSERT_TRUE(QDir().mkpath(storePath));  // a folder where the file should be
    for (const QStringList& args :
         {QStringList{}, QStringList{QStringLiteral("remove"), QStringLiteral("x")},
          QStringList{QStringLiteral("clear")}}) {
        const CliResult r = run(args);
        EXPECT_EQ(r.exitCode, 4) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("vtrctl: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(storePath.toUtf8())) << r.err.toStdString();
    }
    // The failed remove and clear must not have replaced the folder with a file.
    EXPECT_TRUE(QFileInfo(storePath).isDir());
}

TEST_F(DevicesVerb, ControlCharactersInNamesDoNotReachTheTerminal) {
    // Stays open while the tool runs, so AppendDevice() must have put the record into the file by
    // the time it returns.
    DeviceStore store(CipherKey::fromText(QString::fromLatin1(kKeyText)));
    ASSERT_TRUE(store.OpenDeviceStore(storePath));
    store.AppendDevice(device("evil\x1b[2Jname", "0012ab34cd03", "10.0.0.1"));
    const CliResult table = run({});
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_FALSE(table.out.contains('\x1b'));
    // The escape character alone becomes a question mark. The rest of the sequence is printable
    // and stays, but does nothing in a terminal without it.
    EXPECT_TRUE(table.out.contains("evil?[2Jname"));
    const QJsonArray array = parseJson(run({QStringLiteral("--json")}));
    ASSERT_EQ(array.size(), 1);
    // JSON can carry the character in escaped form, so a script gets the name exactly as stored.
    EXPECT_EQ(array[0].toObject()["name"].toString(), QStringLiteral("evil\x1b[2Jname"));
}

TEST_F(DevicesVerb, BadUsageExitsWithTwoAndHelpDescribesRemove) {
    // An unknown verb, a missing name, and a surplus word after verbs that take none.
    for (const QStringList& args :
         {QStringList{QStringLiteral("bogus")}, QStringList{QStringLiteral("remove")},
          QStringList{QStringLiteral("list"), QStringLiteral("extra")},
          QStringList{QStringLiteral("clear"), QStringLiteral("extra")}}) {
        const CliResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("vtrctl: ")) << r.err.toStdString();
    }
    // Run without --store, so that help is shown to need no device list.
    const CliResult help = run({QStringLiteral("--help")}, false);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("remove NAME"));
    EXPECT_TRUE(help.out.contains("exit code 2"));
}
