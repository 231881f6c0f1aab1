/*
 * Checks how installation settings are read from ini files and merged. A single file is loaded
 * over the built-in defaults, while the layered load first collects the files that apply and then
 * applies them in order, so a later file wins key by key. Each value and alias remembers the file
 * and line it came from. The tests write real files into a temporary folder and point the
 * environment at it, so the outcome does not depend on the settings of the account that runs them.
 * Refusals are checked by their messages as well as by the exception.
 */
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "core/VtrError.h"
#include "support/ScopedEnvironment.h"

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder that goes
// away with it.
class SettingsFile : public ::testing::Test {
  protected:
    // Replaces a file of the same name, so a test that needs two files at once must pass different
    // names. The folder of the file has to exist already.
    QString write(const QByteArray& content, const QString& name = QStringLiteral("vtrtool.ini")) {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a QString cannot do.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        // The QFile closes as it goes out of scope, so the content is on disk before the caller
        // loads the path.
        return path;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(SettingsFile, DefaultsHaveTheShippedForms) {
    const InstallationSettings s = InstallationSettings::defaults();
    // For the five texts only the length is compared, so replacing one by another of the same
    // length passes here.
    EXPECT_EQ(s.cipherKeyText.size(), 12);
    EXPECT_EQ(s.templateAdminName.size(), 5);
    EXPECT_EQ(s.templateAdminPassword.size(), 5);
    EXPECT_EQ(s.templateReadCommunity.size(), 6);
    EXPECT_EQ(s.templateWriteCommunity.size(), 7);
    EXPECT_EQ(s.devicePort, 13131);
    EXPECT_EQ(s.discoveryAddress, QStringLiteral("255.255.255.255"));
    EXPECT_EQ(s.discoveryPort, 19191);
    EXPECT_GT(s.exchangeTimeoutMs, 0);
}

TEST_F(SettingsFile, ReadsEveryKeyAndKeepsDefaultsForMissingOnes) {
    // The quoted key keeps its outer spaces and needs them: with both it has exactly twelve
    // characters. Elsewhere the spaces around the equals sign are dropped. The unknown key is
    // accepted only because it stands in a foreign section; in [vtrtool] it would be refused.
    const QString path = write(
        "; test installation\n"
        "[other]\nunknownHere = ignored\n"
        "[vtrtool]\n"
        "cipherKeyText = \" spaced key \"\n"
        "templateAdminName=operator\n"
        "templateAdminPassword = pw\n"
        "templateReadCommunity = readers\n"
        "templateWriteCommunity = writers\n"
        "templateTimeServer = 10.0.0.1\n"
        "devicePort = 23456\n"
        "discoveryAddress = 127.255.255.255\n"
        "discoveryPort = 40000\n"
        "# comment\n"
        "exchangeTimeoutMs = 1500\n");
    const InstallationSettings s = InstallationSettings::loadFile(path);
    EXPECT_EQ(s.cipherKeyText, QStringLiteral(" spaced key "));
    EXPECT_EQ(s.templateAdminName, QStringLiteral("operator"));
    EXPECT_EQ(s.templateAdminPassword, QStringLiteral("pw"));
    EXPECT_EQ(s.templateReadCommunity, QStringLiteral("readers"));
    EXPECT_EQ(s.templateWriteCommunity, QStringLiteral("writers"));
    EXPECT_EQ(s.templateTimeServer, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(s.devicePort, 23456);
    EXPECT_EQ(s.discoveryAddress, QStringLiteral("127.255.255.255"));
    EXPECT_EQ(s.discoveryPort, 40000);
    EXPECT_EQ(s.exchangeTimeoutMs, 1500);
    // The list of files read holds the path as it was given.
    EXPECT_EQ(s.files, QStringList{path});

    // A one-key file shows that 1 is a valid port, the lowest accepted, and that a key left out
    // keeps its default.
    const InstallationSettings partial =
        InstallationSettings::loadFile(write("[vtrtool]\ndevicePort=1\n", "partial.ini"));
    EXPECT_EQ(partial.devicePort, 1);
    EXPECT_EQ(partial.cipherKeyText, InstallationSettings::defaults().cipherKeyText);
}

TEST_F(SettingsFile, RefusesValuesOfTheWrongFormNamingFileAndKey) {
    struct Case {
        const char* line;
        const char* key;
    };
    // Most values sit just outside a limit. "thirteen char" has 13 characters where 12 are needed,
    // "twenty-one characters" has 21, and 65536 is one above the highest port. The key with
    // accented letters has twelve characters but fourteen bytes, and is refused as well.
    // 99999999999 does not fit a 32-bit number. The last two paths name a folder instead of a
    // file.
    const Case cases[] = {
        {"cipherKeyText = short", "cipherKeyText"},
        {"cipherKeyText = thirteen char", "cipherKeyText"},
        {"cipherKeyText = \xc3\xa9lev\xc3\xa9n chars", "cipherKeyText"},
        {"templateAdminName = ", "templateAdminName"},
        {"templateAdminPassword = \xe2\x82\xac", "templateAdminPassword"},
        {"templateTimeServer = time.example", "templateTimeServer"},
        {"templateTimeServer = 1.2.3.256", "templateTimeServer"},
        {"devicePort = 0", "devicePort"},
        {"devicePort = 65536", "devicePort"},
        {"devicePort = twelve", "devicePort"},
        {"discoveryAddress = 255.255.255", "discoveryAddress"},
        {"discoveryPort = -1", "discoveryPort"},
        {"exchangeTimeoutMs = 0", "exchangeTimeoutMs"},
        {"exchangeTimeoutMs = 99999999999", "exchangeTimeoutMs"},
        {"devicePrt = 5", "devicePrt"},
        {"defaultUserName = twenty-one characters", "defaultUserName"},
        {"defaultUserName = \xe2\x82\xac", "defaultUserName"},
        {"deviceListPath = lists\x01.vtrData", "deviceListPath"},
        {"deviceListPath = .", "deviceListPath"},
        {"deviceListPath = lists/", "deviceListPath"},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, so nothing of the case before can cause the refusal.
        const QString path = write(QByteArray("[vtrtool]\n") + c.line + "\n");
        try {
            InstallationSettings::loadFile(path);
            // Reached only when loading did not throw. The failure is recorded without ending the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const SettingsError& e) {
            // Messages show the path with the platform's separators, so the expected path is
            // converted in the same way.
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(path))) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.key))) << e.what();
        }
    }
}

