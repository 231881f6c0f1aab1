// fence_vtr's parameters: standard input, checks without a device, the metadata, the password
// script and the settings found in the usual places.

#include <QFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <set>

#include "fence/FenceFixture.h"

// The tests run fence_vtr as a real process, by options or by key=value lines, and judge it by
// exit code, output and, where a simulated power bar takes part, its outlet states and request
// log. addDevice has to come before a run that reaches the bar, since it starts the simulator and
// writes the settings holding its port. runAgent already checks each run for a timeout, a crash
// and a printed password, so the tests add only what is special to them. The log grows through a
// whole test, so one count at the end covers several runs.
TEST_F(FenceAgentTest, ReadsKeyValueLinesFromStandardInputWithoutOptions) {
    SimulatedDevice& device = addDevice(2);
    const CliResult off = fenceStdin(
        "# as a cluster manager writes them, with the older key names\n"
        "option=off\n"
        "ipaddr=\"127.0.0.2\"\n"  // quoted, as some tools write values
        "login=" +
        text(kAdminName) + "\npasswd=\"" + text(kAdminPassword) +
        "\"\n"
        "  port = Switch  \n"
        "nodename=node-7\n"  // sent with every request: no warning
        "nodeid=7\n"
        "lgoin=x\n" +
        text(kUserPassword) + "\n");  // a stray line: ignored, never repeated
    EXPECT_EQ(off.exitCode, 0) << off.err.toStdString();
    EXPECT_EQ(off.out, "Success: Powered OFF\n");
    // Outlet 3 carries the name Switch and starts on (0x05 sets outlets 1 and 3), so its being off
    // shows that the blanks around "port = Switch" were trimmed and the name was resolved to a
    // number.
    EXPECT_EQ(device.outletState(3), kOff);
    EXPECT_FALSE(off.err.contains("nodename")) << off.err.toStdString();
    EXPECT_FALSE(off.err.contains("nodeid")) << off.err.toStdString();
    EXPECT_TRUE(off.err.contains("line 10: unknown key \"lgoin\" ignored"))
        << off.err.toStdString();
    // The stray line holds a real password, so the warning may give its position only; runAgent's
    // password check would fail if the text were echoed.
    EXPECT_TRUE(off.err.contains("line 11 is no key=value line")) << off.err.toStdString();

    const CliResult status =
        fenceStdin("action=status\nip=127.0.0.2\nusername=" + text(kAdminName) +
                   "\npassword=" + text(kAdminPassword) + "\nplug=3\nverbose\n");
    // Status reports the outlet through the exit code as well: 2 stands for off, 0 for on. A 2 is
    // therefore an answer here, while a failed run gives 1.
    EXPECT_EQ(status.exitCode, 2) << status.err.toStdString();
    EXPECT_EQ(status.out, "Status: OFF\n");
    EXPECT_TRUE(status.err.contains("outlet 3 (\"Switch\")")) << "verbose steps on stderr";

    // Without options and without input nothing is known: no address.
    const CliResult empty = runAgent({});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_TRUE(empty.err.contains("no power bar")) << empty.err.toStdString();
    // The log spans all three runs: switching off leaves C1 and C3, the status query one more C1,
    // and the run without an address adds nothing.
    EXPECT_EQ(RequestsOf(device), QStringList({"C1", "C3", "C1"}));
}

