// fence_vtr as the cluster manager's own tool sees it: Pacemaker's stonith_admin reads the
// metadata and validates parameters by running the agent, with the keys it adds itself
// (nodename, port), as it does when a stonith resource is created.
//
// stonith_admin runs an agent only from the fence agents' folder compiled into it (/usr/sbin on
// Debian; it takes no other path). The test never writes there: it lays a folder holding a link
// to the built agent over /usr/sbin in a mount namespace of its own (unshare with a user
// namespace, an overlay of the two folders), which only the stonith_admin started in it sees.

#include <QStandardPaths>

#include "fence/FenceFixture.h"

namespace {

const QString kAgentFolder = QStringLiteral("/usr/sbin");

}  // namespace

class FenceClusterTest : public FenceAgentTest {
  protected:
    void SetUp() override {
        FenceAgentTest::SetUp();
        writeSettings();
        if (QStandardPaths::findExecutable(QStringLiteral("stonith_admin")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            GTEST_SKIP() << "stonith_admin (package pacemaker-cli-utils) or unshare is missing";
        agents_ = dir_.filePath(QStringLiteral("agents"));
        ASSERT_TRUE(QDir().mkpath(agents_));
        ASSERT_TRUE(QFile::link(ToolPath(QStringLiteral("fence_vtr")),
                                agents_ + QStringLiteral("/fence_vtr")));
        const CliResult installed = stonithAdmin({"--list-installed"});
        if (!installed.out.split('\n').contains("fence_vtr"))
            GTEST_SKIP() << "stonith_admin cannot be shown the agent in "
                         << kAgentFolder.toStdString()
                         << " (no user namespaces, no overlay, or its agents live elsewhere): "
                         << installed.err.toStdString();
    }

    // stonith_admin ARGS in a mount namespace where the agent is installed.
    CliResult stonithAdmin(const QStringList& args) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral("unshare"),
                      QStringList{"--user", "--map-root-user", "--mount", "sh", "-c",
                                  "mount -t overlay overlay -o \"lowerdir=$0:$1\" \"$1\" && "
                                  "shift && exec stonith_admin \"$@\"",
                                  agents_, kAgentFolder} +
                          args);
        process.closeWriteChannel();
        process.waitForFinished(60000);
        return CollectResult(process);
    }

    // stonith_admin --validate with the parameters as a stonith resource would hold them.
    CliResult validate(const QStringList& parameters) {
        QStringList args = {"--validate", "--agent", "fence_vtr", "--option",
                            "settings=" + settingsPath_};
        for (const QString& p : parameters)
            args << QStringLiteral("--option") << p;
        return stonithAdmin(args);
    }

    QString agents_;
};

// stonith_admin prints the metadata with actions of its own added (start and stop, with
// attributes the fence agents' schema does not know), so the schema checks the agent's own
// output in FenceOptionsTest; here the manager must find every parameter.
TEST_F(FenceClusterTest, StonithAdminReadsTheMetadata) {
    const CliResult r = stonithAdmin({"--metadata", "--agent", "fence_vtr"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("<resource-agent name=\"fence_vtr\"")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("<vendor-url>")) << r.out.toStdString();
    for (const char* name :
         {"ip", "username", "password", "password_script", "plug", "port", "plug_separator",
          "delay", "login_timeout", "power_wait", "power_timeout", "shell_timeout", "retry_on",
          "debug_file", "quiet", "verbose", "settings"}) {
        EXPECT_TRUE(r.out.contains("<parameter name=\"" + QByteArray(name) + "\""))
            << name << " missing";
    }
}

TEST_F(FenceClusterTest, StonithAdminValidatesWhatAResourceWouldHold) {
    const QStringList login = {"ip=127.0.0.5", "username=fencer", "password=" + kAdminPassword};
    const QString debugFile = dir_.filePath(QStringLiteral("fence.log"));
    struct Case {
        const char* label;
        QStringList parameters;
        const char* message;  // nullptr: valid
    };
    const Case cases[] = {
        {"the address and login", login, nullptr},
        {"the common parameters pcs passes",
         login + QStringList{"delay=5", "login_timeout=10", "power_wait=1", "power_timeout=30",
                             "shell_timeout=5", "retry_on=2", "plug_separator=+", "port=3+4",
                             "verbose=0", "quiet=0", "debug_file=" + debugFile},
         nullptr},
        {"two outlets from a host map", login + QStringList{"pcmk_host_map=node2:3,4", "port=3,4"},
         nullptr},
        {"a quoted address", {"ip=\"127.0.0.5\"", "username=fencer", "password=x"}, nullptr},
        {"an outlet beyond the bar", login + QStringList{"port=3,9"},
         "there is no outlet 9; outlets are numbered 1 to 8"},
        {"no password", {"ip=127.0.0.5", "username=fencer"}, "no password"},
        {"a time-out too small", login + QStringList{"power_timeout=0.0001"},
         "--power-timeout \"0.0001\" must be a number of seconds from 0.1"},
        {"a delay that is no number", login + QStringList{"delay=soon"}, "--delay \"soon\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CliResult r = validate(c.parameters);
        const QByteArray all = r.out + r.err;
        // A failure's code is stonith_admin's reading of the message: 124 (a time-out) when it
        // names one of the *_timeout parameters.
        EXPECT_EQ(r.exitCode != 0, c.message != nullptr) << all.toStdString();
        EXPECT_TRUE(all.contains(c.message ? "Validation of fence_vtr failed"
                                           : "Validation of fence_vtr succeeded"))
            << all.toStdString();
        if (c.message) {
            EXPECT_TRUE(all.contains(c.message)) << all.toStdString();
        }
        // stonith_admin adds nodename=; nothing about it may reach the administrator.
        EXPECT_FALSE(all.contains("warning")) << all.toStdString();
        EXPECT_TRUE(ShowsNoPassword(all)) << all.toStdString();
    }
}