TEST_F(SettingsFile, RefusesLinesThatAreNotKeyValueAndUnreadableFiles) {
    EXPECT_THROW(InstallationSettings::loadFile(write("[vtrtool]\njust words\n")), SettingsError);
    // A file named outright must exist; a missing one does not fall back to the defaults.
    EXPECT_THROW(InstallationSettings::loadFile(dir.filePath(QStringLiteral("missing.ini"))),
                 SettingsError);
    // The path exists but is a folder.
    EXPECT_THROW(InstallationSettings::loadFile(dir.path()), SettingsError);
}

TEST_F(SettingsFile, ReadsTheDeviceListPathAndTheDefaultUserName) {
    // Both keys are optional, and an absent one gives an empty string.
    const InstallationSettings none = InstallationSettings::loadFile(write("[vtrtool]\n"));
    EXPECT_EQ(none.deviceListPath, QString());
    EXPECT_EQ(none.defaultUserName, QString());

    // A relative path is taken from the settings file's folder, not the working folder.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("conf")));
    const QString inFolder = dir.filePath(QStringLiteral("conf/vtrtool.ini"));
    const InstallationSettings relative = InstallationSettings::loadFile(
        write("[vtrtool]\ndeviceListPath = lists/../bar.vtrData\ndefaultUserName = fence-op\n",
              QStringLiteral("conf/vtrtool.ini")));
    // The expected path has "lists/.." folded away. No folder "lists" is ever created, so the path
    // must be resolved by its text and not by looking at the disk.
    EXPECT_EQ(relative.deviceListPath,
              QDir(dir.path()).absoluteFilePath(QStringLiteral("conf/bar.vtrData")));
    EXPECT_EQ(relative.defaultUserName, QStringLiteral("fence-op"));
    EXPECT_EQ(relative.files, QStringList{inFolder});

    // The quotes are not part of the path. An empty defaultUserName is accepted and means the same
    // as leaving it out, whereas an empty templateAdminName is refused.
    const InstallationSettings absolute = InstallationSettings::loadFile(
        write("[vtrtool]\ndeviceListPath = \"/srv/vtr/list.vtrData\"\ndefaultUserName =\n"));
    EXPECT_EQ(absolute.deviceListPath, QStringLiteral("/srv/vtr/list.vtrData"));
    EXPECT_EQ(absolute.defaultUserName, QString());
}

