// fence_vtr's actions against simulated power bars on loopback.

#include <QHostInfo>

#include "fence/FenceFixture.h"
#include "protocol/Protocol.h"

namespace {

// Runs the agent against simulated power bars and judges each run by its exit code, its output,
// the requests the bar logged and the outlet states left behind. A test adds a bar with
// addDevice(N), which answers at 127.0.0.N, and passes the same N to fence(). In the request lists
// C1 asks for the outlets, C2 switches on and C3 switches off, and their order matters as much as
// the final state. Tables of cases share one bar, so a loop resets the log or the states wherever
// a case depends on them.
struct ActionCase {
    const char* label;
    QStringList args;
    // Status answers 2 for an outlet that is off, so 2 is a result here and not a failure;
    // failures exit with 1.
    int exitCode;
    QByteArray out;
    int outlet;           // the outlet whose state is checked afterwards; 0: none
    // Cases without an outlet leave this out; no state code, being unsigned, can equal -1.
    int stateAfter = -1;  // the state code it must have then
};

}  // namespace

TEST_F(FenceAgentTest, EachActionReportsAndSwitchesTheNamedOutlet) {
    SimulatedDevice& device = addDevice(2);
    const ActionCase cases[] = {
        {"status of an outlet that is on", {"-o", "status", "-n", "1"}, 0, "Status: ON\n", 1, kOn},
        {"status of an outlet that is off",
         {"-o", "status", "-n", "2"},
         2,
         "Status: OFF\n",
         2,
         kOff},
        {"status by name in another case",
         {"-o", "status", "-n", "sWITCH"},
         0,
         "Status: ON\n",
         3,
         kOn},
        {"on", {"-o", "on", "-n", "2"}, 0, "Success: Powered ON\n", 2, kOn},
        {"off by name", {"--action=off", "--plug=switch"}, 0, "Success: Powered OFF\n", 3, kOff},
        {"off of an outlet already off", {"-ooff", "-n4"}, 0, "Success: Already OFF\n", 4, kOff},
        {"on of an outlet already on",
         {"-o", "on", "-n", "web"},
         0,
         "Success: Already ON\n",
         1,
         kOn},
        {"list", {"-o", "list"}, 0, "1,Web\n2,Database\n3,Switch\n4,Spare\n5,Spare\n", 0},
        {"list-status",
         {"-o", "list-status"},
         0,
         "1,Web,on\n2,Database,off\n3,Switch,on\n4,Spare,off\n5,Spare,off\n",
         0},
        {"monitor", {"-o", "monitor"}, 0, "", 0},
    };
    // The log is not cleared between cases, so the check for C4 after the loop covers the requests
    // of the whole table.
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts with outlets 1 and 3 on and the others off. Without this the "on" case
        // would leave 2 on and "off by name" would leave 3 off, and list-status would no longer
        // print "2,Database,off" and "3,Switch,on".
        for (int k = 1; k <= 5; ++k)
            device.setOutletState(k, k == 1 || k == 3 ? kOn : kOff);
        const CliResult r = fence(2, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        if (c.outlet) {
            EXPECT_EQ(device.outletState(c.outlet), c.stateAfter);
        }
    }
    // The cycle command is never used: a fenced node must really lose power.
    EXPECT_FALSE(RequestsOf(device).contains(QStringLiteral("C4")));
}

