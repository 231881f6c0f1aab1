// Fault injection, request framing, the request log, discovery and the loopback-only rule.
#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QElapsedTimer>
#include <QMap>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <cstring>

#include "SimFixture.h"
#include "SimTestClient.h"
#include "core/VtrError.h"
#include "protocol/Protocol.h"
#include "sim/DeviceSimulator.h"
#include "sim/DiscoveryResponder.h"
#include "sim/RequestLog.h"
#include "sim/SimulatedDevice.h"

namespace {

using Protocol::Credentials;

const Credentials kAdmin{kAdminName, kAdminPassword};

// Sets the faults before the start, so they hold from the first request on. The device is returned
// by pointer because a QObject can be neither copied nor moved.
std::unique_ptr<SimulatedDevice> startedDevice(const SimFaults& faults) {
    SimDeviceConfig config = TestDeviceConfig();
    config.faults = faults;
    auto device = std::make_unique<SimulatedDevice>(config);
    device->start();
    return device;
}

// Three ways of not answering. The request is an On with no delay, so if it were carried out
// despite the missing reply, outlet 1 would be on at once.
TEST(SimFaults, NoReplyCloseAndResetIgnoreTheRequest) {
    const struct {
        const char* name;
        SimFaults::Reply mode;
        // Tells whether the client sees the connection end. With None it stays open and merely
        // silent, which a client can only notice by a timeout.
        bool closes;
    } cases[] = {
        {"none", SimFaults::Reply::None, false},
        {"close", SimFaults::Reply::Close, true},
        {"reset", SimFaults::Reply::Reset, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimFaults faults;
        faults.reply = c.mode;
        auto device = startedDevice(faults);
        SimTestClient client(*device);
        ASSERT_TRUE(client.connect());
        client.sendWire(Protocol::FrameRequest(
            Protocol::BuildOutletCommand(kAdmin, Protocol::kActionOn, 0x01, 0, 0)));
        if (c.closes) {
            EXPECT_TRUE(client.waitClosed());
        } else {
            EXPECT_TRUE(client.silence(300).isEmpty());
            EXPECT_EQ(client.socket().state(), QAbstractSocket::ConnectedState);
        }
        EXPECT_TRUE(client.receive(0, 0).isEmpty());
        EXPECT_EQ(device->outletState(1), 0) << "an ignored command must not act";
        ASSERT_EQ(device->log().size(), 1);
        EXPECT_EQ(device->log().last().outcome, RequestLogEntry::Outcome::Ignored);
        // -1 marks that no reply was sent.
        EXPECT_EQ(device->log().last().replyBytes, -1);
    }
}

TEST(SimFaults, ShortAndLongRepliesAndDelay) {
    SimFaults cut;
    // Keeps only the first two of the 222 bytes: the result, 0 for success, and the state of
    // outlet 1, which is off.
    cut.truncateReplyTo = 2;
    auto shortDevice = startedDevice(cut);
    // Asks for the full length although only two bytes are due, so a longer reply would be
    // noticed.
    const QByteArray shortReply =
        OneExchange(*shortDevice, Protocol::BuildStatusQuery(kAdmin), 222, 300);
    EXPECT_EQ(shortReply.toHex(), QByteArray::fromHex("0000").toHex());

    SimFaults lengthened;
    // The extra bytes follow a complete normal reply, 222 + 10 = 232, and are filled with 0xA5 so
    // they cannot be mistaken for zero padding.
    lengthened.extraReplyBytes = 10;
    auto longDevice = startedDevice(lengthened);
    const QByteArray longReply = OneExchange(*longDevice, Protocol::BuildStatusQuery(kAdmin), 232);
    ASSERT_EQ(longReply.size(), 232);
    EXPECT_EQ(longReply.right(10), QByteArray(10, '\xA5'));
    EXPECT_EQ(longReply.at(0), 0);

    SimFaults slow;
    slow.replyDelayMs = 250;
    auto slowDevice = startedDevice(slow);
    SimTestClient client(*slowDevice);
    ASSERT_TRUE(client.connect());
    QElapsedTimer clock;
    // Started before the request is sent, so the measured time contains the whole delay.
    clock.start();
    client.sendWire(Protocol::FrameRequest(Protocol::BuildStatusQuery(kAdmin)));
    EXPECT_EQ(client.receive(222, 3000).size(), 222);
    // The bound is lower than the configured 250 ms because Qt's default timers are coarse and may
    // fire a little early.
    EXPECT_GE(clock.elapsed(), 200);
}

// A refusal looks different per command: a status query gets a full-size reply with result 1,
// while a read and an upload get just the two bytes 02 00.
TEST(SimFaults, RefusedCredentialsTouchEveryCommand) {
    SimFaults faults;
    faults.refuseCredentials = true;
    auto device = startedDevice(faults);
    EXPECT_EQ(OneExchange(*device, Protocol::BuildStatusQuery(kAdmin), 222).at(0), 1);
    EXPECT_EQ(OneExchange(*device, Protocol::BuildGetRequest(kAdmin, 1, 0), 2),
              QByteArray::fromHex("0200"));
    EXPECT_EQ(OneExchange(*device, Protocol::BuildHeaderUpload(kAdmin, device->image()), 2),
              QByteArray::fromHex("0200"));
    // Switched off again, the same credentials work.
    device->setFaults(SimFaults());
    EXPECT_EQ(OneExchange(*device, Protocol::BuildStatusQuery(kAdmin), 222).at(0), 0);
}

// A request must match both command and section before the fault can touch it, and the first match
// is let through. Traced: groups 0 passes as the skipped one, groups 1 gets no reply, the web
// server section does not match, groups 2 gets no reply, and the status query is not a G.
TEST(SimFaults, TheFilterPicksCommandSectionAndHowManyPassFirst) {
    SimFaults faults;
    faults.reply = SimFaults::Reply::None;
    faults.onlyCommand = 'G';
    faults.onlySection = kGroupsSection;
    faults.skipRequests = 1;
    auto device = startedDevice(faults);
    SimTestClient client(*device);
    ASSERT_TRUE(client.connect());
    // Sends over the same connection each time, so this also shows that an ignored request leaves
    // the connection usable for the next one.
    const auto get = [&](int section, int index) {
        client.sendWire(Protocol::FrameRequest(Protocol::BuildGetRequest(kAdmin, section, index)));
        return client.receive(16, 300);
    };
    EXPECT_EQ(get(kGroupsSection, 0).size(), 32);  // the first one passes
    EXPECT_TRUE(get(kGroupsSection, 1).isEmpty());
    EXPECT_EQ(get(kWebServerSection, 0).size(), 16);
    EXPECT_TRUE(get(kGroupsSection, 2).isEmpty());
    EXPECT_EQ(OneExchange(*device, Protocol::BuildStatusQuery(kAdmin), 222).size(), 222);
}

// TCP keeps no message borders, so the device has to find them itself: it must wait for the rest
// of a split request and must separate two that arrive together.
TEST(SimFraming, ARequestInPiecesIsOneRequestAndBackToBackRequestsAreTwo) {
    auto device = startedDevice(SimFaults());
    SimTestClient client(*device);
    ASSERT_TRUE(client.connect());
    const QByteArray wire =
        Protocol::FrameRequest(Protocol::BuildSectionUpload(kAdmin, device->image(), 13));
    ASSERT_EQ(wire.size(), 544);
    // The 544 bytes go out as 200, 200 and 144. The pause makes the pieces likely to arrive as
    // separate reads, yet stays far below the quiet second after which a partial request is
    // dropped.
    for (int at = 0; at < wire.size(); at += 200) {
        client.sendWire(wire.mid(at, 200));
        QTest::qWait(30);
    }
    EXPECT_EQ(client.receive(2), QByteArray::fromHex("0000"));

    // Joined into a single write. Each section read answers with 16 bytes, so 32 must come back,
    // and the log has to show two requests rather than one.
    client.sendWire(Protocol::FrameRequest(Protocol::BuildGetRequest(kAdmin, 7, 0)) +
                    Protocol::FrameRequest(Protocol::BuildGetRequest(kAdmin, 8, 0)));
    EXPECT_EQ(client.receive(32).size(), 32);
    EXPECT_EQ(device->log().count('G'), 2);
}

// A whole status query is logged with 48 bytes; only 20 are sent here. The fragment must be
// cleared away, or the next request's bytes would be taken as its tail.
TEST(SimFraming, AnIncompleteRequestIsDroppedAfterAQuietSecond) {
    auto device = startedDevice(SimFaults());
    SimTestClient client(*device);
    ASSERT_TRUE(client.connect());
    client.sendWire(Protocol::FrameRequest(Protocol::BuildStatusQuery(kAdmin)).left(20));
    // Nothing is sent to the client when the fragment is dropped, so the log entry is the only
    // sign to wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->log().size() == 1; }, 3000));
    EXPECT_EQ(device->log().last().outcome, RequestLogEntry::Outcome::BadRequest);
    EXPECT_EQ(device->log().last().requestBytes, 20);
    // The connection starts afresh with the next request.
    EXPECT_EQ(client.exchange(Protocol::BuildStatusQuery(kAdmin), 222).size(), 222);
}

// Unlike an incomplete request, which leaves the connection open, an unknown command letter ends
// it.
TEST(SimFraming, AnUnknownCommandClosesTheConnection) {
    auto device = startedDevice(SimFaults());
    SimTestClient client(*device);
    ASSERT_TRUE(client.connect());
    client.sendWire(Protocol::FrameRequest(Protocol::BuildRequestHeader('X', kAdmin, 1, 0)));
    EXPECT_TRUE(client.waitClosed());
    EXPECT_EQ(device->log().last().command, 'X');
    EXPECT_EQ(device->log().last().outcome, RequestLogEntry::Outcome::BadRequest);
}

TEST(SimLog, RecordsUserAndSizesButNeverAPassword) {
    auto device = startedDevice(SimFaults());
    // An unusual text, so that finding it in the log could not be a coincidence.
    const QString wrong = QStringLiteral("Pw-wrong-8842");
    // A good admin login, a wrong password and a plain user. Each sends four requests, which gives
    // the 12 entries expected below. The wrong one matters as well: a mistyped password is often
    // close to the real one.
    const Credentials cases[] = {kAdmin, {kAdminName, wrong}, {kUserName, kUserPassword}};
    for (const Credentials& who : cases) {
        OneExchange(*device, Protocol::BuildStatusQuery(who), 222);
        OneExchange(*device, Protocol::BuildGetRequest(who, kUsersSection, 0), 2);
        OneExchange(*device, Protocol::BuildHeaderUpload(who, device->image()), 2);
        ConfigImage copy = device->image();
        // This request carries a password in its data as well as in its login, since a user record
        // contains one.
        OneExchange(*device, Protocol::BuildUserUpload(who, copy, 1), 2);
    }
    ASSERT_EQ(device->log().size(), 12);
    const QString text = device->log().toText();
    for (const QString& secret : {kAdminPassword, kUserPassword, wrong}) {
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
        // The fields are searched as well as the text, because other code can read entries
        // directly, for example through requestHandled.
        for (const RequestLogEntry& entry : device->log().entries()) {
            EXPECT_FALSE(entry.userName.contains(secret));
            EXPECT_FALSE(entry.detail.contains(secret));
        }
    }
    const RequestLogEntry& first = device->log().entries().first();
    EXPECT_EQ(first.userName, kAdminName);
    EXPECT_EQ(first.command, 'C');
    EXPECT_EQ(first.requestBytes, 48);
    EXPECT_EQ(first.replyBytes, 222);
    // Entry 3 is the last request of the first round, so the order of the four calls above must
    // not change.
    EXPECT_EQ(device->log().entries().at(3).requestBytes, 176);  // a user record
}

// The name comes from the network. A raw line break in it would let a client add a line of its own
// to the log, so the character is written out as \x0a and the entry stays on one line.
TEST(SimLog, AUserNameCannotBreakTheLogLine) {
    auto device = startedDevice(SimFaults());
    OneExchange(*device, Protocol::BuildStatusQuery({QStringLiteral("a\nb"), QStringLiteral("x")}),
                222);
    EXPECT_FALSE(device->log().last().toText().contains(QLatin1Char('\n')));
    EXPECT_TRUE(device->log().last().toText().contains(QStringLiteral("a\\x0ab")));
}

TEST(SimLoopback, OtherAddressesAreRefusedBeforeAnythingIsBound) {
    for (const char* text : {"10.1.2.3", "0.0.0.0", "192.168.0.254", "::1", "255.255.255.255"}) {
        SCOPED_TRACE(text);
        SimDeviceConfig config = TestDeviceConfig();
        config.address = QHostAddress(QString::fromLatin1(text));
        SimulatedDevice device(config);
        EXPECT_THROW(device.start(), ValidationError);
        EXPECT_FALSE(device.isListening());
    }
    DeviceSimulator simulator;
    // Discovery has the same rule for the addresses it listens on.
    EXPECT_THROW(simulator.startDiscovery(0, {QHostAddress(QHostAddress::AnyIPv4)}),
                 ValidationError);
}

TEST(SimLoopback, APortInUseIsAConnectionError) {
    SimulatedDevice first(TestDeviceConfig());
    first.start();
    SimDeviceConfig config = TestDeviceConfig();
    // Takes the port the first device really got. The first one has to stay alive until the second
    // tries to start.
    config.port = first.port();
    SimulatedDevice second(config);
    EXPECT_THROW(second.start(), ConnectionError);
}

class SimDiscovery : public ::testing::Test {
  protected:
    void SetUp() override {
        SimDeviceConfig a = TestDeviceConfig();
        a.address = QHostAddress(QStringLiteral("127.0.0.2"));
        a.setName(QStringLiteral("Rack 2"));
        a.identity = DeviceIdentity::fromByteArray(QByteArray::fromHex("0012ab34cd56"));
        SimDeviceConfig b = TestDeviceConfig();
        b.address = QHostAddress(QStringLiteral("127.0.0.3"));
        simulator_.addDevice(a);
        simulator_.addDevice(b);
        simulator_.start();
        // Asking for port 0 lets the system pick a free one, and the returned number is where the
        // hellos must go.
        port_ = simulator_.startDiscovery(0);
        ASSERT_NE(port_, 0);
        ASSERT_TRUE(client_.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    }

    // Sends one datagram and gathers what comes back. It stops waiting at two replies, the number
    // of devices, or after a second; a test that expects fewer therefore takes that full second.
    QList<QByteArray> discover(const char* to, const QByteArray& hello = Protocol::BuildHello()) {
        client_.writeDatagram(hello, QHostAddress(QString::fromLatin1(to)), port_);
        QList<QByteArray> replies;
        (void)QTest::qWaitFor(
            [&] {
                // Empties the socket on each turn, as several replies may have come in since the
                // last look.
                while (client_.hasPendingDatagrams())
                    replies << client_.receiveDatagram().data();
                return replies.size() >= 2;
            },
            1000);
        QTest::qWait(50);  // anything more would be one datagram too many
        while (client_.hasPendingDatagrams())
            replies << client_.receiveDatagram().data();
        return replies;
    }

    DeviceSimulator simulator_;
    quint16 port_ = 0;
    QUdpSocket client_;
};

// The reply has 43 bytes: the name in 21, the address in the next 16 from offset 21, and the
// identity in the last 6 from offset 37. Unused bytes are zero.
TEST_F(SimDiscovery, EachDeviceAnswersTheHelloWithItsNameAddressAndIdentity) {
    QByteArray expected(43, '\0');
    std::memcpy(expected.data(), "Rack 2", 6);
    std::memcpy(expected.data() + 21, "127.0.0.2", 9);
    const QByteArray identity = QByteArray::fromHex("0012ab34cd56");
    std::memcpy(expected.data() + 37, identity.constData(), 6);

    // A hello sent to one address and one sent to the loopback broadcast address must bring the
    // same answers.
    for (const char* to : {"127.0.0.1", "127.255.255.255"}) {
        SCOPED_TRACE(to);
        const QList<QByteArray> replies = discover(to);
        ASSERT_EQ(replies.size(), 2);
        // Looks for the reply anywhere in the list, because the order in which the devices answer
        // is not fixed.
        EXPECT_TRUE(replies.contains(expected));
        for (const QByteArray& reply : replies)
            EXPECT_EQ(reply.size(), 43);
    }
    EXPECT_EQ(simulator_.device(0).log().last().command, 'H');
}

TEST_F(SimDiscovery, OtherDatagramsAndSilencedDevicesGetNoAnswer) {
    // The length of 16 includes the terminating zero of the text, so the datagram differs from a
    // hello by its content.
    EXPECT_TRUE(discover("127.0.0.1", QByteArray("Vtr-Hello-Idenx", 16)).isEmpty());
    SimFaults quiet;
    quiet.ignoreHello = true;
    simulator_.device(1).setFaults(quiet);
    const QList<QByteArray> replies = discover("127.0.0.1");
    ASSERT_EQ(replies.size(), 1);
    // Includes the zero after the address, so that a longer address beginning the same way would
    // not pass.
    EXPECT_EQ(replies.first().mid(21, 10), QByteArray("127.0.0.2\0", 10));
    // A silenced device still logs the hello it did not answer.
    EXPECT_EQ(simulator_.device(1).log().last().outcome, RequestLogEntry::Outcome::Ignored);
}

// Many devices answer a hello in bursts: every one of them exactly once, also when hellos come
// while the replies to an earlier one are still going out, and none after the simulator stops.
TEST(SimDiscoveryFleet, EveryDeviceAnswersEachHelloOnceAndStoppingEndsTheBursts) {
    constexpr int kDevices = 300;
    // Checked at compile time: should the burst size grow, 300 devices might fit into one or two
    // bursts and the test would no longer cover overlapping hellos.
    static_assert(kDevices > 2 * DiscoveryResponder::kRepliesPerBurst, "several bursts");
    DeviceSimulator simulator;
    for (SimDeviceConfig& config :
         ParseDeviceSpecs(QStringLiteral("address=127.0.3.1,port=0,count=300"), 0))
        simulator.addDevice(std::move(config));
    simulator.start();
    const quint16 port = simulator.startDiscovery(0, {QHostAddress(QStringLiteral("127.0.0.1"))});
    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    // UDP drops datagrams when the receive buffer is full, and about 600 replies can arrive
    // between two reads. 4 MiB leaves room, so a missing reply points at the simulator.
    client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 22);

    QMap<QByteArray, int> repliesByIdentity;
    int replies = 0;
    const auto receive = [&] {
        while (client.hasPendingDatagrams()) {
            const QByteArray reply = client.receiveDatagram().data();
            // Bytes 37 to 42 hold the identity, which is given out at start and tells the devices
            // apart.
            ++repliesByIdentity[reply.mid(37, 6)];
            ++replies;
        }
    };
    // Two hellos at once: the second comes while the first one's replies still go out.
    for (int hello = 0; hello < 2; ++hello)
        client.writeDatagram(Protocol::BuildHello(), QHostAddress(QStringLiteral("127.0.0.1")),
                             port);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            receive();
            return replies >= 2 * kDevices;
        },
        10000))
        << replies;
    QTest::qWait(50);  // anything more would be a reply too many
    receive();
    // The total alone is not enough: one device answering three times and another once would also
    // give 600. The count per identity below catches that.
    EXPECT_EQ(replies, 2 * kDevices);
    EXPECT_EQ(repliesByIdentity.size(), kDevices);
    for (auto it = repliesByIdentity.cbegin(); it != repliesByIdentity.cend(); ++it)
        EXPECT_EQ(it.value(), 2) << it.key().toHex().toStdString();

    // Stopped while a burst is pending: the rest is dropped, nothing is sent.
    client.writeDatagram(Protocol::BuildHello(), QHostAddress(QStringLiteral("127.0.0.1")), port);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            receive();
            // Waits for the first reply to the third hello, reply 601 or later, so that the stop
            // falls in the middle of its bursts.
            return replies > 2 * kDevices;
        },
        5000));
    simulator.stop();
    receive();  // what was sent before the stop is already here
    const int atStop = replies;
    QTest::qWait(50);
    receive();
    // Nothing may arrive after the stop, and fewer than 900 in total shows that replies really
    // were pending and were dropped.
    EXPECT_EQ(replies, atStop);
    EXPECT_LT(replies, 3 * kDevices);
}

}  // namespace