// The layers, lowest first: system, user (XDG_CONFIG_HOME or ~/.config), VTRTOOL_SETTINGS,
// --settings. Each file of the fixture sets its own marker key and a shared one, so the result
// shows which layers were read and which won.
class SettingsLayers : public SettingsFile {
  protected:
    // Like write(), but creates the folders on the way, so a layer can be put at its place in one
    // call. The returned path is the one the loaded settings are expected to report.
    QString place(const QString& relative, const QByteArray& content) {
        const QString path = dir.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        return write(content, relative);
    }
    // Handed to the loader as the system folder, so the machine's own system settings are not
    // read.
    QString systemDir() const { return dir.filePath(QStringLiteral("etc/vtrtool")); }
};

TEST_F(SettingsLayers, EachLayerOverridesTheOnesBeforeKeyByKey) {
    // discoveryPort is in all four files, with 1001 to 1004 in layer order, so its final value
    // tells which layer came last. The other keys are in one or two files and show that a later
    // layer leaves alone what it does not mention.
    const QString system = place(QStringLiteral("etc/vtrtool/vtrtool.ini"),
                                 "[vtrtool]\ndevicePort = 24555\ndiscoveryPort = 1001\n"
                                 "templateAdminName = sysadmin\nexchangeTimeoutMs = 2000\n");
    const QString user = place(QStringLiteral("xdg/vtrtool/vtrtool.ini"),
                               "[vtrtool]\ndefaultUserName = operator\ndiscoveryPort = 1002\n");
    const QString environment = place(
        QStringLiteral("env.ini"), "[vtrtool]\ndiscoveryPort = 1003\nexchangeTimeoutMs = 3000\n");
    const QString given =
        place(QStringLiteral("given.ini"), "\n\n[vtrtool]\ndiscoveryPort = 1004\n");
    const ScopedEnvironment xdg("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("xdg")));

    {
        // The user's file holding only the user name keeps the system's port.
        const ScopedEnvironment variable("VTRTOOL_SETTINGS", QString());
        // No file is given by option or variable here, so the result comes from the system and the
        // user alone, and 1002 wins over 1001.
        const InstallationSettings s = InstallationSettings::loadLayers(QString(), systemDir());
        EXPECT_EQ(s.files, (QStringList{system, user}));
        EXPECT_EQ(s.devicePort, 24555);
        EXPECT_EQ(s.defaultUserName, QStringLiteral("operator"));
        EXPECT_EQ(s.discoveryPort, 1002);
        EXPECT_EQ(s.templateAdminName, QStringLiteral("sysadmin"));
    }
    // The variable set inside the block above has been restored by now; this one holds until the
    // test ends.
    const ScopedEnvironment variable("VTRTOOL_SETTINGS", environment);
    const InstallationSettings s = InstallationSettings::loadLayers(given, systemDir());
    EXPECT_EQ(s.files, (QStringList{system, user, environment, given}));
    EXPECT_EQ(s.devicePort, 24555);
    EXPECT_EQ(s.discoveryPort, 1004);
    // The system sets 2000, the environment's file 3000, and the given file says nothing, so 3000
    // stays.
    EXPECT_EQ(s.exchangeTimeoutMs, 3000);
    EXPECT_EQ(s.defaultUserName, QStringLiteral("operator"));
    EXPECT_EQ(s.templateReadCommunity, InstallationSettings::defaults().templateReadCommunity);

    // Where each value came from: the file and line of the layer that won, or built in.
    std::map<QString, SettingEntry> byKey;
    // Indexing by key allows lookups without relying on the order of the entries. A key listed
    // twice would collapse into one and make the count below too small.
    for (const SettingEntry& e : s.entries())
        byKey[e.key] = e;
    EXPECT_EQ(byKey.size(), 22u);  // twelve of [vtrtool], ten of [vtrd]
    EXPECT_EQ(byKey["devicePort"].source.file, system);
    EXPECT_EQ(byKey["devicePort"].source.line, 2);
    EXPECT_EQ(byKey["devicePort"].value, QStringLiteral("24555"));
    EXPECT_EQ(byKey["defaultUserName"].source.file, user);
    EXPECT_EQ(byKey["exchangeTimeoutMs"].source.file, environment);
    EXPECT_EQ(byKey["discoveryPort"].source.file, given);
    EXPECT_EQ(byKey["discoveryPort"].source.line, 4);
    // No layer sets this key, so its source is not a file.
    EXPECT_TRUE(byKey["templateReadCommunity"].source.isBuiltIn());
    // These four entries must carry the secret flag, whether their value is built in or read from
    // a file.
    for (const char* secret : {"cipherKeyText", "templateAdminPassword", "templateReadCommunity",
                               "templateWriteCommunity"})
        EXPECT_TRUE(byKey[secret].secret) << secret;
    EXPECT_FALSE(byKey["templateAdminName"].secret);
}

TEST_F(SettingsLayers, TheImplicitPlacesCountOnlyWhenTheyHoldAFile) {
    struct Case {
        const char* label;
        const char* xdg;   // XDG_CONFIG_HOME relative to the test folder; null: unset
        bool relativeXdg;  // XDG_CONFIG_HOME as a relative path (ignored by the convention)
        QStringList files;
        QStringList expected;
    };
    // In the cases where the XDG folder and ~/.config both hold a file, exactly one of the two is
    // expected: they are alternatives for the one user layer and are never merged.
    const Case cases[] = {
        {"nothing anywhere", "xdg", false, {}, {}},
        {"the user's XDG folder",
         "xdg",
         false,
         {"xdg/vtrtool/vtrtool.ini", "home/.config/vtrtool/vtrtool.ini"},
         {"xdg/vtrtool/vtrtool.ini"}},
        {"~/.config without XDG_CONFIG_HOME",
         nullptr,
         false,
         {"xdg/vtrtool/vtrtool.ini", "home/.config/vtrtool/vtrtool.ini"},
         {"home/.config/vtrtool/vtrtool.ini"}},
        {"a relative XDG_CONFIG_HOME is ignored",
         "xdg",
         true,
         {"xdg/vtrtool/vtrtool.ini", "home/.config/vtrtool/vtrtool.ini"},
         {"home/.config/vtrtool/vtrtool.ini"}},
        {"the system and the user",
         "xdg",
         false,
         {"etc/vtrtool/vtrtool.ini", "xdg/vtrtool/vtrtool.ini"},
         {"etc/vtrtool/vtrtool.ini", "xdg/vtrtool/vtrtool.ini"}},
        {"beside the executable is no place", "xdg", false, {"bin/vtrtool.ini"}, {}},
    };
    // The working folder belongs to the whole process, so it is remembered here and put back after
    // each lookup.
    const QString workingDir = QDir::currentPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case keeps the files of one case from being found by the next.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        for (const QString& file : c.files) {
            const QString path = root.filePath(file);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile f(path);
            // Opening for writing creates the file, and it stays empty: only the list of paths is
            // compared, not any values.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const QString xdg = !c.xdg          ? QString()
                            : c.relativeXdg ? QString::fromLatin1(c.xdg)
                                            : root.filePath(QString::fromLatin1(c.xdg));
        // HOME is redirected too, because ~/.config is searched when XDG_CONFIG_HOME does not
        // count.
        const ScopedEnvironment home("HOME", root.filePath(QStringLiteral("home")));
        const ScopedEnvironment xdgHome("XDG_CONFIG_HOME", xdg);
        const ScopedEnvironment variable("VTRTOOL_SETTINGS", QString());
        // From the test's folder, a relative XDG_CONFIG_HOME would find its file.
        QDir::setCurrent(root.path());
        const QStringList found = InstallationSettings::layerFiles(
            QString(), root.filePath(QStringLiteral("etc/vtrtool")));
        // Restored before the temporary folder is removed at the end of this pass, so the process
        // is not left standing in a deleted folder.
        QDir::setCurrent(workingDir);
        QStringList expected;
        for (const QString& file : c.expected)
            expected << root.filePath(file);
        // Compares the order too: the system's file has to come before the user's.
        EXPECT_EQ(found, expected);
    }
}

TEST_F(SettingsLayers, NamedFilesMustExistAndAFolderOfTheNameIsPassedOver) {
    // Creates a folder, not a file, with the name of the user's settings file.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("xdg/vtrtool/vtrtool.ini")));
    const ScopedEnvironment xdgHome("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("xdg")));
    const QString missing = dir.filePath(QStringLiteral("missing.ini"));
    {
        const ScopedEnvironment variable("VTRTOOL_SETTINGS", missing);
        // A file named by the variable is listed even though it does not exist. That is what makes
        // the load below fail instead of silently ignoring a mistyped path.
        EXPECT_EQ(InstallationSettings::layerFiles(QString(), systemDir()), QStringList{missing});
        EXPECT_THROW(InstallationSettings::loadLayers(QString(), systemDir()), SettingsError);
    }
    const ScopedEnvironment variable("VTRTOOL_SETTINGS", QString());
    // Without the variable, only the folder called vtrtool.ini is left at the user's place, and it
    // is skipped without an error.
    EXPECT_EQ(InstallationSettings::layerFiles(QString(), systemDir()), QStringList());
    EXPECT_THROW(InstallationSettings::loadLayers(missing, systemDir()), SettingsError);
    // The user's settings folder is reported even though no settings file is in it.
    EXPECT_EQ(InstallationSettings::userSettingsDir(), dir.filePath(QStringLiteral("xdg/vtrtool")));
}

// The path has to be made absolute while its own file is applied. Resolved after all layers were
// merged, it could end up beside the user's file, which is read last but does not set it.
TEST_F(SettingsLayers, ARelativeDeviceListPathStaysWithTheFileThatSetIt) {
    place(QStringLiteral("etc/vtrtool/vtrtool.ini"),
          "[vtrtool]\ndeviceListPath = shared.vtrData\n");
    const QString user =
        place(QStringLiteral("xdg/vtrtool/vtrtool.ini"), "[vtrtool]\ndevicePort = 5\n");
    const ScopedEnvironment xdgHome("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("xdg")));
    const ScopedEnvironment variable("VTRTOOL_SETTINGS", QString());
    const InstallationSettings s = InstallationSettings::loadLayers(QString(), systemDir());
    EXPECT_EQ(s.deviceListPath, dir.filePath(QStringLiteral("etc/vtrtool/shared.vtrData")));
    EXPECT_EQ(s.devicePort, 5);
}

// db01 is defined in both files. The user's definition replaces the system's but keeps its second
// place, while the new alias goes to the end. A plus sign joins several bars in one definition,
// and the text is kept as written apart from the outer spaces.
TEST_F(SettingsLayers, AliasesLayerByNameInFileOrder) {
    place(QStringLiteral("etc/vtrtool/vtrtool.ini"),
          "[aliases]\nweb01 = Rack 2:3,4\ndb01 = Rack 2:1 + Rack 3:1\n"
          "; a comment\nmail = Rack 1:Mail\n");
    const QString user = place(QStringLiteral("xdg/vtrtool/vtrtool.ini"),
                               "[vtrtool]\ndevicePort = 5\n[aliases]\n"
                               "  db01   =   Rack 4:1-2 + Rack 5:Db  \nnew one = 10.0.0.5:7\n");
    const ScopedEnvironment xdgHome("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("xdg")));
    const ScopedEnvironment variable("VTRTOOL_SETTINGS", QString());
    const InstallationSettings s = InstallationSettings::loadLayers(QString(), systemDir());
    const QString system = dir.filePath(QStringLiteral("etc/vtrtool/vtrtool.ini"));
    // Fatal, because the loop below uses the index of each alias in a table of four.
    ASSERT_EQ(s.aliases.size(), 4u);
    struct Expected {
        const char* name;
        const char* definition;
        QString file;
        int line;
    };
    const Expected expected[] = {
        {"web01", "Rack 2:3,4", system, 2},
        {"db01", "Rack 4:1-2 + Rack 5:Db", user, 4},
        {"mail", "Rack 1:Mail", system, 5},
        {"new one", "10.0.0.5:7", user, 5},
    };
    for (size_t i = 0; i < s.aliases.size(); ++i) {
        EXPECT_EQ(s.aliases[i].name, QLatin1String(expected[i].name));
        EXPECT_EQ(s.aliases[i].definition, QLatin1String(expected[i].definition));
        EXPECT_EQ(s.aliases[i].source.file, expected[i].file);
        EXPECT_EQ(s.aliases[i].source.line, expected[i].line);
    }
}

// A wrong line has to be found from the message alone, so each case expects the path, the line
// number and a telling part of the text.
TEST_F(SettingsFile, RefusesBadAliasesAndMiswrittenSectionsNamingFileAndLine) {
    struct Case {
        const char* content;
        int line;
        const char* named;  // a part of the message besides file and line
    };
    // An alias name may not contain a plus, comma or colon, which have a meaning in definitions.
    // Redefining an alias is fine in a later file but refused within one file. Section names are
    // case-sensitive: [VtrTool] and [Aliases] are refused as misspellings, although an unrelated
    // section such as [other] is passed over.
    const Case cases[] = {
        {"[aliases]\n = Rack 2:1\n", 2, "needs a name"},
        {"[aliases]\nweb+db = Rack 2:1\n", 2, "web+db"},
        {"[aliases]\n\nrack:2 = Rack 2:1\n", 3, "rack:2"},
        {"[aliases]\na,b = Rack 2:1\n", 2, "a,b"},
        {"[aliases]\nweb\x01 = Rack 2:1\n", 2, "control characters"},
        {"[aliases]\nweb01 =\n", 2, "names no outlets"},
        {"[aliases]\nweb01 = Rack\x1b[2J 2:1\n", 2, "control characters"},
        {"[aliases]\nweb01\n", 2, "name = bar:outlets"},
        {"[aliases]\nweb01 = Rack 2:1\nweb01 = Rack 2:2\n", 3, "already defined on line 2"},
        {"[VtrTool]\ndevicePort = 5\n", 1, "[VtrTool]"},
        {"[vtrtool\ndevicePort = 5\n", 1, "[vtrtool"},
        {"[Aliases]\nweb01 = Rack 2:1\n", 1, "[Aliases]"},
        {"devicePort = 5\n[vtrtool]\n", 1, "before any section header"},
        {"[vtrtool]\ndevicePrt = 5\n", 2, "devicePrt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const QString path = write(c.content);
        try {
            InstallationSettings::loadFile(path);
            ADD_FAILURE() << "accepted";
        } catch (const SettingsError& e) {
            EXPECT_TRUE(e.message().contains(
                QStringLiteral("%1, line %2:").arg(QDir::toNativeSeparators(path)).arg(c.line)))
                << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.named))) << e.what();
            // An escape character from the file must not reach the message, where a terminal would
            // act on it.
            EXPECT_FALSE(e.message().contains(QChar(0x1b))) << e.what();
        }
    }
}

TEST_F(SettingsFile, RefusesFilesThatAreNotRegularWithoutWaiting) {
    // A FIFO nobody writes to would block a plain open until killed.
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // /dev/null would open at once and read as empty, so without a check of the file type it would
    // pass for a settings file without keys.
    for (const QString& path : {fifo, QStringLiteral("/dev/null")}) {
        try {
            InstallationSettings::loadFile(path);
            ADD_FAILURE() << "accepted " << qPrintable(path);
        } catch (const SettingsError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("not a regular file"))) << e.what();
        }
    }
    // As an implicit layer too: the user's file being a FIFO stops start-up with the reason.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("xdg/vtrtool")));
    // A folder at this place is passed over, but a FIFO is an error, so the user learns why the
    // settings are not in effect.
    ASSERT_EQ(
        ::mkfifo(
            QFile::encodeName(dir.filePath(QStringLiteral("xdg/vtrtool/vtrtool.ini"))).constData(),
            0600),
        0);
    const ScopedEnvironment xdgHome("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("xdg")));
    const ScopedEnvironment variable("VTRTOOL_SETTINGS", QString());
    EXPECT_THROW(InstallationSettings::loadLayers(QString(), QString()), SettingsError);
}

TEST_F(SettingsFile, AFailedFileLeavesTheValuesAsTheyWere) {
    InstallationSettings s = InstallationSettings::loadFile(
        write("[vtrtool]\ndevicePort = 7\n[aliases]\nweb01 = Rack 1:1\n", "good.ini"));
    // The port that is not a number stands on the last line, behind a valid port, a changed alias
    // and a new one. Values stored as they are read would leave 8, "Rack 1:2" and a second alias
    // behind.
    EXPECT_THROW(s.applyFile(write("[vtrtool]\ndevicePort = 8\n[aliases]\nweb01 = Rack 1:2\n"
                                   "db01 = Rack 1:3\n[vtrtool]\ndevicePort = none\n",
                                   "bad.ini")),
                 SettingsError);
    EXPECT_EQ(s.devicePort, 7);
    ASSERT_EQ(s.aliases.size(), 1u);
    EXPECT_EQ(s.aliases[0].definition, QStringLiteral("Rack 1:1"));
    // The refused file is not listed among the files read either.
    EXPECT_EQ(s.files.size(), 1);
}
