// vtrctl on, off and cycle: the request bytes against a scripted peer, and --wait against a
// simulated device whose outlets pass through pending states.
#include <QJsonArray>
#include <QJsonObject>
#include <cstring>

#include "CliDeviceFixture.h"
#include "protocol/Protocol.h"
#include "support/ScriptedPeer.h"

namespace {

// A status reply written out by hand: outlets 1 and 3 present and on, delay 7, cycle 12.
QByteArray HandStatusReply() {
    QByteArray reply(222, '\0');
    reply[1] = 1;  // outlet 1 on
    reply[3] = 1;  // outlet 3 on
    reply[9] = 1;  // outlet 1 present
    reply[11] = 1;
    std::memcpy(reply.data() + 17, "Router", 6);
    std::memcpy(reply.data() + 17 + 2 * 21, "Switch", 6);
    reply[193] = 7;
    reply[194] = 12;
    std::memcpy(reply.data() + 195, "Scripted", 8);
    return reply;
}

// The plaintext a request must have: 'C', user and password fields, action, mask, times.
QByteArray HandRequest(quint8 action, quint8 mask, int delay = -1, int cycle = -1) {
    QByteArray bytes(48, '\0');
    bytes[0] = 'C';
    const QByteArray user = kAdminName.toLatin1();
    const QByteArray password = kAdminPassword.toLatin1();
    std::memcpy(bytes.data() + 1, user.constData(), static_cast<size_t>(user.size()));
    std::memcpy(bytes.data() + 22, password.constData(), static_cast<size_t>(password.size()));
    bytes[43] = static_cast<char>(action);
    bytes[44] = static_cast<char>(mask);
    if (delay >= 0) {
        bytes[45] = static_cast<char>(delay);
        bytes[46] = static_cast<char>(cycle);
    }
    return bytes;
}

class OutletVerb : public CliDeviceTest {
  protected:
    void SetUp() override {
        CliDeviceTest::SetUp();
        ASSERT_TRUE(peer_.listen());
        port_ = peer_.port();
        writeSettings();
    }

    QList<QByteArray> plaintexts() const {
        QList<QByteArray> list;
        for (const QByteArray& wire : peer_.received()) {
            EXPECT_EQ(wire.size(), 48);
            list << Protocol::UnframeRequest(wire);
        }
        return list;
    }

