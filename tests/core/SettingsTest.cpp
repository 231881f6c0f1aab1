#include "core/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/VtrError.h"

namespace {

class SettingsFile : public ::testing::Test {
  protected:
    QString write(const QByteArray& content, const QString& name = QStringLiteral("vtrtool.ini")) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return path;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(SettingsFile, DefaultsHaveTheShippedForms) {
    const InstallationSettings s = InstallationSettings::defaults();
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
    EXPECT_EQ(s.sourceFile, path);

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
        const QString path = write(QByteArray("[vtrtool]\n") + c.line + "\n");
        try {
            InstallationSettings::loadFile(path);
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const SettingsError& e) {
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(path))) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.key))) << e.what();
        }
    }
}

TEST_F(SettingsFile, RefusesLinesThatAreNotKeyValueAndUnreadableFiles) {
    EXPECT_THROW(InstallationSettings::loadFile(write("[vtrtool]\njust words\n")), SettingsError);
    EXPECT_THROW(InstallationSettings::loadFile(dir.filePath(QStringLiteral("missing.ini"))),
                 SettingsError);
    EXPECT_THROW(InstallationSettings::loadFile(dir.path()), SettingsError);
}

TEST_F(SettingsFile, ReadsTheDeviceListPathAndTheDefaultUserName) {
    const InstallationSettings none = InstallationSettings::loadFile(write("[vtrtool]\n"));
    EXPECT_EQ(none.deviceListPath, QString());
    EXPECT_EQ(none.defaultUserName, QString());

    // A relative path is taken from the settings file's folder, not the working folder.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("conf")));
    const QString inFolder = dir.filePath(QStringLiteral("conf/vtrtool.ini"));
    const InstallationSettings relative = InstallationSettings::loadFile(
        write("[vtrtool]\ndeviceListPath = lists/../bar.vtrData\ndefaultUserName = fence-op\n",
              QStringLiteral("conf/vtrtool.ini")));
    EXPECT_EQ(relative.deviceListPath,
              QDir(dir.path()).absoluteFilePath(QStringLiteral("conf/bar.vtrData")));
    EXPECT_EQ(relative.defaultUserName, QStringLiteral("fence-op"));
    EXPECT_EQ(relative.sourceFile, inFolder);

    const InstallationSettings absolute = InstallationSettings::loadFile(
        write("[vtrtool]\ndeviceListPath = \"/srv/vtr/list.vtrData\"\ndefaultUserName =\n"));
    EXPECT_EQ(absolute.deviceListPath, QStringLiteral("/srv/vtr/list.vtrData"));
    EXPECT_EQ(absolute.defaultUserName, QString());
}

namespace {

// Sets an environment variable for the life of the object and restores what was there.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const QString& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnvironment() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

// Places, each a folder below the test's folder: the argument, the environment variable, the
// XDG folder, ~/.config, the system folder and the executable's folder.
TEST_F(SettingsFile, LocateTakesTheFirstPlaceInOrderThatHoldsTheFile) {
    enum Place { Argument, Environment, Xdg, HomeConfig, System, Beside, None };
    const QString places[] = {
        QStringLiteral("given/vtrtool.ini"),
        QStringLiteral("env/vtrtool.ini"),
        QStringLiteral("xdg/vtrtool/vtrtool.ini"),
        QStringLiteral("home/.config/vtrtool/vtrtool.ini"),
        QStringLiteral("etc/vtrtool/vtrtool.ini"),
        QStringLiteral("bin/vtrtool.ini"),
    };
    // XDG_CONFIG_HOME: the xdg folder's absolute path, unset, or "xdg" relative to the working
    // folder (which is then the test's folder, so a wrong reading would find the file).
    enum class XdgHome { Absolute, Unset, Relative };
    struct Case {
        const char* label;
        std::vector<Place> files;  // the places that hold a file
        bool argument;             // --settings names its place
        bool environment;          // VTRTOOL_SETTINGS names its place
        XdgHome xdg;
        Place expected;
    };
    const Case cases[] = {
        {"argument first",
         {Argument, Environment, Xdg, System, Beside},
         true,
         true,
         XdgHome::Absolute,
         Argument},
        {"then the environment",
         {Environment, Xdg, System, Beside},
         false,
         true,
         XdgHome::Absolute,
         Environment},
        {"then XDG_CONFIG_HOME",
         {Xdg, HomeConfig, System, Beside},
         false,
         false,
         XdgHome::Absolute,
         Xdg},
        {"~/.config without XDG_CONFIG_HOME",
         {Xdg, HomeConfig, System, Beside},
         false,
         false,
         XdgHome::Unset,
         HomeConfig},
        {"a relative XDG_CONFIG_HOME is ignored",
         {Xdg, HomeConfig, Beside},
         false,
         false,
         XdgHome::Relative,
         HomeConfig},
        {"then the system folder", {System, Beside}, false, false, XdgHome::Absolute, System},
        {"then beside the executable", {Beside}, false, false, XdgHome::Absolute, Beside},
        {"nothing anywhere", {}, false, false, XdgHome::Absolute, None},
        {"a missing argument file is still the one",
         {Environment, Xdg},
         true,
         true,
         XdgHome::Absolute,
         Argument},
        {"a missing environment file is still the one",
         {Xdg, Beside},
         false,
         true,
         XdgHome::Absolute,
         Environment},
    };
    const QString workingDir = QDir::currentPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        for (Place p : c.files) {
            const QString path = root.filePath(places[p]);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const QString xdg = c.xdg == XdgHome::Absolute   ? root.filePath(QStringLiteral("xdg"))
                            : c.xdg == XdgHome::Relative ? QStringLiteral("xdg")
                                                         : QString();
        const ScopedEnvironment home("HOME", root.filePath(QStringLiteral("home")));
        const ScopedEnvironment xdgHome("XDG_CONFIG_HOME", xdg);
        const ScopedEnvironment variable(
            "VTRTOOL_SETTINGS", c.environment ? root.filePath(places[Environment]) : QString());
        QDir::setCurrent(root.path());
        const QString found = InstallationSettings::locate(
            c.argument ? root.filePath(places[Argument]) : QString(),
            root.filePath(QStringLiteral("bin")), root.filePath(QStringLiteral("etc/vtrtool")));
        QDir::setCurrent(workingDir);
        EXPECT_EQ(found, c.expected == None ? QString() : root.filePath(places[c.expected]));
    }
}

TEST_F(SettingsFile, LocatePassesOverAFolderNamedLikeTheFile) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("xdg/vtrtool/vtrtool.ini")));
    const QString beside = write("[vtrtool]\n");
    const ScopedEnvironment xdgHome("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("xdg")));
    const ScopedEnvironment variable("VTRTOOL_SETTINGS", QString());
    EXPECT_EQ(InstallationSettings::locate(QString(), dir.path(), QString()), beside);
    EXPECT_EQ(InstallationSettings::userSettingsDir(), dir.filePath(QStringLiteral("xdg/vtrtool")));
}
