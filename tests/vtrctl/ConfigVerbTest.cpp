// vtrctl config: the settings in effect after every layer, where each came from, secrets masked.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "support/CliRunner.h"

namespace {

// Writes settings files into a temporary folder, runs vtrctl config on them and checks the
// reported value and origin of each setting. A test first writes its layers, then passes their
// paths to the run, as an argument or through VTRTOOL_SETTINGS; the user's own file is found by
// its place under the folder. Expected origins are path and line number, so adding or moving a
// line in the file contents shifts the numbers checked further down.
class ConfigVerb : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void. The QFile closes
    // on return, so the content is on disk before vtrctl reads it.
    QString write(const QString& relative, const QByteArray& content) {
        const QString path = dir.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return path;
    }

    CliResult run(const QStringList& args, const QString& environmentFile = QString()) {
        QProcessEnvironment env = IsolatedEnvironment(dir.path());
        // Without an environment file the variable is not set here, which leaves that layer out.
        if (!environmentFile.isEmpty())
            env.insert(QStringLiteral("VTRTOOL_SETTINGS"), environmentFile);
        const CliResult r = RunTool(QStringLiteral("vtrctl"), args, env);
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(r.crashed);
        return r;
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(ConfigVerb, PrintsEveryValueWithItsSourceAndMasksSecrets) {
    const QString user = write(QStringLiteral("config/vtrtool/vtrtool.ini"),
                               "[vtrtool]\ndefaultUserName = operator\n"
                               "templateAdminPassword = S3cret-Admin\n"
                               "[aliases]\nweb01 = Rack 2:3,4\n");
    // devicePort stands here and in the file given with --settings, with different numbers, so the
    // result shows which layer wins.
    const QString environment =
        write(QStringLiteral("env.ini"),
              "[vtrtool]\ncipherKeyText = Key-Text-012\ndevicePort = 24555\n"
              "[aliases]\ndb01 = Rack 2:1 + Rack 3:1\n");
    const QString given = write(QStringLiteral("given.ini"),
                                "[vtrtool]\ndevicePort = 24556\nexchangeTimeoutMs = 4000\n");

    const CliResult text = run({"--settings", given, "config"}, environment);
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QString out = QString::fromUtf8(text.out);
    // The files written above contain neither public nor private, so the last two check values
    // that came from elsewhere.
    for (const char* secret : {"S3cret-Admin", "Key-Text-012", "public", "private"})
        EXPECT_FALSE(out.contains(QLatin1String(secret))) << secret << "\n"
                                                          << text.out.toStdString();
    const QStringList lines = out.split(QLatin1Char('\n'));
    // The blank that ends each start keeps a name from matching a longer one that begins alike.
    // simplified() collapses the column padding, and a setting that is not found gives an empty
    // string, which fails the comparison.
    const auto line = [&](const QString& start) {
        for (const QString& l : lines) {
            if (l.startsWith(start))
                return l.simplified();
        }
        return QString();
    };
    EXPECT_EQ(line("devicePort "), QStringLiteral("devicePort = 24556 ; %1:2").arg(given));
    EXPECT_EQ(line("exchangeTimeoutMs "),
              QStringLiteral("exchangeTimeoutMs = 4000 ; %1:3").arg(given));
    EXPECT_EQ(line("defaultUserName "),
              QStringLiteral("defaultUserName = operator ; %1:2").arg(user));
    EXPECT_EQ(line("templateAdminPassword "),
              QStringLiteral("templateAdminPassword = ******** ; %1:3").arg(user));
    EXPECT_EQ(line("cipherKeyText "),
              QStringLiteral("cipherKeyText = ******** ; %1:2").arg(environment));
    EXPECT_EQ(line("templateAdminName "), QStringLiteral("templateAdminName = admin ; built in"));
    EXPECT_EQ(line("web01 "), QStringLiteral("web01 = Rack 2:3,4 ; %1:5").arg(user));
    EXPECT_EQ(line("db01 "), QStringLiteral("db01 = Rack 2:1 + Rack 3:1 ; %1:5").arg(environment));
    // The files in the order they were layered.
    const int userAt = out.indexOf(QStringLiteral(";   ") + user);
    const int environmentAt = out.indexOf(QStringLiteral(";   ") + environment);
    const int givenAt = out.indexOf(QStringLiteral(";   ") + given);
    // indexOf gives -1 for a missing path, so checking userAt against 0 is enough: a missing later
    // path would be smaller than the one before it.
    EXPECT_TRUE(userAt >= 0 && userAt < environmentAt && environmentAt < givenAt)
        << text.out.toStdString();

    const CliResult json = run({"--settings", given, "config", "--json"}, environment);
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    EXPECT_FALSE(json.out.contains("S3cret-Admin"));
    EXPECT_FALSE(json.out.contains("Key-Text-012"));
    const QJsonObject object = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(object["files"].toArray().size(), 3);
    const QJsonObject port = object["settings"].toObject()["devicePort"].toObject();
    // The value is JSON text even for a numeric setting; toString() on a JSON number would give an
    // empty string.
    EXPECT_EQ(port["value"].toString(), QStringLiteral("24556"));
    EXPECT_EQ(port["source"].toObject()["file"].toString(), given);
    EXPECT_TRUE(object["settings"].toObject()["templateAdminName"].toObject()["source"].isNull());
    const QJsonArray aliases = object["aliases"].toArray();
    // The aliases of different layers add up instead of replacing each other: web01 comes from the
    // user's file and db01, at index 1, from the environment's.
    ASSERT_EQ(aliases.size(), 2);
    EXPECT_EQ(aliases[1].toObject()["definition"].toString(),
              QStringLiteral("Rack 2:1 + Rack 3:1"));
}

TEST_F(ConfigVerb, ABadLayerStopsWithTheFileAndLine) {
    const QString user =
        write(QStringLiteral("config/vtrtool/vtrtool.ini"), "[VtrTool]\ndevicePort = 24555\n");
    const CliResult r = run({"config"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("%1, line 1").arg(user).toUtf8()))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[VtrTool]")) << r.err.toStdString();
}