// Adds one entry more than fits. With a capacity of 10, say, entries 0 to 9 fill the log, and
// adding 10 first drops 0 to 4. That leaves 5 to 10, which is 10 / 2 + 1 = 6 entries, the oldest
// being 5.
TEST(SimRequestLog, ALongRunForgetsTheOlderHalfOnceFull) {
    RequestLog log;
    for (int i = 0; i < RequestLog::kCapacity + 1; ++i) {
        RequestLogEntry entry;
        entry.maskOrIndex = i;
        log.append(entry);
    }
    EXPECT_EQ(log.size(), RequestLog::kCapacity / 2 + 1);
    EXPECT_EQ(log.entries().first().maskOrIndex, RequestLog::kCapacity / 2);
    EXPECT_EQ(log.last().maskOrIndex, RequestLog::kCapacity);
}

// A size limit has to apply to a single request, not to all the bytes waiting in the buffer.
// Otherwise this batch would be taken for one oversized request and the connection dropped.
TEST(SimConnections, RequestsSentInOneWriteAreAllAnswered) {
    auto device = startedDevice(SimFaults());
    SimTestClient client(*device);
    ASSERT_TRUE(client.connect());
    constexpr int kQueries = 43;  // more bytes than any single request may have
    QByteArray batch;
    for (int i = 0; i < kQueries; ++i)
        batch += Protocol::FrameRequest(Protocol::BuildStatusQuery(kAdmin));
    client.sendWire(batch);
    EXPECT_EQ(client.receive(kQueries * Protocol::kStatusReplySize, 5000).size(),
              kQueries * Protocol::kStatusReplySize);
    EXPECT_EQ(device->log().count('C', 1), kQueries);
    EXPECT_EQ(client.socket().state(), QAbstractSocket::ConnectedState);
}

