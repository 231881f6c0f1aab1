// vtrctl download, upload and reboot against simulated devices on loopback: the file written,
// partial downloads, --changed sending only what differs, reboot marks in the store, refusals.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <QRegularExpression>
#include "CliDeviceFixture.h"
#include "config/ConfigFile.h"
#include "sim/DeviceSpec.h"

namespace {

// Wraps the three verbs' common arguments. download() and upload() go to address(2) unless told
// otherwise, so a test has to add device 2 first.
class TransferVerbs : public CliDeviceTest {
  protected:
    QString file(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // The extra options come last, after the output path. Tests vary only these and the password,
    // which run() receives separately rather than among the arguments.
    CliResult download(const QString& path, const QStringList& extra = {},
                       const QString& password = kAdminPassword) {
        return run(QStringLiteral("download"),
                   QStringList{address(2), "-u", kAdminName, "-o", path} + extra, password);
    }

    CliResult upload(const QString& path, const QStringList& mode,
                     const QString& host = address(2)) {
        return run(QStringLiteral("upload"), QStringList{host, path, "-u", kAdminName} + mode);
    }

    // Keeps the log entries that begin with S, such as "S2" for a request that sets section 2.
    // Comparing the whole list shows the order sent and also that nothing else was sent.
    static QStringList setRequests(const SimulatedDevice& device) {
        return RequestsOf(device).filter(QRegularExpression(QStringLiteral("^S")));
    }
};

TEST_F(TransferVerbs, DownloadWritesTheWholeConfigurationAsALayout160File) {
    SimulatedDevice& device =
        addDevice(2, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Rack 2")); });
    const QString path = file("rack2.vtrcfg");
    const CliResult r = download(path);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("saved to")) << r.out.toStdString();

    const ConfigFileContent content = ReadConfigFile(path);
    EXPECT_EQ(content.fileLength, 3856);
    // The length of 5 is given explicitly so that the comparison includes the null byte that ends
    // the version text.
    EXPECT_EQ(content.plaintext.left(5), QByteArray("1.60\0", 5));
    // Seven bytes are the six characters of the name plus its closing null.
    EXPECT_EQ(content.plaintext.mid(25, 7), QByteArray("Rack 2\0", 7));  // device name
    // The cast avoids a negative value where char is signed. The 2 read here also explains the
    // three user requests in the sum below, userCount + 1.
    EXPECT_EQ(static_cast<quint8>(content.plaintext.at(17)), 2);         // userCount
    const ConfigImage saved = LoadConfigFile(path).image;
    // Compares section by section with what the device holds, so a failure names the section that
    // was lost or altered.
    for (int section = kFirstSection; section <= kLastSection; ++section)
        EXPECT_TRUE(saved.sectionEquals(device.image(), section)) << section;
    // Header, device, 8 outlets, userCount + 1 users, 8 groups, 7 single sections, 16 + 16.
    EXPECT_EQ(device.log().count('G'), 1 + 1 + 8 + 3 + 8 + 7 + 16 + 16);

    // With the log emptied, the check below shows that an existing file is refused before the
    // device is asked for anything.
    device.clearLog();
    const CliResult again = download(path);
    EXPECT_EQ(again.exitCode, 4);
    EXPECT_TRUE(again.err.contains("--force")) << again.err.toStdString();
    EXPECT_TRUE(device.log().isEmpty());
    EXPECT_EQ(download(path, {"--force"}).exitCode, 0);
}

TEST_F(TransferVerbs, UnansweredRequestsFailTheDownloadUnlessPartialIsAllowed) {
    // Only the request for the IP Address section stays unanswered; the other 59 of the 60 are
    // served as usual.
    addDevice(2, [](SimDeviceConfig& c) {
        c.faults.reply = SimFaults::Reply::None;
        c.faults.onlyCommand = 'G';
        c.faults.onlySection = kIpAddressSection;
    });
    const QString path = file("partial.vtrcfg");
    const CliResult strict = download(path);
    EXPECT_EQ(strict.exitCode, 3);
    EXPECT_TRUE(strict.err.contains("127.0.0.2: no answer to 1 of 60 requests (IP Address)"))
        << strict.err.toStdString();
    // The strict run must leave no file behind, which also lets the next run use the same path
    // without --force.
    EXPECT_FALSE(QFileInfo::exists(path));

    // With --allow-partial the same gap is no failure: the exit code is 0, the file is written and
    // the output names the missing section.
    const CliResult partial = download(path, {"--allow-partial"});
    EXPECT_EQ(partial.exitCode, 0) << partial.err.toStdString();
    EXPECT_TRUE(partial.out.contains("(partial: no answer for IP Address)"))
        << partial.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
}

// A device that sends a section one byte short and stops did answer: its reply is of the wrong
// size, said as such (here and in the JSON), not "no answer".
TEST_F(TransferVerbs, ReplyOfTheWrongSizeIsSaidAsSuch) {
    addDevice(2, [](SimDeviceConfig& c) {
        c.faults.truncateReplyTo = 47;  // the Device section travels as 48 bytes
        c.faults.onlyCommand = 'G';
        c.faults.onlySection = kDeviceSection;
    });
    const QString path = file("cut.vtrcfg");
    // The short reply still fails a strict download with exit code 3, as silence does; only the
    // wording differs.
    const CliResult strict = download(path);
    EXPECT_EQ(strict.exitCode, 3);
    EXPECT_TRUE(
        strict.err.contains("127.0.0.2: no usable reply to 1 of 60 requests (reply of the "
                            "wrong size for Device); nothing was written"))
        << strict.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));

