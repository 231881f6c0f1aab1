/*
 * Runs Discovery over real loopback sockets, with a Responder answering in place of the devices. A
 * test scripts the answers, binds the Responder to a free port and hands that port to discover(),
 * which starts the discovery and spins the event loop until the finished signal arrives. Both ends
 * share that one loop, so the delayed answers go out while discover() waits. What came in is then
 * checked in the DiscoveryResult and in the DeviceStore, which the discovery adds to or refreshes.
 */
#include "net/Discovery.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <memory>
#include <vector>

#include "devices/DeviceStore.h"
#include "protocol/WireBytes.h"

namespace {

// The identity's 6 bytes end the datagram exactly: 37 + 6 = 43. That leaves 21 bytes for the name
// and 16 for the address.
QByteArray Answer(const char* name, const char* address, const QByteArray& identity) {
    return HandBytes(43, {{0, name}, {21, address}, {37, identity}});
}

// Answers a hello on loopback: each scripted answer is sent after its delay, from its own
// loopback address, to wherever the hello came from.
class Responder : public QObject {
  public:
    // Inside Responder this name hides the function Answer above; the tests, outside the class,
    // still reach the function and pass a braced list to script().
    struct Answer {
        QByteArray datagram;
        // Counted from the arrival of the hello, not from the answer before.
        int delayMs = 0;
        const char* from = "127.0.0.1";
    };

    bool bind(const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.1"))) {
        connect(&socket_, &QUdpSocket::readyRead, this, [this] { onHello(); });
        // Port 0 lets the system choose, so port() is of use only after a successful bind.
        return socket_.bind(address, 0);
    }
    quint16 port() const { return socket_.localPort(); }
    void script(Answer a) { answers_.push_back(std::move(a)); }

    QList<QByteArray> hellos;

  private:
    void onHello() {
        // Drained in a loop, because readyRead is not signalled again for datagrams left waiting.
        while (socket_.hasPendingDatagrams()) {
            const QNetworkDatagram hello = socket_.receiveDatagram();
            hellos << hello.data();
            for (const Answer& a : answers_) {
                auto sender = std::make_shared<QUdpSocket>();
                sender->bind(QHostAddress(QString::fromLatin1(a.from)), 0);
                senders_.push_back(sender);
                const QHostAddress to = hello.senderAddress();
                const quint16 port = static_cast<quint16>(hello.senderPort());
                // Everything is captured by value, as the loop's variables are gone when the timer
                // fires. With this as context, a pending answer is dropped if the Responder goes
                // first.
                QTimer::singleShot(a.delayMs, this, [sender, a, to, port] {
                    sender->writeDatagram(a.datagram, to, port);
                });
            }
        }
    }

    QUdpSocket socket_;
    std::vector<Answer> answers_;
    // Keeps each socket open after its timer's lambda, the other owner, is gone.
    std::vector<std::shared_ptr<QUdpSocket>> senders_;
};

class DiscoveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(store.OpenDeviceStore(dir.filePath(QStringLiteral("VtrList.vtrData"))));
    }

    std::vector<DiscoveryResult> discover(const QHostAddress& to, quint16 port) {
        Discovery discovery(store);
        std::vector<DiscoveryResult> results;
        QObject::connect(&discovery, &Discovery::finished,
                         [&](const DiscoveryResult& r) { results.push_back(r); });
        EXPECT_TRUE(discovery.start(to, port));
        // Must come while the first is still running, hence before the event loop gets a turn.
        EXPECT_FALSE(discovery.start(to, port));  // one discovery at a time
        // After 8 seconds without a result the empty list is returned, and the callers' check for
        // exactly one result fails.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 8000));
        // Gives a second finished signal the time to show up in the results.
        QTest::qWait(50);
        return results;
    }

    // Declared before the store, so the store is destroyed before its folder is removed.
    QTemporaryDir dir;
    DeviceStore store;
};

const QByteArray kIdA("\xaa\x01\x02\x03\x04\x05", 6);
const QByteArray kIdB("\xbb\x01\x02\x03\x04\x05", 6);

}  // namespace

