// Where a bar's login comes from, and a host without one failing on its own.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "fleet/Credentials.h"

namespace {

// Checks how a login is chosen: CommonPassword picks one password for the whole run from file,
// script or environment, and AssignCredentials then gives each host a user and password or marks
// that host as failed. The tests build hosts in memory with HostWithRecord and contact no device.
// A null savedUser leaves the host without a record, and savedPassword is then not looked at; an
// empty savedPassword gives a record with a user but no password. The hosts share one address, so
// only their records tell them apart.
FleetHost HostWithRecord(const char* savedUser, const char* savedPassword) {
    FleetHost host;
    host.given = QStringLiteral("127.0.0.2");
    host.endpoint.address = QHostAddress(host.given);
    if (savedUser) {
        DeviceRecord record;
        record.setUserName(QString::fromLatin1(savedUser));
        record.setPassword(QString::fromLatin1(savedPassword));
        host.record = record;
    }
    return host;
}

class CredentialsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The variable belongs to the whole process, so a value from the caller's shell is removed
        // before each test and one set by a test is removed after it.
        qunsetenv(CredentialSources::kPasswordVariable);
    }
    void TearDown() override { qunsetenv(CredentialSources::kPasswordVariable); }

    // Each call overwrites the same file, so only the latest content exists. The text is written
    // out when f is destroyed on return, before the caller can use the path.
    QString file(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("pw"));
        QFile f(path);
        // An expectation, since gtest's fatal assertions cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return path;
    }

    QTemporaryDir dir_;
};

TEST_F(CredentialsTest, TheCommonPasswordComesFromTheFileTheScriptOrTheEnvironment) {
    CredentialSources sources;
    CredentialProblem problem;
    // No source at all is not an error: there is no password, and the message stays empty so that
    // a saved login or the prompt can still serve.
    EXPECT_FALSE(CommonPassword(sources, &problem).has_value());
    EXPECT_TRUE(problem.message.isEmpty());

    // The sources are added from weakest to strongest while the earlier ones stay set, so each new
    // result shows that script beats environment and file beats script.
    qputenv(CredentialSources::kPasswordVariable, "from-env");
    EXPECT_EQ(CommonPassword(sources, &problem).value_or(QString()), "from-env");
    sources.passwordScript = QStringLiteral("printf 'from-script\\n'");
    EXPECT_EQ(CommonPassword(sources, &problem).value_or(QString()), "from-script");
    // The Windows line ending must go completely; a carriage return left behind would become part
    // of the password.
    sources.passwordFile = file("from-file\r\nsecond line\n");
    EXPECT_EQ(CommonPassword(sources, &problem).value_or(QString()), "from-file");

    // A source that was given and fails is a problem, not a fall-through to the next.
    sources.passwordFile = dir_.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(CommonPassword(sources, &problem).has_value());
    EXPECT_TRUE(problem.fileError);
    EXPECT_TRUE(problem.message.contains("cannot read the password file"));
    sources.passwordFile = file("\n");
    EXPECT_FALSE(CommonPassword(sources, &problem).has_value());
    // The same problem object held true from the missing file, so false here also shows that the
    // flag does not linger: the file was readable, just without a password.
    EXPECT_FALSE(problem.fileError);
    EXPECT_TRUE(problem.message.contains("holds no password"));
    sources.passwordFile.clear();
    // The environment variable still holds from-env, so this failure shows again that a broken
    // source does not give way to a weaker one.
    sources.passwordScript = QStringLiteral("false");
    EXPECT_FALSE(CommonPassword(sources, &problem).has_value());
    EXPECT_TRUE(problem.message.contains("failed"));
}

TEST_F(CredentialsTest, EachHostGetsItsLoginOrFailsAlone) {
    std::vector<FleetHost> hosts{
        HostWithRecord("saved", "saved-pw"),  // the saved login serves
        HostWithRecord(nullptr, nullptr),     // the default user, the prompt
        HostWithRecord("other", ""),          // a saved user without password: the prompt
        HostWithRecord(nullptr, nullptr),     // the same user again: no second prompt
    };
    hosts.push_back(HostWithRecord(nullptr, nullptr));
    hosts.back().fail("connection", QStringLiteral("did not resolve"));  // left as it is
    CredentialSources sources;
    sources.defaultUserName = QStringLiteral("admin");
    QStringList asked;
    // Records each question, so that the test can count the prompts as well as check their
    // answers.
    sources.prompt = [&](const QString& user, const QString& label) -> std::optional<QString> {
        asked << user + QLatin1Char('@') + label;
        if (user == QLatin1String("other"))
            return std::nullopt;  // nothing typed
        return QStringLiteral("typed");
    };
    sources.passwordHint = QStringLiteral("give one");
    // The nullopt means there is no common password, which leaves each host to its saved password
    // or the prompt.
    AssignCredentials(hosts, sources, std::nullopt);

    EXPECT_EQ(hosts[0].credentials.userName, "saved");
    EXPECT_EQ(hosts[0].credentials.password, "saved-pw");
    EXPECT_EQ(hosts[1].credentials.userName, "admin");
    EXPECT_EQ(hosts[1].credentials.password, "typed");
    EXPECT_TRUE(hosts[2].failed());
    EXPECT_EQ(hosts[2].failureKind, "usage");
    EXPECT_EQ(hosts[2].failure, "no password for user \"other\"; give one");
    EXPECT_FALSE(hosts[3].failed());
    EXPECT_EQ(hosts[3].credentials.password, "typed");
    EXPECT_EQ(hosts[4].failure, "did not resolve");
    // Five hosts lead to two questions: the first has a saved password, the fourth reuses the
    // answer given for admin, and the last had already failed.
    EXPECT_EQ(asked, (QStringList{"admin@127.0.0.2", "other@127.0.0.2"}));

    // A user name given for every host beats the saved one, whose password then does not serve;
    // without any user name a host fails.
    std::vector<FleetHost> more{HostWithRecord("saved", "saved-pw")};
    sources.userName = QStringLiteral("admin");
    // Without a prompt there is nobody to ask, so a missing password fails the host at once.
    sources.prompt = nullptr;
    AssignCredentials(more, sources, std::nullopt);
    EXPECT_EQ(more[0].failure, "no password for user \"admin\"; give one");
    std::vector<FleetHost> nameless{HostWithRecord(nullptr, nullptr)};
    CredentialSources none;
    none.userHint = QStringLiteral("give -u NAME");
    // A common password is supplied, so the missing user name is the only thing that can fail this
    // host.
    AssignCredentials(nameless, none, QStringLiteral("pw"));
    EXPECT_EQ(nameless[0].failure, "no user name; give -u NAME");
    EXPECT_EQ(nameless[0].failureKind, "usage");
}

}  // namespace
