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

TEST_F(SettingsFile, LocatePrefersArgumentThenEnvironmentThenBesideTheExecutable) {
    const QString beside = write("[vtrtool]\n");
    qunsetenv("VTRTOOL_SETTINGS");
    EXPECT_EQ(InstallationSettings::locate(QString(), dir.path()), beside);
    EXPECT_EQ(InstallationSettings::locate(QString(), dir.filePath(QStringLiteral("nothing"))),
              QString());
    qputenv("VTRTOOL_SETTINGS", "/from/env.ini");
    EXPECT_EQ(InstallationSettings::locate(QString(), dir.path()), QStringLiteral("/from/env.ini"));
    EXPECT_EQ(InstallationSettings::locate(QStringLiteral("/given.ini"), dir.path()),
              QStringLiteral("/given.ini"));
    qunsetenv("VTRTOOL_SETTINGS");
}
