// Turning HOST arguments into bars: aliases, ranges, blocks, store names, ADDRESS:PORT and host
// names, each host failing on its own when it cannot be resolved.
#include <gtest/gtest.h>

#include "fleet/FleetHost.h"
#include "fleet/HostResolver.h"
#include "fleet/NameLookup.h"

namespace {

// HOST arguments go through two stages here, against a made-up device list, alias table and name
// resolver. ExpandHosts takes the argument texts apart and either returns requests or rejects the
// whole list with one error; ResolveHostsNow then turns the requests into FleetHosts, each
// carrying its own failure. InventoryHosts makes the requests from the stored records instead of
// from arguments. The fixture installs the resolver before each test and resets it afterwards,
// since it is set through a static call and would otherwise outlast the fixture.
DeviceRecord Record(const char* name, const char* ip, int index) {
    DeviceRecord record;
    record.setName(QString::fromLatin1(name));
    record.setIpText(QString::fromLatin1(ip));
    record.setIndex(index);
    return record;
}

class HostResolverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The last three records are the awkward ones: two names that differ only in case, so
        // "twin" matches both, and an address that is not valid. Each index equals the position in
        // the list and comes back as the host's slot.
        directory_.records = {Record("Rack 2", "127.0.0.2", 0),  Record("Rack 3", "127.0.0.3", 1),
                              Record("Lab [2]", "127.0.0.9", 2), Record("Twin", "127.0.0.4", 3),
                              Record("TWIN", "127.0.0.5", 4),    Record("Broken", "999.1.1.1", 5)};
        directory_.storePath = QStringLiteral("/tmp/devices.vtrData");
        directory_.aliases = AliasTable({{"web01", "Rack 2:3,4", ""},
                                         {"db01", "Rack 2:1 + 127.0.0.7:2000:1", ""},
                                         {"bad", "Rack 2", "x.ini:4"}});
        // Hosts given without a port of their own get this one.
        directory_.port = 13131;
        // Names the resolver knows; any other one is unknown.
        NameLookup::SetResolver([](const QString& name) {
            // The lambda captures nothing, so it touches no fixture state whichever thread calls
            // it.
            NameLookup::Answer answer;
            if (name == QLatin1String("bar1.lab.test"))
                answer.address = QHostAddress(QStringLiteral("127.0.0.11"));
            else
                answer.error = QStringLiteral("the name lookup found no IPv4 address");
            return answer;
        });
    }
    void TearDown() override { NameLookup::SetResolver({}); }

    // When the expansion fails, this records a test failure and returns an empty list, so callers
    // must check the size before they index.
    std::vector<FleetHost> resolve(const QStringList& args) {
        QString error;
        const auto requests = ExpandHosts(args, directory_, &error);
        EXPECT_TRUE(requests.has_value()) << error.toStdString();
        return requests ? ResolveHostsNow(*requests, directory_, 2000) : std::vector<FleetHost>{};
    }

    HostDirectory directory_;
};

TEST_F(HostResolverTest, EveryFormGivesItsBarsInOrder) {
    // Eight arguments make eleven hosts: "db01", the range and the /31 block give two each, the
    // other five one each.
    const std::vector<FleetHost> hosts =
        resolve({"db01", "127.0.0.[20-21]", "127.0.0.24/31", "rack 3", "Lab [2]", "127.0.0.2:2001",
                 "bar1.lab.test", "web01"});
    struct Expected {
        const char* given;
        const char* address;
        quint16 port;
        int slot;
        const char* alias;
        const char* outlets;  // "" for none
    };
    const Expected expected[] = {
        {"Rack 2", "127.0.0.2", 13131, 0, "db01", "1"},
        {"127.0.0.7:2000", "127.0.0.7", 2000, -1, "db01", "1"},
        {"127.0.0.20", "127.0.0.20", 13131, -1, "", ""},
        {"127.0.0.21", "127.0.0.21", 13131, -1, "", ""},
        {"127.0.0.24", "127.0.0.24", 13131, -1, "", ""},
        {"127.0.0.25", "127.0.0.25", 13131, -1, "", ""},
        {"rack 3", "127.0.0.3", 13131, 1, "", ""},
        // A store name with brackets is a name, not a range.
        {"Lab [2]", "127.0.0.9", 13131, 2, "", ""},
        {"127.0.0.2:2001", "127.0.0.2", 2001, 0, "", ""},
        {"bar1.lab.test", "127.0.0.11", 13131, -1, "", ""},
        {"Rack 2", "127.0.0.2", 13131, 0, "web01", "3,4"},
    };
    // The loop indexes `expected` by host position, so a longer result must stop the test here.
    ASSERT_EQ(hosts.size(), std::size(expected));
    for (size_t i = 0; i < hosts.size(); ++i) {
        SCOPED_TRACE(i);
        const FleetHost& h = hosts[i];
        EXPECT_FALSE(h.failed()) << h.failure.toStdString();
        EXPECT_EQ(h.given, expected[i].given);
        EXPECT_EQ(h.address(), expected[i].address);
        EXPECT_EQ(h.endpoint.port, expected[i].port);
        EXPECT_EQ(h.slot, expected[i].slot);
        EXPECT_EQ(h.record.has_value(), expected[i].slot >= 0);
        EXPECT_EQ(h.alias, expected[i].alias);
        // Outlets are optional; a host without them compares as an empty text.
        EXPECT_EQ(h.outlets ? h.outlets->text() : QString(), expected[i].outlets);
    }
}

