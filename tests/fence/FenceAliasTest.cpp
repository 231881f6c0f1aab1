// fence_vtr with an alias of the settings as its plug: the alias brings its bars (by store name or
// address) and their outlets; an ip= beside it must be one of them.

#include "fence/FenceFixture.h"

namespace {

// Checks that one plug name can lead to outlets on one bar or two, and that a mistaken request
// switches nothing. SetUp adds two bars, has vtrctl store them in a device list, and writes
// settings that point to that list and define the aliases. fenceAlias then runs the agent with a
// login but no address, so the bars come from the alias unless a case adds -a. Results are read
// from the outlet states of both bars.
class FenceAliasTest : public FenceAgentTest {
  protected:
    // Two bars, 127.0.0.2 stored as "Rack 2" and 127.0.0.3 as "Rack 3", and the aliases.
    void SetUp() override {
        FenceAgentTest::SetUp();
        rack2_ = &addDevice(2);
        rack3_ = &addDevice(3);
        const QString store = dir_.filePath(QStringLiteral("VtrList.vtrData"));
        QProcessEnvironment withPassword = environment();
        // The password reaches vtrctl through its environment; the arguments below carry only the
        // user name.
        withPassword.insert(QStringLiteral("VTR_PASSWORD"), kAdminPassword);
        for (const auto& [name, host] : {std::pair{"Rack 2", 2}, std::pair{"Rack 3", 3}}) {
            const CliResult added =
                RunToolInEventLoop(QStringLiteral("vtrctl"),
                                   {"--settings", settingsPath_, "devices", "add", name,
                                    address(host), "--store", store, "-u", kAdminName},
                                   withPassword, dir_.path(), QByteArray(), 30000, {}, {});
            // The aliases refer to the bars by these stored names, so SetUp stops if either could
            // not be added.
            ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
        }
        // In an alias the bar stands before the colon and its outlets after it, by number or name,
        // and " + " joins two bars: db01 is outlet 1 of Rack 2 and outlet Switch, number 3, of
        // Rack 3.
        writeSettings("deviceListPath = " + store.toUtf8() +
                      "\n[aliases]\nweb01 = Rack 2:3,4\ndb01 = Rack 2:1 + Rack 3:Switch\n"
                      "app01 = 127.0.0.3:2\n");
    }

    // fence_vtr with the request's login and `args`, without -a unless the args give it.
    CliResult fenceAlias(const QStringList& args) {
        return runAgent(
            QStringList{"--settings", settingsPath_, "-l", kAdminName, "-p", kAdminPassword} +
            args);
    }

    SimulatedDevice* rack2_ = nullptr;
    SimulatedDevice* rack3_ = nullptr;
};

TEST_F(FenceAliasTest, AnAliasSwitchesItsOutletsOnEveryBar) {
    struct Case {
        const char* label;
        QStringList args;
        QByteArray out;
        std::map<int, quint8> rack2;  // outlet states after
        std::map<int, quint8> rack3;
    };
    // The cases build on each other and must keep their order: "off" leaves both outlets of db01
    // off for the status that follows, and the reboot turns them on for the next one. In the last
    // case -a names Rack 3 alone, yet Rack 2 outlet 1 goes off too: the address is checked against
    // the alias and does not narrow it.
    const Case cases[] = {
        {"one bar by store name",
         {"-o", "on", "-n", "web01"},
         "Success: Powered ON\n",
         {{3, kOn}, {4, kOn}, {1, kOn}},
         {{3, kOn}}},
        {"two bars: both switched",
         {"-o", "off", "-n", "db01"},
         "Success: Powered OFF\n",
         {{1, kOff}, {3, kOn}},
         {{3, kOff}, {1, kOn}}},
        {"status of two bars, all off",
         {"-o", "status", "-n", "db01"},
         "Status: OFF\n",
         {{1, kOff}},
         {{3, kOff}}},
        {"reboot across both bars", {"-n", "db01"}, "Success: Rebooted\n", {{1, kOn}}, {{3, kOn}}},
        {"status of two bars, on", {"-o", "status", "-n", "db01"}, "Status: ON\n", {}, {}},
        {"a bar by address, ip= matching",
         {"-o", "on", "-a", "127.0.0.3", "-n", "app01"},
         "Success: Powered ON\n",
         {},
         {{2, kOn}}},
        {"ip= one of two bars",
         {"-o", "off", "-a", "127.0.0.3", "-n", "db01"},
         "Success: Powered OFF\n",
         {{1, kOff}},
         {{3, kOff}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CliResult r = fenceAlias(c.args);
        EXPECT_EQ(r.exitCode, c.out == "Status: OFF\n" ? 2 : 0)  // off: 2, as agents report it
            << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        // The maps also list neighbours that must keep their state, such as Rack 2 outlet 3 while
        // db01 is switched off.
        for (const auto& [outlet, state] : c.rack2)
            EXPECT_EQ(rack2_->outletState(outlet), state) << "Rack 2 outlet " << outlet;
        for (const auto& [outlet, state] : c.rack3)
            EXPECT_EQ(rack3_->outletState(outlet), state) << "Rack 3 outlet " << outlet;
    }
}

TEST_F(FenceAliasTest, AMistakenRequestSwitchesNothing) {
    struct Case {
        const char* label;
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {"ip= not a bar of the alias",
         {"-o", "off", "-a", "127.0.0.4", "-n", "db01"},
         "ip \"127.0.0.4\" is not a bar of alias \"db01\" (127.0.0.2, 127.0.0.3)"},
        {"an unknown alias-looking name is an unknown plug",
         {"-o", "off", "-a", "127.0.0.2", "-n", "web02"},
         "no outlet is named \"web02\""},
        {"neither ip nor an alias", {"-o", "off", "-n", "3"}, "no power bar: give -a ADDRESS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CliResult r = fenceAlias(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    // These include both outlets of db01, so a request refused too late would show here.
    EXPECT_EQ(rack2_->outletState(1), kOn);
    EXPECT_EQ(rack2_->outletState(3), kOn);
    EXPECT_EQ(rack3_->outletState(3), kOn);
}

}  // namespace