// Three clients share one device with an idle bound of 600 ms: one sends nothing, one sends part
// of a request, and one keeps asking.
TEST(SimConnections, ConnectionsWithoutRequestsAreClosedAfterTheIdleBound) {
    SimDeviceConfig config = TestDeviceConfig();
    config.idleMs = 600;
    SimulatedDevice device(config);
    device.start();

    SimTestClient silent(device);
    SimTestClient halfSent(device);
    SimTestClient busy(device);
    ASSERT_TRUE(silent.connect());
    ASSERT_TRUE(halfSent.connect());
    ASSERT_TRUE(busy.connect());
    // An unfinished request does not count as activity that keeps a connection open, so this
    // client must be closed too.
    halfSent.sendWire(Protocol::FrameRequest(Protocol::BuildStatusQuery(kAdmin)).left(20));
    // A client that keeps asking within the bound keeps its connection.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(
            busy.exchange(Protocol::BuildStatusQuery(kAdmin), Protocol::kStatusReplySize).size(),
            Protocol::kStatusReplySize);
        QTest::qWait(100);
    }
    EXPECT_TRUE(silent.waitClosed(3000));
    EXPECT_TRUE(halfSent.waitClosed(3000));
    // The last query was sent some 100 ms before the loop ended, so this client's own bound runs
    // out later than that of the other two. The check has to follow their closing directly,
    // because this connection would also be closed if it stayed quiet.
    EXPECT_EQ(busy.socket().state(), QAbstractSocket::ConnectedState);
}