// A host that cannot be resolved fails on its own, with the kind a script tells apart; the
// hosts around it resolve.
TEST_F(HostResolverTest, UnresolvableHostsFailOnTheirOwn) {
    // Good hosts stand first and last, so a failure in between may neither end the run nor shift
    // the positions.
    const std::vector<FleetHost> hosts =
        resolve({"127.0.0.2", "no-such-host.test", "twin", "no such bar", "Broken", "127.0.0.3"});
    ASSERT_EQ(hosts.size(), 6u);
    EXPECT_FALSE(hosts[0].failed());
    EXPECT_FALSE(hosts[5].failed());
    struct Expected {
        size_t index;
        const char* kind;
        const char* says;
    };
    // Only the failed lookup counts as "connection". "twin" could be a host name too, but its two
    // matches in the store decide, and the message lists both so that the user can choose by
    // address.
    for (const Expected& e :
         {Expected{1, "connection", "no IPv4 address"},
          Expected{2, "usage",
                   "2 devices in the device list match \"twin\": \"Twin\" "
                   "(127.0.0.4), \"TWIN\" (127.0.0.5)"},
          Expected{3, "usage",
                   "\"no such bar\" is neither an IPv4 address, a host name with an "
                   "IPv4 address nor the name of a device in the device list "
                   "/tmp/devices.vtrData"},
          Expected{4, "usage", "has no valid address in the device list (\"999.1.1.1\")"}}) {
        SCOPED_TRACE(e.index);
        const FleetHost& h = hosts[e.index];
        EXPECT_TRUE(h.failed());
        EXPECT_EQ(h.failureKind, e.kind);
        EXPECT_TRUE(h.failure.contains(QString::fromLatin1(e.says))) << h.failure.toStdString();
        // A failed host carries no address, not even the invalid one from its record.
        EXPECT_TRUE(h.address().isEmpty());
    }
    // The label falls back to the given text when there is no address to show.
    EXPECT_EQ(HostLabel(hosts[1]), "no-such-host.test");
    EXPECT_EQ(HostLabel(hosts[0]), "127.0.0.2");
}

// What is wrong whatever the network and the store say stops the whole run.
TEST_F(HostResolverTest, MalformedArgumentsStopTheRun) {
    struct Case {
        QStringList args;
        const char* says;
    };
    // The first row pairs a good address with a bad range: the result is no list at all, not a
    // list of one. "bar1.lab.test:http" is refused for its port although the resolver knows the
    // name.
    const Case cases[] = {
        {{"127.0.0.2", "127.0.0.[3-1]"}, "runs backwards"},
        {{"127.0.0.[1-2"}, "without its"},
        {{"10.0.0.0/20"}, "at most 1024"},
        {{"10.0.0.0/40"}, "not an address block"},
        {{"127.0.0.2:0"}, "not a port number"},
        {{"bar1.lab.test:http"}, "not a port number"},
        {{"bad"}, "the alias \"bad\" (x.ini:4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QString error;
        EXPECT_FALSE(ExpandHosts(c.args, directory_, &error).has_value());
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.says))) << error.toStdString();
    }
}

TEST_F(HostResolverTest, TheInventoryIsEveryBarOfTheStore) {
    // The record with the invalid address is kept as a failed host, so the result has as many
    // hosts as the store has records.
    const std::vector<FleetHost> hosts =
        ResolveHostsNow(InventoryHosts(directory_), directory_, 2000);
    ASSERT_EQ(hosts.size(), directory_.records.size());
    // Two bars with one name each keep their own record.
    EXPECT_EQ(hosts[3].address(), "127.0.0.4");
    EXPECT_EQ(hosts[4].address(), "127.0.0.5");
    EXPECT_EQ(hosts[4].slot, 4);
    EXPECT_TRUE(hosts[5].failed());
}

}  // namespace