TEST_F(FenceAgentTest, ValidateAllChecksTheOptionsWithoutContactingTheDevice) {
    SimulatedDevice& device = addDevice(2);
    struct Case {
        const char* label;
        QStringList args;
        const char* message;  // nullptr: valid
    };
    // No file is created at this path; the last case depends on its absence.
    const QString missing = dir_.filePath(QStringLiteral("missing.ini"));
    // Apart from the first three rows, each row is meant to fail for the one reason its label
    // names, and message is a fragment that stderr must contain. The DNS name needs only a valid
    // form, and leaving out the plug is accepted for validate-all but not for off. The stray
    // argument is number 7 because the loop puts four arguments in front: --settings, its path, -o
    // and validate-all are 1 to 4, -a and the address 5 and 6.
    const Case cases[] = {
        {"valid", {"-a", "127.0.0.2", "-l", "boss", "-p", "x", "-n", "1"}, nullptr},
        {"valid with a DNS name",
         {"-a", "pdu-7.rack.example", "-l", "boss", "-p", "x", "-n", "Web"},
         nullptr},
        {"without a plug", {"-a", "127.0.0.2", "-l", "boss", "-p", "x"}, nullptr},
        {"bad address", {"-a", "127.0.0.256", "-l", "b", "-p", "x", "-n", "1"}, "127.0.0.256"},
        {"IPv6", {"-a", "fe80::1", "-l", "b", "-p", "x", "-n", "1"}, "IPv4 only"},
        {"bad name", {"-a", "pdu_7", "-l", "b", "-p", "x", "-n", "1"}, "neither an IPv4"},
        {"no address", {"-l", "b", "-p", "x", "-n", "1"}, "no power bar"},
        {"bad port",
         {"-a", "127.0.0.2", "-u", "70000", "-l", "b", "-p", "x", "-n", "1"},
         "not a port number"},
        {"no user", {"-a", "127.0.0.2", "-p", "x", "-n", "1"}, "no user name"},
        {"no password", {"-a", "127.0.0.2", "-l", "b", "-n", "1"}, "no password"},
        {"two password sources",
         {"-a", "127.0.0.2", "-l", "b", "-p", "x", "-S", "cat pw", "-n", "1"},
         "not both"},
        {"script program missing",
         {"-a", "127.0.0.2", "-l", "b", "-S", "/nonexistent/pw-tool", "-n", "1"},
         "not an executable"},
        {"script with an open quote",
         {"-a", "127.0.0.2", "-l", "b", "-S", "cat 'pw", "-n", "1"},
         "unclosed quote"},
        {"off without a plug", {"-a", "127.0.0.2", "-l", "b", "-p", "x", "-o", "off"}, "no outlet"},
        {"plug 0", {"-a", "127.0.0.2", "-l", "b", "-p", "x", "-n", "0"}, "there is no outlet 0"},
        {"plug 9", {"-a", "127.0.0.2", "-l", "b", "-p", "x", "-n", "9"}, "there is no outlet 9"},
        {"plug name too long",
         {"-a", "127.0.0.2", "-l", "b", "-p", "x", "-n", "A name far too long for it"},
         "at most 20"},
        {"zero power timeout",
         {"-a", "127.0.0.2", "-l", "b", "-p", "x", "-n", "1", "--power-timeout", "0"},
         "--power-timeout"},
        {"unknown action",
         {"-a", "127.0.0.2", "-l", "b", "-p", "x", "-o", "dance"},
         "unknown action \"dance\""},
        {"unknown option", {"--bogus=1"}, "unknown option --bogus"},
        {"option without its value", {"-a", "127.0.0.2", "-p"}, "-p needs a value"},
        {"stray argument", {"-a", "127.0.0.2", "secret-looking"}, "argument 7 is no option"},
        {"missing settings file", {"--settings", missing, "-a", "127.0.0.2"}, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A case's own -o or --settings comes later and wins.
        const CliResult r =
            runAgent(QStringList{"--settings", settingsPath_, "-o", "validate-all"} + c.args);
        EXPECT_EQ(r.exitCode, c.message ? 1 : 0) << r.err.toStdString();
        if (c.message) {
            EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        } else {
            // A valid set of options must leave stderr empty, so a mere warning fails the case
            // too.
            EXPECT_EQ(r.err, "");
        }
        // A stray argument may be a password that lost its option, so it is reported by position
        // and its text must not appear.
        EXPECT_FALSE(r.err.contains("secret-looking"));
    }
    // The device was running and reachable throughout, so an empty log means that no case
    // contacted it, not even the ones with valid options or with -o off.
    EXPECT_TRUE(device.log().entries().isEmpty());
}

TEST_F(FenceAgentTest, TheUserNameMayComeFromTheSettings) {
    SimulatedDevice& device = addDevice(2);
    // This truncates and rewrites the file addDevice wrote. The device port survives because
    // writeSettings falls back to port_ when no port is passed.
    writeSettings("defaultUserName = " + text(kAdminName) + "\n");
    const CliResult r = runAgent(
        {"--settings", settingsPath_, "-a", "127.0.0.2", "-p", kAdminPassword, "-o", "monitor"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // An assertion rather than an expectation, because first() on the next line needs a non-empty
    // list.
    ASSERT_EQ(device.log().entries().size(), 1u);
    EXPECT_EQ(device.log().entries().first().userName, kAdminName);
}

TEST_F(FenceAgentTest, ThePasswordScriptsFirstLineIsThePassword) {
    SimulatedDevice& device = addDevice(2);
    const QString secretFile = dir_.filePath(QStringLiteral("pw file"));
    QFile pw(secretFile);
    ASSERT_TRUE(pw.open(QIODevice::WriteOnly));
    pw.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The second line must not reach the password: the login below succeeds only if reading stops
    // at the first line break and drops it.
    pw.write(text(kAdminPassword) + "\nsecond line\n");
    // Closing writes out the buffered text before the script, a separate process, reads the file.
    pw.close();

    // The file name holds a blank: quoting works as in a shell, without one.
    const CliResult ok =
        fenceStdin("action=on\nip=127.0.0.2\nusername=" + text(kAdminName) +
                   "\npassword_script=cat '" + secretFile.toLocal8Bit() + "'\nplug=2\n");
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    // Outlet 2 starts off, so finding it on proves that the device accepted the password the
    // script printed.
    EXPECT_EQ(device.outletState(2), kOn);

    // The program itself exists here, so it is cat's failing exit that must be caught; the message
    // names the program without its arguments.
    const CliResult failing = runAgent({"--settings", settingsPath_, "-a", "127.0.0.2", "-l",
                                        kAdminName, "-S", "cat /nonexistent/pw", "-o", "monitor"});
    EXPECT_EQ(failing.exitCode, 1);
    EXPECT_TRUE(failing.err.contains("the password script \"cat\" failed"))
        << failing.err.toStdString();
    // The program true succeeds but prints nothing, which must count as a failure of its own and
    // not as an empty password.
    const CliResult silent = runAgent({"--settings", settingsPath_, "-a", "127.0.0.2", "-l",
                                       kAdminName, "-S", "true", "-o", "monitor"});
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_TRUE(silent.err.contains("printed no password")) << silent.err.toStdString();
    // Both entries come from the first run, which switched the outlet; the two runs without a
    // password stopped before sending a request.
    EXPECT_EQ(device.log().entries().size(), 2u);
}

TEST_F(FenceAgentTest, MetadataIsWellFormedXmlListingEveryActionAndParameter) {
    const CliResult r = runAgent({"-o", "metadata"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    QXmlStreamReader xml(r.out);
    QString root;
    // Names of the elements open at the moment, outermost first. Each start element pushes one and
    // each end element pops one, except longdesc.
    QStringList path;
    std::set<QString> actions;
    std::map<QString, QXmlStreamAttributes> parameters;
    QString parameter;
    std::map<QString, std::set<QString>> childrenOf;
    bool longdesc = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // Copied to a string of its own because readElementText below moves the reader on,
            // while the name is still compared afterwards.
            const QString name = xml.name().toString();
            if (path.isEmpty())
                root = name;
            if (name == QLatin1String("resource-agent")) {
                EXPECT_EQ(xml.attributes().value(QStringLiteral("name")),
                          QStringLiteral("fence_vtr"));
                EXPECT_FALSE(xml.attributes().value(QStringLiteral("shortdesc")).isEmpty());
            }
            // readElementText also consumes the closing tag, so longdesc must stay off the path:
            // no end element would arrive here to pop it, and later pops would remove the wrong
            // names.
            if (name == QLatin1String("longdesc"))
                longdesc = !xml.readElementText().isEmpty();
            else
                path << name;
            if (name == QLatin1String("action") && path.contains(QStringLiteral("actions")))
                actions.insert(xml.attributes().value(QStringLiteral("name")).toString());
            if (name == QLatin1String("parameter")) {
                parameter = xml.attributes().value(QStringLiteral("name")).toString();
                parameters[parameter] = xml.attributes();
            } else if (path.contains(QStringLiteral("parameter"))) {
                // The enclosing parameter is the last one started, so its child elements are
                // collected under that name. The set keeps one entry per element name, however
                // often it occurs.
                childrenOf[parameter].insert(name);
            }
        } else if (xml.isEndElement()) {
            path.removeLast();
        }
    }
    // The loop also ends on malformed XML, because atEnd turns true after an error; only this
    // check tells a complete document from a broken one.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, QStringLiteral("resource-agent"));
    EXPECT_TRUE(longdesc);
    // Comparing whole sets makes an additional action fail as well as a missing one. The
    // parameters below are looked up by name, so an additional one would pass.
    EXPECT_EQ(actions, (std::set<QString>{"on", "off", "reboot", "status", "list", "list-status",
                                          "monitor", "metadata", "manpage", "validate-all"}));
    for (const char* name :
         {"action", "ip", "ipport", "username", "password", "password_script", "plug", "port",
          "settings", "power_timeout", "delay", "login_timeout", "power_wait", "shell_timeout",
          "retry_on", "plug_separator", "debug_file", "quiet", "verbose"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(parameters.count(QString::fromLatin1(name)), 1u);
        EXPECT_EQ(childrenOf[QString::fromLatin1(name)],
                  (std::set<QString>{"getopt", "content", "shortdesc"}));
    }
    // plug and port name the same thing: the newer name is the required one and the older is
    // marked as deprecated.
    EXPECT_EQ(parameters[QStringLiteral("plug")].value(QStringLiteral("required")),
              QStringLiteral("1"));
    EXPECT_EQ(parameters[QStringLiteral("port")].value(QStringLiteral("deprecated")),
              QStringLiteral("1"));
}

TEST_F(FenceAgentTest, SettingsAreFoundInTheUsersConfigFolderWithoutAnOption) {
    SimulatedDevice& device = addDevice(2);
    // The device port is only in the user's file; the built-in port would reach nothing.
    writeSettingsTo(dir_.filePath(QStringLiteral("config/vtrtool/vtrtool.ini")),
                    "defaultUserName = " + text(kAdminName) + "\n");
    const CliResult r =
        runAgent({"-a", "127.0.0.2", "-p", kAdminPassword, "-o", "status", "-n", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(device.log().entries().size(), 1u);

    // VTRTOOL_SETTINGS comes first, and a file it names must exist.
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("VTRTOOL_SETTINGS"), dir_.filePath(QStringLiteral("none.ini")));
    // The user's file is still in place and would serve, so the failure shows that a missing named
    // file is not passed over. The empty input and 30000 are runAgent's defaults, repeated to
    // reach the env parameter.
    const CliResult named = runAgent({"-a", "127.0.0.2", "-p", kAdminPassword, "-o", "monitor"},
                                     QByteArray(), 30000, env);
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_TRUE(named.err.contains("none.ini")) << named.err.toStdString();
}

TEST_F(FenceAgentTest, MetadataPassesTheFenceAgentsSchemaUnderEachActionName) {
    const CliResult metadata = runAgent({"-o", "metadata"});
    ASSERT_EQ(metadata.exitCode, 0) << metadata.err.toStdString();
    // The other names cluster tools use for it print the same.
    EXPECT_EQ(fenceStdin("action=meta-data\n").out, metadata.out);
    EXPECT_EQ(runAgent({"-o", "manpage"}).out, metadata.out);

    const QString schema = QStringLiteral("/usr/share/cluster/relaxng/metadata.rng");
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    // Skipping comes after the comparisons above, so a machine without the schema or xmllint still
    // checks that the action names agree.
    if (!QFile::exists(schema) || xmllint.isEmpty())
        GTEST_SKIP() << "the fence agents' schema (package fence-agents) or xmllint "
                        "(libxml2-utils) is not installed";
    const QString path = dir_.filePath(QStringLiteral("metadata.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(metadata.out);
    file.close();
    QProcess check;
    check.start(xmllint, {"--noout", "--relaxng", schema, path});
    // False also when xmllint could not start or ran too long, in which case its exit code would
    // mean nothing.
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
}