// Both passing states count as off and give exit code 2, the same as a settled Off.
TEST_F(FenceAgentTest, StatusCallsTheOutletOffWhileItWaitsToComeOn) {
    SimulatedDevice& device = addDevice(2);
    device.setOutletState(1, kPendOn);
    EXPECT_EQ(fence(2, {"-o", "status", "-n", "1"}).exitCode, 2);
    device.setOutletState(1, kReboot);
    EXPECT_EQ(fence(2, {"-o", "status", "-n", "1"}).exitCode, 2);
    // A code the agent does not know must end as an error with exit code 1: neither 0 nor 2 may
    // come out, since a caller would take those for a real on or off.
    device.setOutletState(1, 77);
    const CliResult unknown = fence(2, {"-o", "status", "-n", "1"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains("unknown state code 77")) << unknown.err.toStdString();
}

// Only a settled Off is "already off": an outlet waiting to come on would give the node its
// power back, so it is switched off like any other.
TEST_F(FenceAgentTest, OffSwitchesAnOutletThatWaitsToComeOn) {
    SimulatedDevice& device = addDevice(2);
    for (const quint8 state : {kPendOn, kReboot}) {
        SCOPED_TRACE(state);
        device.setOutletState(2, state);
        // The comparison below looks at the first two requests in the log, so those of the
        // previous state must be gone.
        device.clearLog();
        const CliResult r = fence(2, {"-o", "off", "-n", "2"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "Success: Powered OFF\n");
        // C3 right after the query shows that the outlet was not taken for "already off". Later
        // requests, such as polls, are left open here.
        EXPECT_EQ(RequestsOf(device).mid(0, 2), QStringList({"C1", "C3"}));
        EXPECT_EQ(device.outletState(2), kOff);
    }
}

TEST_F(FenceAgentTest, RebootTurnsTheOutletOffThenOnAgain) {
    SimulatedDevice& device = addDevice(2);
    // Outlet 1 starts on and outlet 2 off. Both must give the same three requests: unlike the off
    // action, reboot sends C3 even to an outlet that is off already.
    for (const int outlet : {1, 2}) {  // on before, and off before
        device.clearLog();
        const CliResult r = fence(2, {"-o", "reboot", "-n", QString::number(outlet)});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "Success: Rebooted\n");
        EXPECT_EQ(device.outletState(outlet), kOn);
        // No C1 stands between C3 and C2 because this bar switches at once and its reply to C3
        // already reports Off.
        EXPECT_EQ(RequestsOf(device), QStringList({"C1", "C3", "C2"}));
    }
    // Reboot is the default action.
    device.clearLog();
    EXPECT_EQ(fence(2, {"-n", "3"}).out, "Success: Rebooted\n");
    EXPECT_EQ(RequestsOf(device), QStringList({"C1", "C3", "C2"}));
}

// The device is slow to settle: after each request numbered in `steps` the test moves the outlet
// to the next state, as a device does while it switches.
TEST_F(FenceAgentTest, RebootSendsOnOnlyOnceTheOutletReportsOffAndWaitsForOn) {
    // The plain user may not switch outlet 2, so the device leaves it alone and the states come
    // only from the test.
    SimulatedDevice& device = addDevice(2);
    device.setOutletState(2, kOn);
    // The keys count requests from 1. Request 1 is the query and 2 the Off command; poll 3 still
    // sees kReboot, poll 4 sees kOff, so 5 is the On command. Poll 6 sees kPendOn and poll 7 sees
    // kOn, which ends the run. That makes the seven requests expected below; an On command sent
    // before poll 4 would break the order.
    const std::map<int, quint8> steps = {
        {2, kReboot},  // after the Off command: still passing
        {3, kOff},     // after the first poll: settled off
        {5, kPendOn},  // after the On command: waiting for the delay
        {6, kOn},      // after the next poll: on
    };
    int handled = 0;
    QObject::connect(&device, &SimulatedDevice::requestHandled, &device,
                     [&](const RequestLogEntry&) {
                         // Counting before the lookup gives the first request number 1. Requests
                         // without an entry leave the state as it is.
                         const auto step = steps.find(++handled);
                         if (step != steps.end())
                             device.setOutletState(2, step->second);
                     });
    const CliResult r = fence(2, {"-o", "reboot", "-n", "2"}, kUserName, kUserPassword);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Success: Rebooted\n");
    EXPECT_EQ(RequestsOf(device), QStringList({"C1", "C3", "C1", "C1", "C2", "C1", "C1"}));
}

// The plain user may not switch outlet 2, so the bar keeps its state and the agent polls until
// --power-timeout ends the wait. What that means differs by action: a failed "on" is an error,
// while a reboot that got as far as off has done its fencing.
TEST_F(FenceAgentTest, AnOutletThatNeverReachesTheStateFailsWithinThePowerTimeout) {
    SimulatedDevice& device = addDevice(2);
    const CliResult on =
        fence(2, {"-o", "on", "-n", "2", "--power-timeout", "1"}, kUserName, kUserPassword);
    EXPECT_EQ(on.exitCode, 1);
    EXPECT_EQ(on.out, "");
    EXPECT_TRUE(on.err.contains("outlet 2 (\"Database\") still reports Off"))
        << on.err.toStdString();
    EXPECT_TRUE(on.err.contains("guest")) << on.err.toStdString();
    EXPECT_EQ(device.outletState(2), kOff);

    // Reboot: the outlet went off, so the node is fenced, even though it does not come back.
    device.setOutletState(2, kOn);
    device.clearLog();
    // The test plays the part of the bar: it turns the outlet off once the Off command has come,
    // and does nothing for the On command, so the outlet stays off until the time-out.
    QObject::connect(&device, &SimulatedDevice::requestHandled, &device,
                     [&](const RequestLogEntry& e) {
                         if (e.actionOrSection == Protocol::kActionOff)
                             device.setOutletState(2, kOff);
                     });
    const CliResult reboot =
        fence(2, {"-o", "reboot", "-n", "2", "--power-timeout", "1"}, kUserName, kUserPassword);
    // Success is reported as "Powered OFF" rather than "Rebooted", and the missing second half
    // appears as a warning on standard error.
    EXPECT_EQ(reboot.exitCode, 0) << reboot.err.toStdString();
    EXPECT_EQ(reboot.out, "Success: Powered OFF\n");
    EXPECT_TRUE(reboot.err.contains("warning")) << reboot.err.toStdString();
    EXPECT_TRUE(reboot.err.contains("not back on")) << reboot.err.toStdString();
}

TEST_F(FenceAgentTest, AWrongPlugFailsWithoutSwitchingAnything) {
    SimulatedDevice& device = addDevice(2);
    struct Case {
        const char* plug;
        const char* message;
        QStringList requests;
    };
    // 9 is outside 1 to 8 and can be refused without asking the bar. 7 is within that range but
    // this bar has five outlets, so it takes the C1 reply to refuse it, as it does for names.
    // "SPARE" matches outlets 4 and 5, since case is ignored, and is refused rather than settled
    // by picking one.
    const Case cases[] = {
        {"9",
         "there is no outlet 9; outlets are numbered 1 to 8",
         {}},  // refused before any connection
        {"7", "outlet 7 is not on this power bar (its outlets: 1, 2, 3, 4, 5)", {"C1"}},
        {"Printer", "no outlet is named \"Printer\"", {"C1"}},
        {"SPARE", "outlets 4,5 are all named \"SPARE\"; give the outlet number", {"C1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plug);
        device.clearLog();
        const CliResult r = fence(2, {"-o", "off", "-n", c.plug});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_EQ(RequestsOf(device), c.requests);
    }
    // Outlets 1 and 3 are the ones that were on, so an Off command sent by mistake would show
    // here.
    EXPECT_EQ(device.outletState(1), kOn);
    EXPECT_EQ(device.outletState(3), kOn);
}

TEST_F(FenceAgentTest, ARefusedLoginOrAnUnreachableDeviceFails) {
    SimulatedDevice& device = addDevice(2);
    // The administrator's name goes with the plain user's password, so the bar refuses the login.
    const CliResult refused = fence(2, {"-o", "off", "-n", "1"}, kAdminName, kUserPassword);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("127.0.0.2:" + QByteArray::number(port_) +
                                     ": user name or password refused"))
        << refused.err.toStdString();
    // The login is judged on the first query, so no C3 follows it.
    EXPECT_EQ(RequestsOf(device), QStringList({"C1"}));
    EXPECT_EQ(device.outletState(1), kOn);
    // Exit code 1 and not 2: a refused login must not read as "the outlet is off".
    EXPECT_EQ(fence(2, {"-o", "status", "-n", "1"}, kAdminName, kUserPassword).exitCode, 1);

    const CliResult nobody = fence(3, {"-o", "monitor"});  // nothing listens at 127.0.0.3
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_TRUE(nobody.err.contains("127.0.0.3:")) << nobody.err.toStdString();

    // Unlike the address before it, this bar accepts the request but sends no reply, so the run
    // ends by the exchange time-out set below.
    SimulatedDevice& silent =
        addDevice(4, [](SimDeviceConfig& c) { c.faults.reply = SimFaults::Reply::None; });
    writeSettings("exchangeTimeoutMs = 300\n");
    const CliResult quiet = fence(4, {"-o", "monitor"});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_TRUE(quiet.err.contains("did not answer within 300 ms")) << quiet.err.toStdString();
    // The request arrived once and was not sent again after the time-out.
    EXPECT_EQ(silent.log().entries().size(), 1u);
}

TEST_F(FenceAgentTest, ThePortOptionOverridesTheSettingsAndANameIsLookedUp) {
    SimulatedDevice& device = addDevice(2);
    // The failing run proves that the port in the settings is really used; only then does the
    // success with -u show that the option wins over it.
    writeSettings(QByteArray(), 1);  // a port where no device listens
    EXPECT_EQ(fence(2, {"-o", "monitor"}).exitCode, 1);
    const CliResult withPort = fence(2, {"-o", "monitor", "-u", QString::number(device.port())});
    EXPECT_EQ(withPort.exitCode, 0) << withPort.err.toStdString();

    const QHostInfo localhost = QHostInfo::fromName(QStringLiteral("localhost"));
    if (!localhost.addresses().contains(QHostAddress(QStringLiteral("127.0.0.1"))))
        GTEST_SKIP() << "localhost does not resolve to 127.0.0.1 here";
    addDevice(1);
    // Replaces the settings that named the wrong port, as the next run gives no -u.
    writeSettings();
    const CliResult byName =
        runAgent({"--settings", settingsPath_, "-a", "localhost", "-l", kAdminName, "-p",
                  kAdminPassword, "-o", "status", "-n", "3"});
    EXPECT_EQ(byName.exitCode, 0) << byName.err.toStdString();
    // A status takes one request, and finding it in this bar's log shows that the name led to
    // 127.0.0.1.
    EXPECT_EQ(sim_.device(1).log().entries().size(), 1u);
}

namespace {

// The requests a device received, each outlet command with its outlet mask: "C3 mask 0x05".
QStringList CommandsOf(const SimulatedDevice& device) {
    QStringList list;
    for (const RequestLogEntry& e : device.log().entries()) {
        QString text = QStringLiteral("%1%2").arg(QLatin1Char(e.command)).arg(e.actionOrSection);
        // Outlet k is bit k - 1 of the mask, so outlets 1 and 3 give 1 + 4 = 5, written "0x05".
        // The query stays a plain "C1".
        if (e.command == 'C' && e.actionOrSection != Protocol::kActionQuery)
            text += QStringLiteral(" mask 0x%1").arg(e.maskOrIndex, 2, 16, QLatin1Char('0'));
        list << text;
    }
    return list;
}

}  // namespace

// A server with two power supplies is fenced through both outlets: one command for them both.
TEST_F(FenceAgentTest, SeveralPlugsAreSwitchedTogetherInOneCommand) {
    SimulatedDevice& device = addDevice(2);
    struct Case {
        const char* label;
        QStringList args;
        int exitCode;
        QByteArray out;
        QStringList requests;
        std::map<int, quint8> statesAfter;
    };
    // On and off put only the outlets that still need it into the mask: "2,switch" sends 0x02
    // because 3 is on already, and "1-3" sends 0x05, not 0x07, because 2 is off already. Reboot
    // leaves none out, so "1 , 2" sends 0x03 although 2 is off. A repeated outlet counts once:
    // "1,web,1" gives 0x01.
    const Case cases[] = {
        {"off",
         {"-o", "off", "-n", "1,3"},
         0,
         "Success: Powered OFF\n",
         {"C1", "C3 mask 0x05"},
         {{1, kOff}, {3, kOff}}},
        {"on by number and name, one already on",
         {"-o", "on", "-n", "2,switch"},
         0,
         "Success: Powered ON\n",
         {"C1", "C2 mask 0x02"},
         {{2, kOn}, {3, kOn}}},
        {"reboot, blanks around the outlets",
         {"-n", "1 , 2"},
         0,
         "Success: Rebooted\n",
         {"C1", "C3 mask 0x03", "C2 mask 0x03"},
         {{1, kOn}, {2, kOn}}},
        {"off of outlets all off already",
         {"-o", "off", "-n", "2,4"},
         0,
         "Success: Already OFF\n",
         {"C1"},
         {{2, kOff}, {4, kOff}}},
        {"on of outlets all on already",
         {"-o", "on", "-n", "1,3"},
         0,
         "Success: Already ON\n",
         {"C1"},
         {{1, kOn}, {3, kOn}}},
        {"status: on while any outlet is",
         {"-o", "status", "-n", "2,3"},
         0,
         "Status: ON\n",
         {"C1"},
         {}},
        {"status: off when all are", {"-o", "status", "-n", "2,4"}, 2, "Status: OFF\n", {"C1"}, {}},
        {"another separator",
         {"-o", "off", "-n", "1+Switch", "--plug-separator", "+"},
         0,
         "Success: Powered OFF\n",
         {"C1", "C3 mask 0x05"},
         {{1, kOff}, {3, kOff}}},
        {"a range",
         {"-o", "off", "-n", "1-3"},
         0,
         "Success: Powered OFF\n",
         {"C1", "C3 mask 0x05"},
         {{1, kOff}, {2, kOff}, {3, kOff}}},
        {"an outlet named twice",
         {"-o", "off", "-n", "1,web,1"},
         0,
         "Success: Powered OFF\n",
         {"C1", "C3 mask 0x01"},
         {{1, kOff}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The expected masks depend on these starting states: 1 and 3 on, the others off.
        for (int k = 1; k <= 5; ++k)
            device.setOutletState(k, k == 1 || k == 3 ? kOn : kOff);
        device.clearLog();
        const CliResult r = fence(2, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(CommandsOf(device), c.requests);
        for (const auto& [outlet, state] : c.statesAfter)
            EXPECT_EQ(device.outletState(outlet), state) << "outlet " << outlet;
    }
}

TEST_F(FenceAgentTest, OneUnknownPlugAmongSeveralFailsTheRequestBeforeAnythingIsSwitched) {
    SimulatedDevice& device = addDevice(2);
    struct Case {
        const char* plugs;
        const char* message;
        QStringList requests;
    };
    // The first plug is good in each case, so the off must wait until all plugs are resolved.
    // Names and outlet 7 need the bar's own list, hence one C1; outlet 9 and empty items,
    // including the one after a trailing comma, are refused from the text alone.
    const Case cases[] = {
        {"1,Printer", "no outlet is named \"Printer\"", {"C1"}},
        {"1,7", "outlet 7 is not on this power bar (its outlets: 1, 2, 3, 4, 5)", {"C1"}},
        {"3,SPARE", "outlets 4,5 are all named \"SPARE\"; give the outlet number", {"C1"}},
        {"1,9",
         "there is no outlet 9; outlets are numbered 1 to 8",
         {}},  // refused before any connection
        {"1,,3", "-n \"1,,3\": \"1,,3\" has an empty item", {}},
        {"1,", "has an empty item", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugs);
        device.clearLog();
        const CliResult r = fence(2, {"-o", "off", "-n", c.plugs});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_EQ(RequestsOf(device), c.requests);
        EXPECT_EQ(device.outletState(1), kOn);
        EXPECT_EQ(device.outletState(3), kOn);
    }
}

// The plain user may switch outlets 1 and 3 only: outlet 2 never changes.
TEST_F(FenceAgentTest, EachPlugIsSwitchedAndTheRequestFailsWhenAnyFails) {
    SimulatedDevice& device = addDevice(2);
    // Outlet 1 must be off so that "on" has work to do. Outlet 2, which cannot be switched, is
    // named first: its failure must not keep 1 from being switched.
    device.setOutletState(1, kOff);
    const CliResult on =
        fence(2, {"-o", "on", "-n", "2,1", "--power-timeout", "1"}, kUserName, kUserPassword);
    EXPECT_EQ(on.exitCode, 1);
    EXPECT_EQ(on.out, "");
    EXPECT_TRUE(on.err.contains("outlet 2 (\"Database\") still reports Off"))
        << on.err.toStdString();
    EXPECT_FALSE(on.err.contains("outlet 1")) << on.err.toStdString();
    EXPECT_EQ(device.outletState(1), kOn);

    // Reboot: an outlet that does not go off means the node is not fenced; nothing is turned
    // back on then.
    device.setOutletState(2, kOn);
    device.clearLog();
    // Both outlets are on now: 1 from the run above, 2 set by the test. The Off command reaches 1
    // but leaves 2 on, so the reboot stops before its second half.
    const CliResult reboot =
        fence(2, {"-o", "reboot", "-n", "1,2", "--power-timeout", "1"}, kUserName, kUserPassword);
    EXPECT_EQ(reboot.exitCode, 1);
    EXPECT_EQ(reboot.out, "");
    EXPECT_TRUE(reboot.err.contains("outlet 2 (\"Database\") still reports On"))
        << reboot.err.toStdString();
    // Outlet 1 stays off, since turning it on again belongs to the half that was not reached.
    EXPECT_EQ(device.outletState(1), kOff);
    EXPECT_EQ(device.outletState(2), kOn);
    EXPECT_FALSE(RequestsOf(device).contains(QStringLiteral("C2")));
}
