// vtrctl discover against simulated devices answering hellos on loopback and a spare port.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "CliDeviceFixture.h"
#include "protocol/Protocol.h"

namespace {

// Starts each test with two devices that differ in name, address and identity, and with a
// discovery port of its own.
class DiscoverVerb : public CliDeviceTest {
  protected:
    void SetUp() override {
        // gtest calls only this override, so the base class has to be set up by hand, and before
        // its devices are used.
        CliDeviceTest::SetUp();
        addDevice(2, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Two")); });
        addDevice(3, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Three")); });
        // Port 0 leaves the choice to the system, and the port returned is the one that discover()
        // passes to the tool.
        discoveryPort_ = sim_.startDiscovery(0);
    }

    // Hands over an empty password, as discovery needs no login.
    CliResult discover(const QString& target, const QStringList& extra = {}) {
        return run(
            QStringLiteral("discover"),
            QStringList{"--target", target, "--discovery-port", QString::number(discoveryPort_)} +
                extra,
            QString());
    }

    quint16 discoveryPort_ = 0;
};

TEST_F(DiscoverVerb, ListsEveryAnsweringDeviceWithoutTouchingTheStore) {
    // The first target is the broadcast address of the loopback network, the second a single host;
    // both must bring answers from the two devices.
    for (const char* target : {"127.255.255.255", "127.0.0.1"}) {
        const CliResult r = discover(QString::fromLatin1(target), {"--json"});
        ASSERT_EQ(r.exitCode, 0) << target << r.err.toStdString();
        QJsonArray devices = parseJson(r).array();
        ASSERT_EQ(devices.size(), 2) << target << r.out.toStdString();
        QStringList seen;
        for (const QJsonValue& v : devices) {
            const QJsonObject d = v.toObject();
            seen << QStringLiteral("%1 %2 %3")
                        .arg(d.value("name").toString(), d.value("address").toString(),
                             d.value("identity").toString());
        }
        // Replies may arrive in any order. Sorting puts "Three" before "Two", since h comes before
        // w.
        seen.sort();
        EXPECT_EQ(seen,
                  (QStringList{"Three 127.0.0.3 0a0b0c0d0e03", "Two 127.0.0.2 0a0b0c0d0e02"}));
    }
    // Without --save the devices are only listed, and no store is made for them.
    EXPECT_FALSE(QFileInfo::exists(storePath()));
}

TEST_F(DiscoverVerb, SaveRefreshesKnownDevicesAndAddsNewOnes) {
    // Matches the first device by identity alone, as name and address are both out of date.
    storeDevice(QStringLiteral("old name"), QStringLiteral("10.1.1.1"), sim_.device(0).identity(),
                kAdminName, kAdminPassword);
    const CliResult r = discover(QStringLiteral("127.255.255.255"), {"--save"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("updated")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("added")) << r.out.toStdString();

    const TVtrArray stored = storedDevices();
    ASSERT_EQ(stored.size(), 2u);
    // The known device keeps slot 0 and takes over the reported name and address, while the
    // unknown one is appended behind it and marked as new.
    EXPECT_EQ(stored[0].name(), "Two");
    EXPECT_EQ(stored[0].ipText(), "127.0.0.2");
    EXPECT_EQ(stored[0].userName(), kAdminName);  // saved credentials stay
    EXPECT_EQ(stored[0].password(), kAdminPassword);
    EXPECT_EQ(stored[1].name(), "Three");
    EXPECT_EQ(stored[1].identity(), sim_.device(1).identity());
    EXPECT_TRUE(stored[1].isNew());
}

TEST_F(DiscoverVerb, SilenceIsNoErrorAndBadOptionsAreUsageErrors) {
    const CliResult none = run(
        QStringLiteral("discover"),
        {"--target", "127.0.0.1", "--discovery-port", QString::number(UnusedLoopbackPortForCli())},
        QString());
    EXPECT_EQ(none.exitCode, 0) << none.err.toStdString();
    EXPECT_TRUE(none.out.contains("No device answered.")) << none.out.toStdString();

    // 256 is beyond the range of an address part. Port 0 below is refused too, since a hello needs
    // a real port to go to.
    EXPECT_EQ(discover(QStringLiteral("127.0.0.256")).exitCode, 2);
    EXPECT_EQ(run(QStringLiteral("discover"), {"--discovery-port", "0"}, QString()).exitCode, 2);
}

// A responder on loopback that answers the hello again and again: a flood of replies, or one
// reply every half second for as long as it runs.
class HostileResponder {
  public:
    HostileResponder(int burst, int everyMs) : burst_(burst) {
        socket_.bind(QHostAddress(QStringLiteral("127.0.0.77")), 0);
        QObject::connect(&socket_, &QUdpSocket::readyRead, [this] {
            // Reads until nothing is waiting, because Qt does not signal readyRead again for
            // datagrams left unread. The replies go to the last sender seen.
            while (socket_.hasPendingDatagrams()) {
                const QNetworkDatagram hello = socket_.receiveDatagram();
                asker_ = hello.senderAddress();
                askerPort_ = static_cast<quint16>(hello.senderPort());
            }
            // The first hello starts the timer and nothing stops it, so one question is enough for
            // replies without end. The first of them comes one interval after the hello.
            if (!timer_.isActive())
                timer_.start();
        });
        timer_.setInterval(everyMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { reply(); });
    }
    quint16 port() const { return socket_.localPort(); }
    int sent() const { return sent_; }

  private:
    // Each reply names the same device, so the tool has to fold them all into a single entry.
    void reply() {
        Protocol::DiscoveryReply answer;
        answer.name = QStringLiteral("Loud");
        answer.address = QStringLiteral("127.0.0.77");
        answer.identity = DeviceIdentity::fromByteArray(QByteArray::fromHex("0a0b0c0d0e77"));
        const QByteArray datagram = Protocol::EncodeDiscoveryReply(answer);
        for (int i = 0; i < burst_; ++i) {
            // Counts only datagrams handed over whole; a send that fails, as it may under a flood,
            // is left out.
            if (socket_.writeDatagram(datagram, asker_, askerPort_) == datagram.size())
                ++sent_;
        }
    }

    QUdpSocket socket_;
    QTimer timer_;
    QHostAddress asker_;
    quint16 askerPort_ = 0;
    int burst_;
    int sent_ = 0;
};

// Before the change a flood kept discover running for two minutes, and a responder answering
// every half second kept it running as long as it answered.
TEST_F(DiscoverVerb, ARespondingFloodOrDripEndsAtTheBound) {
    struct Case {
        const char* name;
        int burst;
        int everyMs;
    };
    // The flood offers 200 replies per tick, so it can pass 20000 after 100 ticks. The drip sends
    // about six in three seconds and can only be ended by the time limit.
    for (const Case& c : {Case{"flood", 200, 1}, Case{"drip", 1, 500}}) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so sent() starts at zero.
        HostileResponder responder(c.burst, c.everyMs);
        const CliResult r = run(QStringLiteral("discover"),
                                {"--target", "127.0.0.77", "--discovery-port",
                                 QString::number(responder.port()), "--timeout", "3", "--json"},
                                QString(), 60000);
        // The 60 seconds granted above are far more than the bound of 3, so running into them
        // means that the tool did not stop by itself.
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // A single reply would not show that answers kept coming while the tool was listening.
        EXPECT_GT(responder.sent(), 1);
        EXPECT_TRUE(
            r.err.contains("discovery ended at its bound (3 s or 20000 replies) while "
                           "replies still came"))
            << r.err.toStdString();
        // One device however often it answered.
        EXPECT_EQ(parseJson(r).array().size(), 1);
    }
    EXPECT_EQ(run(QStringLiteral("discover"), {"--timeout", "0"}, QString()).exitCode, 2);
}

}  // namespace