    ScriptedPeer peer_;
};

TEST_F(OutletVerb, GivenTimesTravelInOneCommand) {
    peer_.script(ScriptedPeer::Step::reply(HandStatusReply()));
    const CliResult r = run(QStringLiteral("on"), {"127.0.0.1", "-u", kAdminName, "--outlets",
                                                   "all", "--delay", "5", "--cycle", "10"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(plaintexts(), QList<QByteArray>{HandRequest(2, 0xFF, 5, 10)});
    EXPECT_EQ(r.out, "127.0.0.1  On sent to outlets all  Scripted  on:1,3  0.0 A / 0.0 A\n")
        << r.out.toStdString();
}

// Named outlets are checked against the device's status first; the command keeps the given
// times.
TEST_F(OutletVerb, NamedOutletsAreCheckedBeforeTheCommand) {
    peer_.script(ScriptedPeer::Step::reply(HandStatusReply()));
    peer_.script(ScriptedPeer::Step::reply(HandStatusReply()));
    const CliResult r =
        run(QStringLiteral("off"), {"127.0.0.1", "-u", kAdminName, "--outlets", "1,3", "--delay",
                                    "5", "--cycle", "10", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(plaintexts(), (QList<QByteArray>{HandRequest(1, 0), HandRequest(3, 0x05, 5, 10)}));
    const QJsonObject entry = onlyEntry(r);
    const QJsonObject action = entry.value("action").toObject();
    EXPECT_EQ(action.value("name").toString(), "off");
    EXPECT_EQ(action.value("outlets").toArray(), (QJsonArray{1, 3}));
    EXPECT_EQ(action.value("delay").toInt(), 5);
    EXPECT_EQ(action.value("cycle").toInt(), 10);
    EXPECT_TRUE(entry.value("settled").isNull());  // not asked to wait
    EXPECT_TRUE(entry.value("ok").toBool());
}

// The scripted device has outlets 1 and 3 only: outlet 2 fails with exit 1 and nothing is
// switched; outlet 9 is beyond any bar and is a usage error before anything is sent.
TEST_F(OutletVerb, OutletsTheDeviceLacksAreNeverSent) {
    peer_.script(ScriptedPeer::Step::reply(HandStatusReply()));
    const CliResult r =
        run(QStringLiteral("cycle"), {"127.0.0.1", "-u", kAdminName, "--outlets", "1,2", "--json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(plaintexts(), QList<QByteArray>{HandRequest(1, 0)});  // the status query only
    const QJsonObject entry = onlyEntry(r);
    EXPECT_EQ(entry.value("error").toObject().value("kind").toString(), "outlet");
    EXPECT_TRUE(entry.value("action").isNull());
    EXPECT_TRUE(
        r.err.contains("127.0.0.1: the device has no outlet 2 (it has 1,3); nothing was "
                       "sent"))
        << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("sent to")) << r.out.toStdString();
}

TEST_F(OutletVerb, MissingTimesComeFromTheDevicesStatus) {
    peer_.script(ScriptedPeer::Step::reply(HandStatusReply()));
    peer_.script(ScriptedPeer::Step::reply(HandStatusReply()));
    const CliResult r =
        run(QStringLiteral("off"), {"127.0.0.1", "-u", kAdminName, "--outlets", "all"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QByteArray> sent = plaintexts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0), HandRequest(1, 0));  // the status query: 45 bytes and padding
    EXPECT_EQ(sent.at(1), HandRequest(3, 0xFF, 7, 12));
}

TEST_F(OutletVerb, OnlyTheGivenTimeReplacesTheDevicesOne) {
    peer_.script(ScriptedPeer::Step::reply(HandStatusReply()));
    peer_.script(ScriptedPeer::Step::reply(HandStatusReply()));
    const CliResult r = run(QStringLiteral("cycle"),
                            {"127.0.0.1", "-u", kAdminName, "--outlets", "3", "--cycle", "99"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QByteArray> sent = plaintexts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(1), HandRequest(4, 0x04, 7, 99));
}

TEST_F(OutletVerb, BadOutletsOrTimesAreUsageErrorsAndSendNothing) {
    const QStringList cases[] = {
        {"--outlets", "9"},
        {"--outlets", "1,,2"},
        {"--outlets", "0"},
        {"--outlets", "3-1"},
        {"--outlets", "1-9"},
        {},
        {"--outlets", "1", "--cycle", "0"},
        {"--outlets", "1", "--delay", "100"},
        {"--outlets", "1", "--delay", "-1"},
    };
    for (const QStringList& extra : cases) {
        const CliResult r =
            run(QStringLiteral("on"), QStringList{"127.0.0.1", "-u", kAdminName} + extra);
        EXPECT_EQ(r.exitCode, 2) << extra.join(' ').toStdString();
    }
    EXPECT_EQ(peer_.connections(), 0);
}

class OutletWait : public CliDeviceTest {};

TEST_F(OutletWait, WaitAsksAgainUntilEveryOutletHasSettled) {
    SimulatedDevice& device = addDevice(2);  // one device second lasts 40 ms
    const QStringList args{address(2), "-u", kAdminName, "--outlets", "1,2",
                           "--delay",  "3",  "--cycle",  "2",         "--json"};

    const CliResult quick = run(QStringLiteral("on"), args);
    ASSERT_EQ(quick.exitCode, 0) << quick.err.toStdString();
    // Without --wait the answer to the command shows the outlets still pending.
    EXPECT_EQ(onlyEntry(quick).value("outlets").toArray().at(0).toObject().value("code"), 4);
    EXPECT_EQ(RequestsOf(device), (QStringList{"C1", "C2"}));

    device.clearLog();
    const CliResult waited = run(QStringLiteral("cycle"), args + QStringList{"--wait"});
    ASSERT_EQ(waited.exitCode, 0) << waited.err.toStdString();
    const QJsonObject entry = onlyEntry(waited);
    EXPECT_TRUE(entry.value("settled").toBool());
    const QJsonArray outlets = entry.value("outlets").toArray();
    EXPECT_EQ(outlets.at(0).toObject().value("state").toString(), "On");
    EXPECT_EQ(outlets.at(1).toObject().value("state").toString(), "On");
    const QStringList requests = RequestsOf(device);
    ASSERT_GE(requests.size(), 3);
    EXPECT_EQ(requests.mid(0, 2), (QStringList{"C1", "C4"}));
    EXPECT_EQ(requests.mid(2), QStringList(requests.size() - 2, QStringLiteral("C1")));
    EXPECT_EQ(device.outletState(1), 1);
}

// A device with the longest times would be waited for over ten minutes; --timeout ends the
// wait with a time-out and says the outlets did not settle.
TEST_F(OutletWait, TimeoutBoundsTheWait) {
    addDevice(2, [](SimDeviceConfig& c) { c.secondMs = 1000; });
    const CliResult r = run(QStringLiteral("cycle"),
                            {address(2), "-u", kAdminName, "--outlets", "1", "--delay", "99",
                             "--cycle", "99", "--wait", "--timeout", "2", "--json"},
                            kAdminPassword, 15000);
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    const QJsonObject entry = onlyEntry(r);
    EXPECT_FALSE(entry.value("settled").toBool(true));
    EXPECT_EQ(entry.value("action").toObject().value("name").toString(), "cycle");
    EXPECT_EQ(entry.value("error").toObject().value("kind").toString(), "timeout");
    EXPECT_TRUE(r.err.contains("127.0.0.2: outlets still changing after")) << r.err.toStdString();
}

}  // namespace
