// Where vtrctl takes the user name and password from when several places offer one: the order
// the help text and the README promise, the password script, and the settings' default user.
#include <QFile>

#include "CliDeviceFixture.h"

namespace {

// Gives vtrctl competing credentials and tells from the exit code and the simulated device's
// request log which one it used. A test adds its device first, because that also writes the
// settings with the shared port, then rebuilds the store for each case that needs one and runs the
// status verb. Exit code 0 means the device accepted the login, 1 here that it refused it, and 2
// that vtrctl stopped before asking.
class CredentialSources : public CliDeviceTest {
  protected:
    // A password file readable by its owner only; a blank in the name tests the script's quoting.
    QString secretFile(const QString& name, const QString& content) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Permissions are narrowed before the password is written, so it never lies in a file open
        // to others.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The newline is not part of the password: the cases that expect success work only if
        // vtrctl drops it.
        f.write(content.toLatin1() + "\n");
        return path;
    }
};

TEST_F(CredentialSources, PasswordSourcesWinInTheDocumentedOrder) {
    SimulatedDevice& device = addDevice(2);
    const QString right = secretFile(QStringLiteral("right pw"), kAdminPassword);
    const QString wrong = secretFile(QStringLiteral("wrong pw"), QStringLiteral("Not-it-123"));
    // One script uses single quotes and the other double quotes, so both must hold a path with a
    // blank together as one word.
    const QString rightScript = QStringLiteral("cat '%1'").arg(right);
    const QString wrongScript = QStringLiteral("cat \"%1\"").arg(wrong);
    // Run only when it wins: its failure would end the run with exit code 2.
    const QString failingScript = QStringLiteral("false");

    struct Case {
        const char* label;
        QStringList args;
        QString environment;  // VTR_PASSWORD
        QString saved;        // the store record's password for kAdminName
        int exitCode;
    };
    // Each case gives the sources different passwords, so the outcome names the winner. In "file
    // beats the environment" the file holds the wrong password and VTR_PASSWORD the right one;
    // exit code 1 proves the file was used.
    const Case cases[] = {
        {"file beats script",
         {"--password-file", right, "--password-script", failingScript},
         QString(),
         QString(),
         0},
        {"file beats the environment", {"--password-file", wrong}, kAdminPassword, QString(), 1},
        {"script alone", {"--password-script", rightScript}, QString(), QString(), 0},
        {"script beats the environment",
         {"--password-script", wrongScript},
         kAdminPassword,
         QString(),
         1},
        {"script beats the saved password",
         {"--password-script", rightScript},
         QString(),
         QStringLiteral("Not-it-123"),
         0},
        {"environment beats the saved password",
         {},
         QStringLiteral("Not-it-123"),
         kAdminPassword,
         1},
        {"saved password last", {}, QString(), kAdminPassword, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // storeDevice appends, so without this the records of earlier cases would stay in the
        // store under the same name.
        QFile::remove(storePath());
        storeDevice(QStringLiteral("Rack 2"), address(2), DeviceIdentity(), kAdminName, c.saved);
        // The environment password is passed even when empty, which leaves VTR_PASSWORD unset;
        // omitting the argument would fall back to run's default, the admin password.
        const CliResult r = run(QStringLiteral("status"),
                                QStringList{"Rack 2", "-u", kAdminName} + c.args, c.environment);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        // last() must not be called on an empty list, so this has to stop the test first.
        ASSERT_FALSE(device.log().entries().isEmpty());
        // Exit code 1 alone would not show why the run failed; the log confirms that the device
        // refused the credentials.
        EXPECT_EQ(device.log().entries().last().outcome,
                  c.exitCode == 0 ? RequestLogEntry::Outcome::Answered
                                  : RequestLogEntry::Outcome::BadCredentials);
    }
}

TEST_F(CredentialSources, AFailingPasswordScriptStopsBeforeAnyDeviceIsAsked) {
    addDevice(2);
    const QString marker = dir_.filePath(QStringLiteral("stdin seen"));
    struct Case {
        QString script;
        const char* message;
    };
    // In the last case cat gets "$HOME;touch" and the marker path as two plain file names. Neither
    // exists, so it fails, and the marker is never created.
    const Case cases[] = {
        {QStringLiteral("false"), "the password script \"false\" failed (exit code 1)"},
        {QStringLiteral("true"), "the password script \"true\" printed no password"},
        // Its input is empty, not ours: it cannot wait for a terminal.
        {QStringLiteral("cat"), "printed no password"},
        {QStringLiteral("/nonexistent/pw-tool"), "could not be started"},
        {QStringLiteral("cat 'open"), "unclosed quote"},
        {QStringLiteral("   "), "the password script is empty"},
        // Words are not expanded and there is no shell to run a second command.
        {QStringLiteral("cat $HOME;touch '%1'").arg(marker), "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        // The right password is in VTR_PASSWORD throughout, so a silent fallback after the
        // script's failure would show up as exit code 0.
        const CliResult r =
            run(QStringLiteral("status"),
                {address(2), "-u", kAdminName, "--password-script", c.script}, kAdminPassword);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(marker));
    // Checked once after the loop, this covers the runs of every case.
    EXPECT_TRUE(sim_.device(0).log().isEmpty());
}

TEST_F(CredentialSources, UserNameComesFromTheOptionThenTheStoreThenTheSettings) {
    SimulatedDevice& device = addDevice(2);
    struct Case {
        const char* label;
        QStringList args;
        QString savedUser;
        QByteArray settings;
        QString expectedUser;
    };
    const QByteArray defaultAdmin = "defaultUserName = " + kAdminName.toLatin1() + "\n";
    const QByteArray defaultGuest = "defaultUserName = " + kUserName.toLatin1() + "\n";
    const Case cases[] = {
        {"settings only", {}, QString(), defaultAdmin, kAdminName},
        {"saved user beats the settings", {}, kUserName, defaultAdmin, kUserName},
        {"-u beats both", {"-u", kAdminName}, kUserName, defaultGuest, kAdminName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Rewrites the whole file, so the default user of the previous case is gone while the
        // device port is kept.
        writeSettings(c.settings);
        QFile::remove(storePath());
        storeDevice(QStringLiteral("Rack 2"), address(2), DeviceIdentity(), c.savedUser);
        // The password belongs to the expected user, so picking the other name would also fail the
        // login.
        const QString password = c.expectedUser == kAdminName ? kAdminPassword : kUserPassword;
        const CliResult r = run(QStringLiteral("status"), QStringList{"Rack 2"} + c.args, password);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        ASSERT_FALSE(device.log().entries().isEmpty());
        EXPECT_EQ(device.log().entries().last().userName, c.expectedUser);
    }

    // Without any of the three the message says what to give.
    writeSettings();
    QFile::remove(storePath());
    // run still supplies the admin password by default, so the user name is the only thing
    // lacking.
    const CliResult none = run(QStringLiteral("status"), {address(2)});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("no user name")) << none.err.toStdString();
}

}  // namespace