TEST_F(DiscoveryTest, NewDevicesAreAddedAndKnownOnesRefreshed) {
    // Takes slot 0 and holds what no answer carries (user name, password, pending reboot), so a
    // refresh that rebuilt the record would show.
    DeviceRecord known;
    known.setIdentity(DeviceIdentity::fromByteArray(kIdB));
    known.setName(QStringLiteral("Old name"));
    known.setIpText(QStringLiteral("192.168.9.9"));
    known.setUserName(QStringLiteral("operator"));
    known.setPassword(QStringLiteral("pw"));
    known.setRebootPending(true);
    store.AppendDevice(known);

    Responder responder;
    ASSERT_TRUE(responder.bind());
    responder.script({Answer("Rack A", "10.0.0.5", kIdA), 0, "127.0.0.2"});
    responder.script({Answer("Rack B", "10.0.0.6", kIdB), 50, "127.0.0.3"});
    responder.script({Answer("Rack A", "10.0.0.5", kIdA), 100, "127.0.0.2"});  // answers twice
    // A short datagram: part of another device's answer, never mixed with an earlier one.
    responder.script(
        {Answer("Rack C", "10.0.0.7", QByteArray("\xcc\x01\x02\x03\x04\x05", 6)).left(40), 150});
    // Full length, but its address cannot be read: with the one cut to 40 bytes it makes the 2
    // ignored.
    responder.script({Answer("Rack D", "not.an.address", QByteArray("DDDDDD")), 200});

    const auto results = discover(QHostAddress(QStringLiteral("127.0.0.1")), responder.port());
    ASSERT_EQ(results.size(), 1u);
    const DiscoveryResult& r = results[0];
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.ignored, 2);
    // One entry per accepted answer, not per device: Rack A is listed twice but stored once.
    ASSERT_EQ(r.devices.size(), 3u);
    EXPECT_TRUE(r.devices[0].added);
    EXPECT_EQ(r.devices[0].slot, 1);
    EXPECT_FALSE(r.devices[1].added);
    EXPECT_EQ(r.devices[1].slot, 0);
    EXPECT_FALSE(r.devices[2].added);  // the repeat is found by its identity
    EXPECT_EQ(r.devices[2].slot, 1);

    ASSERT_EQ(responder.hellos.size(), 1);
    EXPECT_EQ(responder.hellos[0], HandBytes(37, {{0, "Vtr-Hello-Ident"}}));

    ASSERT_EQ(store.count(), 2);
    DeviceRecord expectedB = known;
    expectedB.setName(QStringLiteral("Rack B"));
    expectedB.setIpText(QStringLiteral("10.0.0.6"));
    // Only name and address change; the bytes behind the new texts stay as they were.
    EXPECT_EQ(store.ReadDevice(0), expectedB);
    EXPECT_EQ(store.ReadDevice(0).userName(), QStringLiteral("operator"));
    EXPECT_TRUE(store.ReadDevice(0).rebootPending());

    DeviceRecord expectedA;
    expectedA.setIdentity(DeviceIdentity::fromByteArray(kIdA));
    expectedA.setName(QStringLiteral("Rack A"));
    expectedA.setIpText(QStringLiteral("10.0.0.5"));
    expectedA.setIsNew(true);
    EXPECT_EQ(store.ReadDevice(1), expectedA);
}

TEST_F(DiscoveryTest, AnAnswerWithinTheQuietSecondExtendsIt) {
    Responder responder;
    ASSERT_TRUE(responder.bind());
    responder.script({Answer("Rack A", "10.0.0.5", kIdA), 0});
    responder.script({Answer("Rack B", "10.0.0.6", kIdB), 900});
    QElapsedTimer clock;
    clock.start();
    const auto results = discover(QHostAddress(QStringLiteral("127.0.0.1")), responder.port());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].devices.size(), 2u);
    // The answer at 900 ms restarts the quiet second: 900 + 1000 = 1900. Without that the end
    // would come at about 1000, and a fixed wait of one second would miss nothing but the
    // extension.
    EXPECT_GT(clock.elapsed(), 1900);
    EXPECT_EQ(store.count(), 2);
}

TEST_F(DiscoveryTest, NoAnswerEndsAfterTheQuietSecond) {
    Responder responder;
    ASSERT_TRUE(responder.bind());
    QElapsedTimer clock;
    clock.start();
    const auto results = discover(QHostAddress(QStringLiteral("127.0.0.1")), responder.port());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok());
    EXPECT_TRUE(results[0].devices.empty());
    EXPECT_GT(clock.elapsed(), 1000);
    // Well below the 8 seconds discover() allows, so the end must come from the discovery itself.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(store.count(), 0);
}

TEST_F(DiscoveryTest, HelloBroadcastOnLoopback) {
    Responder responder;
    if (!responder.bind(QHostAddress(QStringLiteral("127.255.255.255"))))
        GTEST_SKIP() << "this system cannot bind the loopback broadcast address";
    responder.script({Answer("Rack A", "10.0.0.5", kIdA), 0});
    const auto results =
        discover(QHostAddress(QStringLiteral("127.255.255.255")), responder.port());
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].devices.size(), 1u);
    EXPECT_EQ(results[0].devices[0].name, QStringLiteral("Rack A"));
}
