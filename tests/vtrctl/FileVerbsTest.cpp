/*
 * Runs vtrctl as a child process on configuration files in a temporary folder and checks its exit
 * code, its two output streams and the bytes left on disk. Before a test starts, the fixture
 * writes a settings file with the cipher key, so the program can read files encrypted here with
 * Key(), and files it writes can be decrypted here and compared at fixed offsets. Exit code 0
 * means success, 1 that diff found differences, 2 a mistake in the command line and 4 a file that
 * cannot be read or must not be replaced.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "config/FileFixtures.h"
#include "support/CliRunner.h"

using namespace FileFixtures;

namespace {

// A 3856-byte layout 1.60 file as a save writes it, with one user and a mail password.
QByteArray SavedFile(const char* deviceName, const char* userPassword) {
    // The fields are put in while the buffer is still plain; encryption must come last, because
    // text written after it would decrypt to something else.
    QByteArray p = Plaintext(3856, "1.60");
    PutText(p, 25, deviceName);
    p[17] = 1;
    PutText(p, 401, "admin");
    PutText(p, 425, userPassword);
    PutText(p, 2815, "mailpw");
    EncryptBuffer(reinterpret_cast<quint8*>(p.data()), 3842, Key());
    return p;
}

class FileVerbsTest : public ::testing::Test {
  protected:
    // googletest builds a new fixture for each test, so no test sees another's files. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings_ = file("vtrtool.ini");
        // cipherKeyText gives the program the key the tests use through Key(), and
        // templateAdminPassword is the text the first test looks for at offset 425 of a new file.
        ASSERT_TRUE(WriteFile(settings_, "[vtrtool]\ncipherKeyText = " + kKeyText.toLatin1() +
                                             "\ntemplateAdminPassword = T3mpl\n"));
    }

    QString file(const QString& name) const { return dir_.filePath(name); }

    CliResult run(QStringList args) const {
        const QProcessEnvironment env = IsolatedEnvironment(dir_.path());
        // The value is prepended before its option, so they end up in the right order ahead of the
        // verb: {"show", f} becomes {"--settings", ini, "show", f}. The list is a copy, so callers
        // still print their own arguments on failure.
        args.prepend(settings_);
        args.prepend(QStringLiteral("--settings"));
        CliResult r = RunTool(QStringLiteral("vtrctl"), args, env);
        // EXPECT is needed here because an ASSERT returns without a value, which a function
        // returning CliResult cannot do. The caller goes on with the result.
        EXPECT_FALSE(r.crashed) << args.join(' ').toStdString();
        EXPECT_FALSE(r.timedOut) << args.join(' ').toStdString();
        return r;
    }

    // Standard output has to be one JSON document and nothing else, so a stray line around it
    // fails too. After a parse error the object is empty and later lookups give empty values
    // instead of stopping the test.
    static QJsonObject json(const CliResult& r) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        return doc.object();
    }

    // Decrypts a copy in memory, so the file itself stays as vtrctl left it. Reading raw offsets
    // instead of using show also catches a layout mistake that writing and reading would share.
    static QByteArray decrypted(const QString& path) {
        QByteArray bytes = ReadFile(path);
        DecryptBuffer(reinterpret_cast<quint8*>(bytes.data()), static_cast<qint32>(bytes.size()),
                      Key());
        return bytes;
    }

    // Removes the folder and its content when the fixture is destroyed.
    QTemporaryDir dir_;
    QString settings_;
};

}  // namespace

TEST_F(FileVerbsTest, NewWritesA160FileOfTheModelUnderTheInstallationsKey) {
    const QString out = file("new.vtrcfg");
    const CliResult r = run({"new", "Vtr-2E20-M", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // The size is asserted before anything else, since the checks below index fixed offsets that a
    // shorter file would not have.
    ASSERT_EQ(ReadFile(out).size(), 3856);
    const QByteArray p = decrypted(out);
    // The explicit length takes in the terminating zero: four characters and a zero make 5, so a
    // longer text that merely begins with 1.60 would fail.
    EXPECT_EQ(p.left(5), QByteArray("1.60\0", 5));
    EXPECT_EQ(p.mid(25, 11), QByteArray("Vtr-2E20-M\0", 11));
    EXPECT_EQ(p[15], 2);                                 // inputCount
    EXPECT_EQ(p[16], 1);                                 // modemFitted
    EXPECT_EQ(p.mid(425, 6), QByteArray("T3mpl\0", 6));  // the installation's template
    EXPECT_EQ(p.mid(3842), QByteArray(14, '\0'));

    // An existing file is replaced only on request.
    const CliResult again = run({"new", "Vtr-E10", "-o", out});
    EXPECT_EQ(again.exitCode, 4);
    EXPECT_TRUE(again.err.startsWith("vtrctl: ")) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("--force"));
    // The old model name is still there, so the refusal came before anything was written.
    EXPECT_EQ(decrypted(out).mid(25, 11), QByteArray("Vtr-2E20-M\0", 11));
    EXPECT_EQ(run({"new", "Vtr-E10", "-o", out, "--force"}).exitCode, 0);
    // Seven characters and the zero make 8, which shows that nothing of the longer name Vtr-2E20-M
    // is left behind the new one.
    EXPECT_EQ(decrypted(out).mid(25, 8), QByteArray("Vtr-E10\0", 8));
}

TEST_F(FileVerbsTest, NewRefusesWhatIsNotAModelOrHasNoOutput) {
    const QString out = file("bad.vtrcfg");
    // In turn: a model in the wrong case, an unknown model, no -o, and no model. The first shows
    // that model names are matched with regard to case.
    for (const QStringList& args :
         {QStringList{"new", "vtr-2e20-m", "-o", out}, QStringList{"new", "Vtr-9X", "-o", out},
          QStringList{"new", "Vtr-E10"}, QStringList{"new", "-o", out}}) {
        const CliResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("vtrctl: ")) << r.err.toStdString();
    }
    EXPECT_TRUE(run({"new", "Vtr-9X", "-o", out}).err.contains("Vtr-2E20-M"));  // lists models
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(FileVerbsTest, ShowPrintsEveryFieldAndMasksPasswordsUnlessAsked) {
    const QString path = file("a.vtrcfg");
    ASSERT_TRUE(WriteFile(path, SavedFile("Rack 7", "pw1")));

    const CliResult r = run({"show", path, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = json(r);
    EXPECT_EQ(o["layout"].toString(), "1.60");
    EXPECT_EQ(o["device"].toObject()["name"].toString(), "Rack 7");
    EXPECT_EQ(o["users"].toArray()[0].toObject()["name"].toString(), "admin");
    // The mask has eight asterisks for pw1 and for the six characters of mailpw alike, so it does
    // not give away the length.
    EXPECT_EQ(o["users"].toArray()[0].toObject()["password"].toString(), "********");
    EXPECT_EQ(o["email"].toObject()["password"].toString(), "********");
    EXPECT_EQ(o["snmpAgent"].toObject()["managers"].toArray().size(), 4);
    // The search covers the whole output, so a password printed under some other field would be
    // found as well.
    EXPECT_FALSE(r.out.contains("pw1"));
    EXPECT_FALSE(r.out.contains("mailpw"));

    const QJsonObject shown = json(run({"show", path, "--json", "--show-secrets"}));
    EXPECT_EQ(shown["users"].toArray()[0].toObject()["password"].toString(), "pw1");
    EXPECT_EQ(shown["email"].toObject()["password"].toString(), "mailpw");

    const CliResult text = run({"show", path});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.startsWith("Layout: 1.60\nVersion: \"1.60\"\n")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("\nDevice\n  name: \"Rack 7\"\n"));
    // The mask stands without quotes while a shown password has them, which keeps a mask apart
    // from a password made of asterisks.
    EXPECT_TRUE(text.out.contains("  password: ********\n"));
    EXPECT_FALSE(text.out.contains("pw1"));
    EXPECT_TRUE(run({"show", path, "--show-secrets"}).out.contains("  password: \"pw1\"\n"));
}

TEST_F(FileVerbsTest, ShowConvertsOldLayoutsInMemoryAndNamesTheLayout) {
    const QString old = file("old130.vtrcfg");
    ASSERT_TRUE(WriteFile(old, CutFile(Plaintext130())));
    const QByteArray before = ReadFile(old);

    const QJsonObject o = json(run({"show", old, "--json"}));
    EXPECT_EQ(o["layout"].toString(), "1.30");
    EXPECT_EQ(o["fileVersion"].toString(), "1.30");
    EXPECT_EQ(o["time"].toObject()["server"].toString(), "10.1.1.1");
    // The same 10 that convert writes at offset 2945, so show and convert agree on the converted
    // value.
    EXPECT_EQ(o["email"].toObject()["retryPause"].toInt(), 10);

    const CliResult early = run({"show", file("early.vtrcfg")});
    EXPECT_EQ(early.exitCode, 4);  // not written yet: missing
    ASSERT_TRUE(WriteFile(file("early.vtrcfg"), CutFile(PlaintextEarly())));
    const CliResult text = run({"show", file("early.vtrcfg")});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(
        text.out.startsWith("Layout: early (version text \"1.00\" in the file), "
                            "converted to 1.60 in memory; the file is unchanged\n"))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("  name: \"Early Bar\"\n"));
    EXPECT_EQ(ReadFile(old), before);
}

TEST_F(FileVerbsTest, BadFilesEndWithAFileErrorAndNeverACrash) {
    ASSERT_TRUE(WriteFile(file("empty.vtrcfg"), QByteArray()));
    // Too short for the early layout its printable version text stands for.
    ASSERT_TRUE(WriteFile(file("short.vtrcfg"), CutFile(Plaintext(200, "1.00"))));
    ASSERT_TRUE(WriteFile(file("huge.vtrcfg"), QByteArray(70000, '\x01')));
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.vtrcfg"));
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"missing.vtrcfg", "File not found"},
        {"empty.vtrcfg", "is empty"},
        {"short.vtrcfg", "short.vtrcfg: Read beyond end of file"},
        {"huge.vtrcfg", "70000 bytes"},
        {"folder.vtrcfg", "is a folder"},
    };
    // Five files and four command lines make twenty runs. For one file the message is the same
    // whatever the verb. diff gets the bad file on both sides and must still exit with 4, not with
    // the 1 that stands for a difference.
    for (const auto& c : cases) {
        for (const QStringList& args :
             {QStringList{"show", file(c.name)}, QStringList{"show", "--json", file(c.name)},
              QStringList{"convert", file(c.name), "-o", file("out.vtrcfg")},
              QStringList{"diff", file(c.name), file(c.name)}}) {
            const CliResult r = run(args);
            EXPECT_EQ(r.exitCode, 4) << args.join(' ').toStdString();
            EXPECT_TRUE(r.err.startsWith("vtrctl: ")) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
            // Holds with --json too: a failure goes to standard error alone, so a script never
            // receives part of a document.
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(file("out.vtrcfg")));
}

TEST_F(FileVerbsTest, ForeignBytesAreRefusedAsNotAConfigurationOfThisInstallation) {
    QByteArray foreign(3600, '\0');
    // 131 is odd, so 256 steps in a row give every byte value once, control bytes included. The
    // sequence starts 7, 138, 13, 144.
    for (int i = 0; i < foreign.size(); ++i)
        foreign[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    ASSERT_TRUE(WriteFile(file("foreign.bin"), foreign));
    for (const QStringList& args :
         {QStringList{"show", file("foreign.bin"), "--json"},
          QStringList{"convert", file("foreign.bin"), "-o", file("out.vtrcfg")}}) {
        const CliResult r = run(args);
        EXPECT_EQ(r.exitCode, 4) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(
            "is not a configuration file of this installation (another key, or damaged)"))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains('\x1b'));  // no raw control bytes reach the terminal
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(file("out.vtrcfg")));
}

TEST_F(FileVerbsTest, ConvertWritesA160FileAndLeavesTheOldOneAlone) {
    const QString old = file("old130.vtrcfg");
    ASSERT_TRUE(WriteFile(old, CutFile(Plaintext130())));
    const QByteArray before = ReadFile(old);
    const QString out = file("new.vtrcfg");

    const CliResult r = run({"convert", old, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("layout 1.30"));
    EXPECT_EQ(ReadFile(old), before);
    ASSERT_EQ(ReadFile(out).size(), 3856);
    const QByteArray p = decrypted(out);
    EXPECT_EQ(p.left(5), QByteArray("1.60\0", 5));
    EXPECT_EQ(p.mid(2945, 3), QByteArray("\x0a\x00\x00", 3));  // retryPause 10, enabled 0
    // The three bytes at 2945 to 2947 come before Time, so it starts at 2945 + 3 = 2948.
    EXPECT_EQ(p.mid(2948, 9), QByteArray("10.1.1.1\0", 9));    // Time moved up by 3
    EXPECT_EQ(p.mid(2994, 8), QByteArray("Nightly\0", 8));

    // The output exists now: replaced only with --force; in place too.
    EXPECT_EQ(run({"convert", old, "-o", out}).exitCode, 4);
    // With input and output the same path, the rule for existing files still applies and protects
    // the old file.
    EXPECT_EQ(run({"convert", old, "-o", old}).exitCode, 4);
    EXPECT_EQ(ReadFile(old), before);
    // In place, the input must have been read before the output replaces it; the full size and the
    // 1.60 layout afterwards show that it was.
    EXPECT_EQ(run({"convert", old, "-o", old, "--force"}).exitCode, 0);
    EXPECT_EQ(ReadFile(old).size(), 3856);
    EXPECT_EQ(json(run({"show", old, "--json"}))["layout"].toString(), "1.60");

    EXPECT_EQ(run({"convert", old}).exitCode, 2);  // no -o
}

TEST_F(FileVerbsTest, DiffExitsZeroWhenEqualAndOneWithTheFieldsThatDiffer) {
    const QString a = file("a.vtrcfg");
    const QString b = file("b.vtrcfg");
    ASSERT_TRUE(WriteFile(a, SavedFile("Rack 7", "pw1")));
    ASSERT_TRUE(WriteFile(b, SavedFile("Rack 8", "pw2")));

    const CliResult same = run({"diff", a, a});
    EXPECT_EQ(same.exitCode, 0) << same.err.toStdString();
    EXPECT_TRUE(same.out.isEmpty());

    const CliResult differ = run({"diff", a, b});
    EXPECT_EQ(differ.exitCode, 1);
    // The whole output is compared, so the order and the absence of further lines count too. The
    // password line appears although both sides look alike: real values are compared, and masking
    // happens only in print.
    EXPECT_EQ(differ.out,
              "device.name: \"Rack 7\" -> \"Rack 8\"\n"
              "users[0].password: ******** -> ********\n");

    const CliResult secrets = run({"diff", a, b, "--show-secrets"});
    EXPECT_TRUE(secrets.out.contains("users[0].password: \"pw1\" -> \"pw2\"\n"));

    const CliResult js = run({"diff", "--json", a, b});
    EXPECT_EQ(js.exitCode, 1);
    const QJsonObject o = json(js);
    // A missing key would also read as false; the check for true on equal files further down shows
    // that the key is really written.
    EXPECT_FALSE(o["equal"].toBool());
    const QJsonArray list = o["differences"].toArray();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toObject()["field"].toString(), "device.name");
    EXPECT_EQ(list[0].toObject()["a"].toString(), "Rack 7");
    EXPECT_EQ(list[0].toObject()["b"].toString(), "Rack 8");
    EXPECT_FALSE(js.out.contains("pw2"));
    EXPECT_TRUE(json(run({"diff", "--json", a, a}))["equal"].toBool());

    EXPECT_EQ(run({"diff", a}).exitCode, 2);
    // A file that cannot be read gives 4, so a script can tell a failed comparison from a
    // difference.
    EXPECT_EQ(run({"diff", a, file("missing.vtrcfg")}).exitCode, 4);
}