    const CliResult partial = download(path, {"--allow-partial", "--json"});
    EXPECT_EQ(partial.exitCode, 0) << partial.err.toStdString();
    const QJsonObject entry = QJsonDocument::fromJson(partial.out).array().at(0).toObject();
    EXPECT_TRUE(entry.value("partial").toBool());
    // A section with a reply of the wrong size is listed under "unanswered" too, and "wrongSize"
    // repeats it. A reader that knows only the first key still sees the gap.
    EXPECT_EQ(entry.value("unanswered").toArray(), QJsonArray{"Device"});
    EXPECT_EQ(entry.value("wrongSize").toArray(), QJsonArray{"Device"});
    // The run before has written the file, so this one needs --force to get as far as the text
    // output.
    const CliResult line = download(path, {"--allow-partial", "--force"});
    EXPECT_TRUE(line.out.contains("(partial: reply of the wrong size for Device)"))
        << line.out.toStdString();
}

// Without the Header the image holds nothing of the device; no option makes that a file.
TEST_F(TransferVerbs, DownloadWithoutTheHeaderWritesNothingWhateverTheOptions) {
    addDevice(2, [](SimDeviceConfig& c) {
        // The device stays silent to the Header request alone; the other sections would be
        // answered if asked for.
        c.faults.reply = SimFaults::Reply::None;
        c.faults.onlyCommand = 'G';
        c.faults.onlySection = kHeaderSection;
    });
    const QString path = file("headless.vtrcfg");
    // The third set adds --force, so neither accepting gaps nor overwriting may let an image
    // without its Header through.
    for (const QStringList& options : {QStringList{}, QStringList{"--allow-partial"},
                                       QStringList{"--allow-partial", "--force"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const CliResult r = download(path, options);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_TRUE(
            r.err.contains("127.0.0.2: no answer to the request for the Header section; "
                           "nothing was written"))
            << r.err.toStdString();
        // Checked after each round, so a file wrongly written by one set of options cannot be
        // taken for the work of another.
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

// Several devices go into one folder, each file named as the window proposes; a dead device
// fails alone, a file already there is kept unless --force.
TEST_F(TransferVerbs, DownloadOfSeveralDevicesFillsTheOutputFolder) {
    // The slash cannot stand in a file name. It becomes an underscore there, while the JSON and
    // the saved configuration keep "Rack/2".
    SimulatedDevice& rack2 =
        addDevice(2, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Rack/2")); });
    SimulatedDevice& rack3 =
        addDevice(3, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Rack 3")); });
    // Has the same name as device 3 on purpose; it is left out of the first run and used for the
    // name clash at the end.
    addDevice(4, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Rack 3")); });
    const QString folder = file("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    // No device is added at address(9). It stands between two live ones, so the entry after it
    // shows that the run went on past the failure.
    const QStringList hosts{address(2), address(9), address(3)};
    const QStringList common{"-u", kAdminName, "--output-dir", folder};

    const CliResult r = run(QStringLiteral("download"), hosts + common + QStringList{"--json"});
    // One failed host is enough for exit code 3, although the other two files are written.
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    const QJsonArray array = parseJson(r).array();
    // The entries are read by index below, so the test stops here if one is missing.
    ASSERT_EQ(array.size(), 3);
    // The name comes from the configuration: the device's name and its configured address.
    const QString two = QDir(folder).filePath(ProposedFileName(rack2.image()));
    const QString three = QDir(folder).filePath(ProposedFileName(rack3.image()));
    EXPECT_TRUE(two.endsWith("/Vtr-Rack_2-" + rack2.image().ipAddress().address() + ".vtrcfg"))
        << two.toStdString();
    // Entries are expected in the order of the hosts on the command line: 0 is Rack/2, 1 the dead
    // address and 2 Rack 3.
    EXPECT_EQ(array.at(0).toObject().value("file").toString(), two) << r.out.toStdString();
    EXPECT_EQ(array.at(0).toObject().value("device").toString(), "Rack/2");
    // The default of true makes a missing "partial" key fail the check instead of passing as
    // false.
    EXPECT_FALSE(array.at(0).toObject().value("partial").toBool(true));
    const QJsonObject model = array.at(0).toObject().value("model").toObject();
    EXPECT_EQ(model.value("inputs").toInt(), rack2.image().header().inputCount());
    EXPECT_EQ(model.value("rating").toDouble(),
              static_cast<double>(rack2.image().header().currentRating()));
    EXPECT_EQ(array.at(1).toObject().value("error").toObject().value("kind").toString(),
              "connection");
    // A failed host has no file name in its entry, so a script cannot pick up a path that was not
    // written.
    EXPECT_TRUE(array.at(1).toObject().value("file").isNull());
    EXPECT_EQ(array.at(2).toObject().value("file").toString(), three);
    EXPECT_EQ(LoadConfigFile(two).image.device().name(), "Rack/2");
    EXPECT_EQ(LoadConfigFile(three).image.device().name(), "Rack 3");
    // Two files for three hosts: the dead one leaves not even an empty file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(r.err.contains("3 hosts: 2 ok, 1 failed")) << r.err.toStdString();

    // The file from the first run is still in the folder, so the folder form must refuse it with 4
    // just as -o does.
    const CliResult again = run(QStringLiteral("download"), QStringList{address(2)} + common);
    EXPECT_EQ(again.exitCode, 4);
    EXPECT_TRUE(again.err.contains("--force")) << again.err.toStdString();
    EXPECT_EQ(run(QStringLiteral("download"), QStringList{address(2), "--force"} + common).exitCode,
              0);

    struct Case {
        QStringList args;
        int code;
    };
    // In turn: two devices for one file, no output given, both kinds of output at once, a folder
    // that does not exist, and a give-up count of zero. Contradictory or missing options exit with
    // 2; the missing folder is a file error, so 4.
    const Case usage[] = {
        {{address(2), address(3), "-u", kAdminName, "-o", file("x.vtrcfg")}, 2},
        {{address(2), "-u", kAdminName}, 2},
        {{address(2), "-u", kAdminName, "-o", file("x.vtrcfg"), "--output-dir", folder}, 2},
        {{address(2), "-u", kAdminName, "--output-dir", file("no-such-folder")}, 4},
        {{address(2), "-u", kAdminName, "-o", file("x.vtrcfg"), "--give-up-after", "0"}, 2},
    };
    for (const Case& c : usage) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(run(QStringLiteral("download"), c.args).exitCode, c.code);
    }
    // Three of the cases name x.vtrcfg; none of them may have created it before being refused.
    EXPECT_FALSE(QFileInfo::exists(file("x.vtrcfg")));

    // Two devices whose files would have the same name: the second is not written over the
    // first, not even with --force.
    QDir(folder).removeRecursively();
    // The folder starts empty again, so a clash can only come from a file written in this same
    // run.
    ASSERT_TRUE(QDir().mkpath(folder));
    const CliResult same =
        run(QStringLiteral("download"),
            QStringList{address(3), address(4), "--force", "--ordered"} + common);
    EXPECT_EQ(same.exitCode, 4);
    // The refusal appears once, for the second device only, and exit code 4 marks it as a file
    // error.
    EXPECT_EQ(same.err.count("was just written for another device"), 1) << same.err.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

// Downloads ended early write nothing: a device that stops answering, with --give-up-after,
// ends after that many requests in a row instead of waiting out every one; --timeout bounds the
// whole run of a slow device.
TEST_F(TransferVerbs, DownloadsEndedEarlyWriteNothing) {
    // One early end per row. fault fills a fresh SimFaults, and says is the text expected on the
    // error output.
    struct Case {
        const char* name;
        std::function<void(SimFaults&)> fault;
        QStringList options;
        int requests;  // -1: not counted
        const char* says;
    };
    const Case cases[] = {
        {"give up",
         [](SimFaults& f) {
             f.reply = SimFaults::Reply::None;
             f.onlyCommand = 'G';
             // Two requests are answered and the next three are not, so --give-up-after 3 ends the
             // run after 2 + 3 = 5 requests.
             f.skipRequests = 2;  // the Header and the Device section come
         },
         {"--give-up-after", "3"},
         5,
         "127.0.0.2: no answer to 3 requests in a row; gave up after 5 of 60 requests"},
        {"time-out",
         [](SimFaults& f) { f.replyDelayMs = 200; },  // 12 s in all
         {"--timeout", "1"},
         -1,
         "127.0.0.2: no result within the --timeout of 1 s"},
    };
    SimulatedDevice& device = addDevice(2);
    const QString path = file("cut.vtrcfg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimFaults faults;
        c.fault(faults);
        // The faults are replaced as a whole, so the silence of the first row does not carry over
        // into the slow device of the second.
        device.setFaults(faults);
        // The log is emptied for each row, since the request count below must cover this run
        // alone.
        device.clearLog();
        const CliResult r = download(path, c.options + QStringList{"--json"});
        EXPECT_EQ(r.exitCode, 3);
        // How many requests fit into the time limit depends on the machine, so that row uses -1
        // and skips the count.
        if (c.requests >= 0) {
            EXPECT_EQ(device.log().count('G'), c.requests);
        }
        // Both endings have the same kind in the JSON; only the message tells giving up from
        // running out of time.
        EXPECT_EQ(onlyEntry(r).value("error").toObject().value("kind").toString(), "timeout");
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST_F(TransferVerbs, DownloadFailuresHaveTheirExitCodes) {
    addDevice(2);
    // A refused login exits with 1, apart from 3 for a device that cannot be reached and 4 for a
    // file that cannot be written.
    const CliResult refused = download(file("a.vtrcfg"), {}, QStringLiteral("wrong-pw"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("user name or password refused")) << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file("a.vtrcfg")));

    // The login is right here, so the missing folder is the only reason to fail; it is not created
    // on the way.
    const CliResult unwritable = download(file("no/such/folder/a.vtrcfg"));
    EXPECT_EQ(unwritable.exitCode, 4);

    // Nothing listens at address(9). The message has to begin with the program name and the host,
    // so that it can be told apart among several.
    const CliResult dead =
        run(QStringLiteral("download"), {address(9), "-u", kAdminName, "-o", file("b.vtrcfg")});
    EXPECT_EQ(dead.exitCode, 3);
    EXPECT_TRUE(dead.err.startsWith("vtrctl: 127.0.0.9: ")) << dead.err.toStdString();
}

TEST_F(TransferVerbs, ChangedSendsOnlyDifferingSectionsAndRebootClearsTheMark) {
    SimulatedDevice& device =
        addDevice(2, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Rack 2")); });
    // The device needs a record in the store, for the reboot mark is kept there and checked
    // further down.
    storeDevice(QStringLiteral("Rack 2"), address(2), device.identity());
    const QString path = file("rack2.vtrcfg");
    ASSERT_EQ(download(path).exitCode, 0);

    // Starts from the device's own configuration, so the two edits below are the only differences
    // --changed can find.
    ConfigImage edited = LoadConfigFile(path).image;
    edited.device().setName(QStringLiteral("Rack 2b"));
    // Adding 1 makes the port differ whatever the device's default is; the cast is needed because
    // the sum is an int.
    edited.telnetServer().setPort(static_cast<quint16>(edited.telnetServer().port() + 1));
    SaveConfigFile(path, edited);

    device.clearLog();
    const CliResult r = upload(path, {"--changed"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // S2 carries the new name and S8 the new Telnet port. S1 goes ahead of them, as in the other
    // uploads here, and no unchanged section follows.
    EXPECT_EQ(setRequests(device), (QStringList{"S1", "S2", "S8"}));
    EXPECT_EQ(device.image().device().name(), "Rack 2b");
    EXPECT_EQ(device.image().telnetServer().port(), edited.telnetServer().port());
    EXPECT_TRUE(r.out.contains("Telnet Server  Ok")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("vtrctl reboot")) << r.out.toStdString();
    // front() on an empty list is undefined, so the size is asserted before the mark is read.
    ASSERT_EQ(storedDevices().size(), 1u);
    EXPECT_TRUE(storedDevices().front().rebootPending());

    device.clearLog();
    // The device now holds the edited values, so the same file has nothing left to send: exit code
    // 0 and no set request, not even S1.
    const CliResult same = upload(path, {"--changed"});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_TRUE(same.out.contains("already holds")) << same.out.toStdString();
    EXPECT_TRUE(setRequests(device).isEmpty());

    device.clearLog();
    // The device is named by its record in the store instead of its address, so this also covers
    // the lookup by name.
    const CliResult reboot =
        run(QStringLiteral("reboot"), {QStringLiteral("Rack 2"), "-u", kAdminName});
    ASSERT_EQ(reboot.exitCode, 0) << reboot.err.toStdString();
    // A reboot is one read of section 1 followed by S15, the request that restarts the device.
    EXPECT_EQ(RequestsOf(device), (QStringList{"G1", "S15"}));
    EXPECT_EQ(device.rebootCount(), 1);
    // The store is read anew here, so this sees what the reboot run saved. The record must lose
    // its mark but keep its address.
    EXPECT_FALSE(storedDevices().front().rebootPending());
    EXPECT_EQ(storedDevices().front().ipText(), address(2));
}

// The Device section needs a restart only for a new baud rate. --changed knows the device's own
// rate, so a new name alone must not mark the device for a reboot; a new rate must.
TEST_F(TransferVerbs, ChangedDeviceNameAloneNeedsNoReboot) {
    SimulatedDevice& device =
        addDevice(2, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Rack 2")); });
    storeDevice(QStringLiteral("Rack 2"), address(2), device.identity());
    const QString path = file("rack2.vtrcfg");
    ASSERT_EQ(download(path).exitCode, 0);

    ConfigImage edited = LoadConfigFile(path).image;
    // The name and the baud rate share the Device section, so the section number alone cannot
    // decide whether a restart is needed.
    edited.device().setName(QStringLiteral("Rack 2 renamed"));
    SaveConfigFile(path, edited);
    device.clearLog();
    const CliResult renamed = upload(path, {"--changed"});
    ASSERT_EQ(renamed.exitCode, 0) << renamed.err.toStdString();
    // The whole Device section travels, unchanged baud rate included, and still no reboot may be
    // asked for.
    EXPECT_EQ(setRequests(device), (QStringList{"S1", "S2"}));
    EXPECT_EQ(device.image().device().name(), "Rack 2 renamed");
    EXPECT_FALSE(renamed.out.contains("vtrctl reboot")) << renamed.out.toStdString();
    ASSERT_EQ(storedDevices().size(), 1u);
    EXPECT_FALSE(storedDevices().front().rebootPending());

    // Picks whichever of the two rates the device does not have, so the value changes for any
    // default. The device already holds the new name, which leaves the rate as the only
    // difference.
    edited.device().setBaudRate(edited.device().baudRate() == 9600 ? 19200 : 9600);
    SaveConfigFile(path, edited);
    device.clearLog();
    const CliResult newRate = upload(path, {"--changed"});
    ASSERT_EQ(newRate.exitCode, 0) << newRate.err.toStdString();
    // The requests are the same as for the new name; only the reboot hint and the mark tell the
    // two uploads apart.
    EXPECT_EQ(setRequests(device), (QStringList{"S1", "S2"}));
    EXPECT_TRUE(newRate.out.contains("vtrctl reboot")) << newRate.out.toStdString();
    EXPECT_TRUE(storedDevices().front().rebootPending());
}

TEST_F(TransferVerbs, ListedSectionsTravelAndASilentSectionFailsTheUpload) {
    SimulatedDevice& device = addDevice(2, [](SimDeviceConfig& c) {
        c.faults.reply = SimFaults::Reply::None;
        // Limited to S requests for the Web Server section, so the steps before it succeed and the
        // upload fails partway.
        c.faults.onlyCommand = 'S';
        c.faults.onlySection = kWebServerSection;
    });
    const QString path = file("model.vtrcfg");
    // The file equals what the device holds. Listed sections are sent all the same, because
    // --sections does not ask whether they differ.
    ConfigImage image = device.image();
    SaveConfigFile(path, image);

    // The sections are listed as web, device but go out as S2, S7, so the order on the command
    // line does not decide the order of sending.
    const CliResult r = upload(path, {"--sections", "web,device"});
    // One silent section makes the whole upload exit with 3, although Device was taken and is
    // reported as Ok.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(setRequests(device), (QStringList{"S1", "S2", "S7"}));
    EXPECT_TRUE(r.out.contains("Device         Ok")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Web Server     Failed")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("127.0.0.2: no answer for Web Server")) << r.err.toStdString();
}

TEST_F(TransferVerbs, UploadRefusalsAndBadInput) {
    SimulatedDevice& device = addDevice(2);
    const QString other = file("other-model.vtrcfg");
    // A configuration for another model: the file itself can be read, so the refusal comes from
    // comparing it with the device.
    ConfigImage otherModel = ModelDeviceConfig(QStringLiteral("Vtr-2U20")).image;
    SaveConfigFile(other, otherModel);
    const CliResult mismatch = upload(other, {"--all"});
    EXPECT_EQ(mismatch.exitCode, 1);
    EXPECT_TRUE(mismatch.err.contains("type mismatch")) << mismatch.err.toStdString();
    // S1 is the only set request. The mismatch shows there, before any section that would change
    // the device is sent.
    EXPECT_EQ(setRequests(device), QStringList{"S1"});

    const QString garbage = file("garbage.vtrcfg");
    {
        // The inner block closes the file, so its content is on disk before upload reads it.
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a configuration");
    }
    const QString mine = file("mine.vtrcfg");
    // A readable file that fits the device, so the cases that use it can only fail for their
    // options.
    ConfigImage image = device.image();
    SaveConfigFile(mine, image);
    struct Case {
        QString path;
        QStringList mode;
        int code;
    };
    // Files that are broken or missing exit with 4. No mode, two modes at once, the Header in the
    // list or an unknown section name exit with 2.
    const Case cases[] = {
        {garbage, {"--all"}, 4},
        {file("missing.vtrcfg"), {"--all"}, 4},
        {mine, {}, 2},
        {mine, {"--all", "--changed"}, 2},
        {mine, {"--sections", "device,header"}, 2},
        {mine, {"--sections", "nosuch"}, 2},
    };
    // Removes the S1 of the mismatch above, so an empty log at the end covers only the refusals
    // that follow.
    device.clearLog();
    // A range names several devices; an upload goes to one.
    EXPECT_EQ(upload(mine, {"--all"}, QStringLiteral("127.0.0.[2-3]")).exitCode, 2);
    for (const Case& c : cases) {
        const CliResult r = upload(c.path, c.mode);
        EXPECT_EQ(r.exitCode, c.code) << c.mode.join(' ').toStdString() << r.err.toStdString();
    }
    // Each of these was refused before a single request went to the device.
    EXPECT_TRUE(device.log().isEmpty());
}

// A device that drops the connection is named as such, as the status verbs do, never as one
// that stayed silent.
TEST_F(TransferVerbs, UploadAndRebootSayHowTheConnectionEnded) {
    SimulatedDevice& device = addDevice(2);
    const QString path = file("rack.vtrcfg");
    ConfigImage image = device.image();
    SaveConfigFile(path, image);
    // A row sets the fault, the host to address and the text to expect. An onlyCommand of 0 with
    // an onlySection of -1 puts no limit on the fault, so it strikes at the first request.
    struct Case {
        const char* name;
        const char* verb;
        SimFaults::Reply reply;
        char onlyCommand;
        int onlySection;
        const char* host;
        const char* says;
    };
    const Case cases[] = {
        {"upload, closed", "upload", SimFaults::Reply::Close, 0, -1, "127.0.0.2",
         "127.0.0.2: closed the connection before answering the Header section; nothing was "
         "sent"},
        {"upload, reset", "upload", SimFaults::Reply::Reset, 0, -1, "127.0.0.2",
         "127.0.0.2: closed the connection before answering the Header section"},
        {"upload closed by a section", "upload", SimFaults::Reply::Close, 'S', kDeviceSection,
         "127.0.0.2", "127.0.0.2: closed the connection; not uploaded: Device"},
        {"upload, refused", "upload", SimFaults::Reply::Normal, 0, -1, "127.0.0.9",
         "127.0.0.9: connection refused"},
        {"reboot, closed", "reboot", SimFaults::Reply::Close, 0, -1, "127.0.0.2",
         "127.0.0.2: closed the connection"},
        {"reboot, reset", "reboot", SimFaults::Reply::Reset, 0, -1, "127.0.0.2",
         "127.0.0.2: closed the connection"},
        {"reboot closed by the reboot request", "reboot", SimFaults::Reply::Close, 'S',
         kRebootSection, "127.0.0.2",
         "127.0.0.2: closed the connection before confirming the reboot"},
        {"reboot, refused", "reboot", SimFaults::Reply::Normal, 0, -1, "127.0.0.9",
         "127.0.0.9: connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so no limit from the row before stays in force.
        SimFaults faults;
        faults.reply = c.reply;
        faults.onlyCommand = c.onlyCommand;
        faults.onlySection = c.onlySection;
        device.setFaults(faults);
        QStringList args{QString::fromLatin1(c.host)};
        // The verb is wrapped in a QByteArray because == on two char pointers would compare
        // addresses. Only upload takes a file and a mode; reboot gets the host alone.
        if (QByteArray(c.verb) == "upload")
            args << path << "--all";
        const CliResult r = run(QString::fromLatin1(c.verb), args + QStringList{"-u", kAdminName});
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        // "no answer within" is the wording for a silent device and would mislead here, where the
        // connection was closed or refused.
        EXPECT_FALSE(r.err.contains("no answer within")) << r.err.toStdString();
    }
    // Holds even for the row that closes at the reboot request: a request dropped without an
    // answer did not restart the device.
    EXPECT_EQ(device.rebootCount(), 0);
}

TEST_F(TransferVerbs, RebootOfSeveralDevicesClearsEachMark) {
    SimulatedDevice& two = addDevice(2);
    SimulatedDevice& three = addDevice(3);
    // Both records begin with the mark set, so finding it gone at the end is the work of the
    // reboot.
    storeDevice(QStringLiteral("Two"), address(2), two.identity(), kAdminName, kAdminPassword,
                /*rebootPending=*/true);
    storeDevice(QStringLiteral("Three"), address(3), three.identity(), kAdminName, kAdminPassword,
                /*rebootPending=*/true);
    // Two names from the store and one bare address without a device: the failure must not keep
    // the other two from being rebooted or cleared.
    const CliResult r = run(QStringLiteral("reboot"), {"Two", "Three", address(9), "--json-lines",
                                                       "--ordered", "-u", kAdminName});
    EXPECT_EQ(r.exitCode, 3);
    const QList<QJsonObject> lines = jsonLines(r);
    // at() needs an existing index, so the test stops here if a line is missing.
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    // The host field repeats what was typed, the stored name rather than the address behind it.
    EXPECT_EQ(lines.at(0).value("host").toString(), "Two");
    EXPECT_TRUE(lines.at(0).value("rebootMarkCleared").toBool());
    EXPECT_EQ(lines.at(1).value("host").toString(), "Three");
    // The dead host carries its own exit code in its line, and the run as a whole ends with the
    // same 3.
    EXPECT_EQ(lines.at(2).value("exit").toInt(), 3);
    EXPECT_EQ(two.rebootCount(), 1);
    EXPECT_EQ(three.rebootCount(), 1);
    for (const DeviceRecord& record : storedDevices())
        EXPECT_FALSE(record.rebootPending()) << record.name().toStdString();
}

TEST_F(TransferVerbs, RebootRefusedLeavesTheMark) {
    SimulatedDevice& device = addDevice(2);
    // The record holds a password that the device does not accept.
    storeDevice(QStringLiteral("Rack"), address(2), device.identity(), kAdminName,
                QStringLiteral("stale-pw"), /*rebootPending=*/true);
    // Neither -u nor a user name is passed, so the login has to come from the stored record, whose
    // password is out of date.
    const CliResult r = run(QStringLiteral("reboot"), {address(2)}, QString());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("127.0.0.2: user name or password refused")) << r.err.toStdString();
    EXPECT_EQ(device.rebootCount(), 0);
    // The device did not restart, so it still needs its reboot and the mark has to survive the
    // failed attempt.
    EXPECT_TRUE(storedDevices().front().rebootPending());
}

}  // namespace
