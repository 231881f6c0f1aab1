// Host-name lookups of the real programs end within their stated bound and fail only their host,
// against a DNS server that never answers (or refuses) in a network namespace of the test's own.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "support/CliRunner.h"

namespace {

constexpr int kCannotIsolate = 77;

class LookupBound : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings_ = dir_.filePath(QStringLiteral("vtrtool.ini"));
        QFile ini(settings_);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[vtrtool]\nexchangeTimeoutMs = 3000\ndiscoveryAddress = 127.255.255.255\n");
    }

    // `tool` with `args` inside the isolated network; the resolver's own time-out is 25 s with
    // two attempts, far beyond any bound of the programs.
    CliResult runIsolated(bool silentDns, const QString& tool, const QStringList& args,
                          const QByteArray& input = QByteArray()) {
        QStringList all;
        if (silentDns)
            all << QStringLiteral("--silent");
        all << QStringLiteral("--") << ToolPath(tool) << args;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VTR_PASSWORD"), QStringLiteral("secret"));
        env.remove(QStringLiteral("VTRTOOL_SETTINGS"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VTR_BINARY_DIR "/tests/isolated_dns"), all);
        elapsed_.start();
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(40000);
        const qint64 took = elapsed_.elapsed();
        CliResult result = CollectResult(process);
        elapsedMs_ = took;
        return result;
    }

    QStringList vtrctl(const QStringList& args) const {
        return QStringList{QStringLiteral("--settings"), settings_} + args +
               QStringList{QStringLiteral("--store"), dir_.filePath(QStringLiteral("none"))};
    }

    QTemporaryDir dir_;
    QString settings_;
    QElapsedTimer elapsed_;
    qint64 elapsedMs_ = 0;
};

#define SKIP_WITHOUT_NAMESPACES(result)      \
    if ((result).exitCode == kCannotIsolate) \
    GTEST_SKIP() << "no network namespace of its own here: " << (result).err.toStdString()

// Before the change the lookup blocked for the resolver's own 50 s and the run stopped with a
// usage error.
TEST_F(LookupBound, VtrctlEndsASilentLookupAtItsTimeoutAndGoesOnWithTheOtherHosts) {
    const CliResult r = runIsolated(
        true, QStringLiteral("vtrctl"),
        vtrctl({"status", "silent.test", "127.0.0.2", "--timeout", "2", "--json", "-u", "admin"}));
    SKIP_WITHOUT_NAMESPACES(r);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    // The bound, not the resolver's 25 s, ends it (with room for a busy machine).
    EXPECT_LT(elapsedMs_, 10000);
    const QJsonArray entries = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(entries.size(), 2) << r.out.toStdString();
    const QJsonObject silent = entries.at(0).toObject();
    EXPECT_EQ(silent.value("host").toString(), "silent.test");
    EXPECT_TRUE(silent.value("address").isNull());
    EXPECT_EQ(silent.value("exit").toInt(), 3);
    EXPECT_EQ(silent.value("error").toObject().value("kind").toString(), "connection");
    EXPECT_EQ(silent.value("error").toObject().value("message").toString(),
              "the name lookup failed: no answer within 2000 ms");
    // The other host was tried: nothing listens in the namespace.
    EXPECT_EQ(entries.at(1).toObject().value("error").toObject().value("kind").toString(),
              "connection");
    EXPECT_TRUE(r.err.contains("vtrctl: silent.test: the name lookup failed"))
        << r.err.toStdString();
}

TEST_F(LookupBound, WithoutTimeoutTheSettingsBoundEndsTheLookup) {
    const CliResult r = runIsolated(true, QStringLiteral("vtrctl"),
                                    vtrctl({"status", "silent.test", "-u", "admin"}));
    SKIP_WITHOUT_NAMESPACES(r);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_LT(elapsedMs_, 12000);
    EXPECT_TRUE(r.err.contains("silent.test: the name lookup failed: no answer within 3000 ms"))
        << r.err.toStdString();
}

// A name the DNS server refuses fails that host alone, as a connection failure.
TEST_F(LookupBound, AnUnknownNameFailsOnlyItsHost) {
    const CliResult r = runIsolated(false, QStringLiteral("vtrctl"),
                                    vtrctl({"status", "127.0.0.2", "unknown.test", "no such bar",
                                            "--json", "-u", "admin", "--timeout", "5"}));
    SKIP_WITHOUT_NAMESPACES(r);
    ASSERT_FALSE(r.timedOut);
    const QJsonArray entries = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(entries.size(), 3) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(entries.at(1).toObject().value("error").toObject().value("kind").toString(),
              "connection");
    EXPECT_TRUE(
        entries.at(1).toObject().value("error").toObject().value("message").toString().startsWith(
            "the name lookup"));
    // Not a host name and not in the store: that host's usage error, which sets the exit code.
    EXPECT_EQ(entries.at(2).toObject().value("error").toObject().value("kind").toString(), "usage");
    EXPECT_EQ(r.exitCode, 2);
}

// Before the change fence_vtr reported the time-out at its bound but exited only when the
// resolver gave up.
TEST_F(LookupBound, FenceAgentEndsASilentLookupAtItsBound) {
    const QByteArray input =
        "action=status\nip=silent.test\nplug=1\nusername=admin\n"
        "password=pw\nsettings=" +
        settings_.toUtf8() + "\n";
    const CliResult r = runIsolated(true, QStringLiteral("fence_vtr"), {}, input);
    SKIP_WITHOUT_NAMESPACES(r);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_LT(elapsedMs_, 12000);
    EXPECT_TRUE(r.err.contains("silent.test: the name lookup failed: no answer within 3000 ms"))
        << r.err.toStdString();
}

}  // namespace
