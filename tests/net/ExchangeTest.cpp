/*
 * Drives the main exchange, the dialog exchange and the status command over real loopback sockets
 * and checks what they send, report and store. A test first queues steps on the scripted peer,
 * then connects its handlers, starts the exchange and lets qWaitFor turn the event loop until the
 * expected signal arrives. The peer keeps the requests it received, which are decrypted and
 * compared with bytes put together by hand. Main exchanges take one connection each, while a
 * dialog runs a series of requests over one. Tests with a device store add a temporary directory
 * and look at which replies put a device into it.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <optional>
#include <vector>

#include "devices/DeviceStore.h"
#include "net/DeviceCommand.h"
#include "net/DialogExchange.h"
#include "net/MainExchange.h"
#include "protocol/OutletControl.h"
#include "protocol/Protocol.h"
#include "protocol/WireBytes.h"
#include "support/ScriptedPeer.h"

using Step = ScriptedPeer::Step;

namespace {

const Protocol::Credentials kAdmin{QStringLiteral("admin"), QStringLiteral("secret")};
constexpr int kBoundMs = 5000;  // no test waits longer for something that must happen

// Lays out a status reply of 222 bytes by offset. Byte 0 is the result, where 0 accepts and the
// other values used here refuse. The device name starts at 195 and the identity at 216, so an
// identity of six bytes ends exactly at 222.
QByteArray StatusBytes(int result, const char* deviceName, QByteArray identity) {
    return HandBytes(222, {{0, Byte(result)},
                           {1, Byte(1)},
                           {9, Byte(1)},
                           {17, "Lamp"},
                           {195, deviceName},
                           {216, identity}});
}

// Records everything a MainExchange reports.
struct MainRecorder {
    // The handlers capture this and have no context object, so the recorder must not be copied or
    // moved, and the exchange must not report anything once the recorder is gone. Create it before
    // start(), or early signals are lost.
    explicit MainRecorder(MainExchange& exchange) {
        QObject::connect(&exchange, &MainExchange::progress,
                         [this](const QString& t) { texts << t; });
        QObject::connect(&exchange, &MainExchange::connectionOpened, [this] { ++opened; });
        QObject::connect(&exchange, &MainExchange::connectionClosed, [this] { ++closed; });
        QObject::connect(&exchange, &MainExchange::finished,
                         [this](const ExchangeResult& r) { results.push_back(r); });
    }
    // Holds as soon as there is one result, even one from an earlier exchange. A test that runs a
    // second exchange with the same recorder has to wait for the size of results instead.
    bool waitFinished() {
        return QTest::qWaitFor([this] { return !results.empty(); }, kBoundMs);
    }
    QStringList texts;
    int opened = 0;
    int closed = 0;
    std::vector<ExchangeResult> results;
};

struct DialogRecorder {
    explicit DialogRecorder(DialogExchange& x) {
        QObject::connect(&x, &DialogExchange::connected, [this] { ++connected; });
        QObject::connect(&x, &DialogExchange::failed,
                         [this](const LinkError& e) { failures.push_back(e); });
        QObject::connect(&x, &DialogExchange::replied,
                         [this](const QByteArray& r) { replies.push_back(r); });
        // The number passed on is the time that really went by, not the limit asked for: a wait of
        // 200 ms reports something above 200.
        QObject::connect(&x, &DialogExchange::timedOut, [this](int ms) { timeOuts.push_back(ms); });
    }
    // Counts the ways a request or an attempt to connect can end. Being connected is not among
    // them, so tests wait for that separately.
    int events() const {
        return static_cast<int>(replies.size() + timeOuts.size() + failures.size());
    }
    // The count runs from the recorder's creation, not from the latest request: after one reply,
    // the second request needs waitEvents(2).
    bool waitEvents(int n) {
        return QTest::qWaitFor([this, n] { return events() >= n; }, kBoundMs);
    }
    int connected = 0;
    std::vector<LinkError> failures;
    std::vector<QByteArray> replies;
    std::vector<int> timeOuts;
};

class Exchange : public ::testing::Test {
  protected:
    // Each test gets a new fixture and so a new peer with an empty script. The peer is a member
    // and outlives the exchanges that are local to a test body.
    void SetUp() override { ASSERT_TRUE(peer.listen()); }
    ScriptedPeer peer;
};

}  // namespace

// ---- Main exchange -------------------------------------------------------------------------

TEST_F(Exchange, StatusQueryTravelsAsFortyEightBytesAndTheFirstReadIsTheReply) {
    const QByteArray reply = StatusBytes(0, "Rack", QByteArray("ABCDEF"));
    peer.script(Step::reply(reply));
    MainExchange exchange;
    MainRecorder rec(exchange);
    ASSERT_TRUE(exchange.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
    ASSERT_TRUE(rec.waitFinished());

    ASSERT_EQ(peer.received().size(), 1);
    const QByteArray wire = peer.received().at(0);
    // The whole request has to arrive as one record of 48 bytes. A query leaves the three bytes
    // after the header at zero; an On command fills the first two of them.
    ASSERT_EQ(wire.size(), 48);
    EXPECT_EQ(DecryptWire(wire), AdminHeader('C', 1, 0) + QByteArray(3, '\0'));

    ASSERT_EQ(rec.results.size(), 1u);
    EXPECT_TRUE(rec.results[0].replied());
    EXPECT_EQ(rec.results[0].reply, reply);
    // The texts are compared in full and in order. A successful exchange ends with an empty text,
    // while a failed one leaves its last text standing.
    EXPECT_EQ(rec.texts,
              (QStringList{"Connecting", "Connected", "Sening Data", "Waiting for response", ""}));
    EXPECT_EQ(rec.opened, 1);
    EXPECT_EQ(rec.closed, 1);
    EXPECT_FALSE(exchange.isRunning());
}

TEST_F(Exchange, OnForOutletsOneAndThreeOnTheWire) {
    peer.script(Step::reply(StatusBytes(0, "Rack", "ABCDEF")));
    MainExchange exchange;
    MainRecorder rec(exchange);
    const QByteArray request = OutletControl::BuildCommand(
        kAdmin, Protocol::kActionOn, 0x05, QStringLiteral("5"), QStringLiteral("10"));
    ASSERT_TRUE(exchange.start(peer.endpoint(), request));
    ASSERT_TRUE(rec.waitFinished());
    ASSERT_EQ(peer.received().size(), 1);
    ASSERT_EQ(peer.received().at(0).size(), 48);
    // The texts "5" and "10" travel as the byte values 5 and 10, not as digits. The header carries
    // action 2 and mask 0x05, whose bits 0 and 2 stand for outlets 1 and 3.
    EXPECT_EQ(DecryptWire(peer.received().at(0)),
              AdminHeader('C', 2, 0x05) + Byte(5) + Byte(10) + Byte(0));
}

TEST_F(Exchange, LongAndShortRepliesAreCapped) {
    // 300 bytes: the exchange reads 256, the status record takes 222.
    QByteArray longReply = StatusBytes(0, "Long", "LLLLLL") + QByteArray(78, 'x');
    peer.script(Step::reply(longReply));
    MainExchange exchange;
    MainRecorder rec(exchange);
    ASSERT_TRUE(exchange.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
    ASSERT_TRUE(rec.waitFinished());
    ASSERT_TRUE(rec.results[0].replied());
    // Of the 300 bytes sent, 256 are kept: the 222 of the record and 34 of the filler. Decoding
    // has to ignore those 34.
    EXPECT_EQ(rec.results[0].reply, longReply.left(256));
    const StatusResult status = StatusResult::FromReply(rec.results[0].reply);
    EXPECT_EQ(status.deviceName, QStringLiteral("Long"));
    EXPECT_EQ(status.identity.toByteArray(), QByteArray("LLLLLL"));

    // 2 bytes and nothing more: delivered as they came once the limit passes; too short to be
    // shown or accepted.
    exchange.setTimeoutMs(300);
    // The first byte is 0, which accepts, so the exchange cannot stop there as it would for a
    // refusal. It waits for the rest of the record until the 300 ms are over.
    peer.script(Step::reply(QByteArray(2, '\0')));
    ASSERT_TRUE(exchange.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
    // The recorder already holds the first result, so waitFinished() would return at once. Only
    // the size tells that the second exchange is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.results.size() == 2; }, kBoundMs));
    EXPECT_EQ(rec.results[1].reply, QByteArray(2, '\0'));
    const StatusResult cut = StatusResult::FromReply(rec.results[1].reply);
    EXPECT_TRUE(cut.incomplete);
    // The result byte says accepted, but a status cut this short must not count as such, or a
    // login could store a device from two bytes.
    EXPECT_FALSE(cut.accepted);
}

TEST(MainExchangeFailures, RefusedConnectionEndsOnceWithTheError) {
    MainExchange exchange;
    MainRecorder rec(exchange);
    // Nothing listens on this port, so loopback refuses the connection straight away and the case
    // does not turn into a time-out.
    const DeviceEndpoint nobody =
        DeviceEndpoint::fromText(QStringLiteral("127.0.0.1"), UnusedLoopbackPort());
    ASSERT_TRUE(exchange.start(nobody, Protocol::BuildStatusQuery(kAdmin)));
    ASSERT_TRUE(rec.waitFinished());
    // Keeps the event loop running after the first result, so that a second finished() would show
    // up in the count below.
    QTest::qWait(100);
    ASSERT_EQ(rec.results.size(), 1u);
    const ExchangeResult& r = rec.results[0];
    EXPECT_EQ(r.outcome, ExchangeResult::Outcome::ConnectionFailed);
    EXPECT_FALSE(r.error.timedOut);
    EXPECT_EQ(r.error.address, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(r.error.message.isEmpty());
    EXPECT_EQ(rec.texts, QStringList{"Connecting"});  // the last progress text stays
    EXPECT_EQ(rec.opened, 0);
    EXPECT_FALSE(exchange.isRunning());
}

TEST_F(Exchange, SilentDeviceIsBoundedAndReportedAsATimeOut) {
    peer.script(Step::silent());
    MainExchange exchange;
    exchange.setTimeoutMs(300);
    MainRecorder rec(exchange);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(exchange.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
    ASSERT_TRUE(rec.waitFinished());
    // The clock starts before the exchange does, so the measured time can only be longer than the
    // exchange's own wait and the lower bound holds.
    EXPECT_GE(clock.elapsed(), 300);
    QTest::qWait(200);
    ASSERT_EQ(rec.results.size(), 1u);
    EXPECT_EQ(rec.results[0].outcome, ExchangeResult::Outcome::ConnectionFailed);
    EXPECT_TRUE(rec.results[0].error.timedOut);
    EXPECT_EQ(rec.results[0].error.toException().timedOut(), true);
    EXPECT_EQ(rec.texts.last(), QStringLiteral("Waiting for response"));
    // The connection had been made before the device fell silent, so its closing has to be
    // reported after a time-out as well.
    EXPECT_EQ(rec.closed, 1);
}

TEST_F(Exchange, DeviceClosingWithoutAnswerEndsAtOnce) {
    peer.script(Step::close());
    MainExchange exchange;
    // The limit lies well above the 3000 ms checked below, so a pass shows that the closed
    // connection ended the exchange and not the timer.
    exchange.setTimeoutMs(4000);
    MainRecorder rec(exchange);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(exchange.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
    ASSERT_TRUE(rec.waitFinished());
    EXPECT_LT(clock.elapsed(), 3000);
    QTest::qWait(100);
    ASSERT_EQ(rec.results.size(), 1u);
    EXPECT_EQ(rec.results[0].outcome, ExchangeResult::Outcome::ConnectionFailed);
    EXPECT_FALSE(rec.results[0].error.timedOut);
}

TEST_F(Exchange, SecondStartWhileRunningIsRefused) {
    // The reply is held back for 200 ms so that the first exchange is still running when the
    // second start() is tried.
    peer.script(Step::reply(StatusBytes(0, "Rack", "ABCDEF"), 200));
    MainExchange exchange;
    MainRecorder rec(exchange);
    ASSERT_TRUE(exchange.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
    EXPECT_TRUE(exchange.isRunning());
    EXPECT_FALSE(exchange.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
    ASSERT_TRUE(rec.waitFinished());
    QTest::qWait(100);
    EXPECT_EQ(rec.results.size(), 1u);
    // The refused start() must not have touched the network: the peer saw one connection, the one
    // of the exchange that was running.
    EXPECT_EQ(peer.connections(), 1);
}

// Every way a main exchange can fail ends it once, with the kind and the text the window and the
// command line show: refused, reset before or after part of a reply, a device that says nothing,
// and a connection the device's side never takes (a listener whose queue is full).
TEST_F(Exchange, EachFailureEndsOnceWithItsKindAndText) {
    // A listener that takes one connection into its queue and drops every later attempt.
    const int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(full, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so bind() picks a free one and getsockname() below
    // reads back which. The length goes in as the size of the buffer and has to be set before that
    // call.
    socklen_t atLength = sizeof at;
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(full, 0), 0);
    ASSERT_EQ(::getsockname(full, reinterpret_cast<sockaddr*>(&at), &atLength), 0);
    QTcpSocket queued;
    // The system completes this connection without accept(), and it then fills the queue. It has
    // to stay open until the last case has run, or the place would be free again.
    queued.connectToHost(QHostAddress::LocalHost, ntohs(at.sin_port));
    ASSERT_TRUE(queued.waitForConnected(kBoundMs));
    const DeviceEndpoint fullQueue =
        DeviceEndpoint::fromText(QStringLiteral("127.0.0.1"), ntohs(at.sin_port));

    const QByteArray status = StatusBytes(0, "Rack", "ABCDEF");
    struct Case {
        const char* what;
        std::optional<Step> step;  // none: `endpoint` instead of the peer
        std::optional<DeviceEndpoint> endpoint;
        bool replied;
        QString text;  // the reply's first bytes, or the error's message
        bool timedOut;
        int opened;
    };
    // A reset after 40 bytes still counts as a reply, because the bytes that arrived are
    // delivered. A reset before the first byte is an error without the time-out mark. The two
    // time-outs differ in whether the connection was ever opened, and their texts differ with it.
    const Case cases[] = {
        {"refused", std::nullopt,
         DeviceEndpoint::fromText(QStringLiteral("127.0.0.1"), UnusedLoopbackPort()), false,
         "Connection refused", false, 0},
        {"reset before any reply", Step::reset(), std::nullopt, false,
         "127.0.0.1 closed the connection without answering.", false, 1},
        {"reset after part of a reply", Step::reset(status.left(40)), std::nullopt, true,
         QString::fromLatin1(status.left(40).toHex()), false, 1},
        {"silent", Step::silent(), std::nullopt, false, "127.0.0.1 did not answer within 400 ms.",
         true, 1},
        {"queue full", std::nullopt, fullQueue, false, "No connection to 127.0.0.1 within 400 ms.",
         true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The refused and queue-full cases never reach the peer. A step queued for them would stay
        // in the script and answer a later case.
        if (c.step)
            peer.script(*c.step);
        MainExchange exchange;
        // The expected texts name this limit, so the 400 here and the 400 in the cases have to
        // change together.
        exchange.setTimeoutMs(400);
        MainRecorder rec(exchange);
        ASSERT_TRUE(exchange.start(c.endpoint ? *c.endpoint : peer.endpoint(),
                                   Protocol::BuildStatusQuery(kAdmin)));
        ASSERT_TRUE(rec.waitFinished());
        QTest::qWait(100);
        ASSERT_EQ(rec.results.size(), 1u);
        const ExchangeResult& r = rec.results[0];
        EXPECT_EQ(r.replied(), c.replied);
        // One column serves both outcomes: the reply in hexadecimal when there is one, otherwise
        // the message. Hexadecimal keeps zero bytes visible when the comparison fails.
        EXPECT_EQ(c.replied ? QString::fromLatin1(r.reply.toHex()) : r.error.message, c.text);
        EXPECT_EQ(r.error.timedOut, c.timedOut);
        if (!c.replied) {
            EXPECT_EQ(r.error.address, QStringLiteral("127.0.0.1"));
        }
        EXPECT_EQ(rec.opened, c.opened);
        // Opening and closing come in pairs: one of each for a connection that was made, neither
        // for one that was not. A window that disables its buttons in between would otherwise stay
        // locked.
        EXPECT_EQ(rec.closed, c.opened);
        EXPECT_FALSE(exchange.isRunning());
    }
    ::close(full);
}

// The window starts its next exchange from the end of the last one, and may close while one
// runs: the connection goes with the exchange, and a descriptor number used again at once
// belongs to the new connection alone.
TEST_F(Exchange, NextExchangeFromTheFinishedHandlerAndDestructionWhileRunning) {
    const QByteArray status = StatusBytes(0, "Rack", "ABCDEF");
    peer.script(Step::reply(status));
    // The second step answers the exchange started from the handler. Its delay of 50 ms puts that
    // reply in a later pass of the event loop.
    peer.script(Step::reply(status, 50));
    MainExchange exchange;
    std::vector<ExchangeResult> results;
    QObject::connect(&exchange, &MainExchange::finished, [&](const ExchangeResult& r) {
        results.push_back(r);
        // Only the first result starts another exchange; without this test each end would start
        // the next one. For start() to succeed here, the exchange must already count as idle when
        // it emits finished().
        if (results.size() == 1) {
            EXPECT_TRUE(exchange.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
        }
    });
    ASSERT_TRUE(exchange.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, kBoundMs));
    EXPECT_TRUE(results[0].replied());
    EXPECT_TRUE(results[1].replied());
    EXPECT_EQ(results[1].reply, status);
    // The second exchange makes a connection of its own and does not go on using the first.
    EXPECT_EQ(peer.connections(), 2);

    // Gone while the device has yet to answer: the device sees the connection closed, and
    // nothing is reported.
    peer.script(Step::silent());
    int reported = 0;
    {
        // Held by a pointer inside a block so that it is destroyed at the closing brace, while its
        // reply is still due. The counter lives outside the block because the handler refers to
        // it.
        auto running = std::make_unique<MainExchange>();
        QObject::connect(running.get(), &MainExchange::finished, [&] { ++reported; });
        ASSERT_TRUE(running->start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
        // The peer has two requests from the exchanges above, so the third one is this exchange's.
        // From then on it is waiting for its reply, which is the moment the destruction has to be
        // tried in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.received().size() == 3; }, kBoundMs));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.openConnections() == 0; }, kBoundMs));
    QTest::qWait(50);
    EXPECT_EQ(reported, 0);
}

// ---- Status commands and the store ---------------------------------------------------------

class Command : public Exchange {
  protected:
    // The base class has to run first, since it makes the peer listen. The store needs a valid
    // directory before it can be opened.
    void SetUp() override {
        Exchange::SetUp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(store.OpenDeviceStore(dir.filePath(QStringLiteral("VtrList.vtrData"))));
    }
    // The caller queues the peer's step first; each call makes a new command and a new connection.
    // The outcome is copied out before the command goes. After a time-out a default outcome is
    // returned, and the failed EXPECT records why.
    CommandOutcome run(const QByteArray& request, ExchangeKind kind) {
        DeviceCommand command;
        // A reply cut short is taken once the limit passes.
        command.exchange().setTimeoutMs(300);
        std::vector<CommandOutcome> outcomes;
        QObject::connect(&command, &DeviceCommand::finished,
                         [&](const CommandOutcome& o) { outcomes.push_back(o); });
        StatusStoreStep step;
        step.kind = kind;
        EXPECT_TRUE(command.start(peer.endpoint(), request, step, &store));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !outcomes.empty(); }, kBoundMs));
        return outcomes.empty() ? CommandOutcome() : outcomes.front();
    }
    QTemporaryDir dir;
    DeviceStore store;
};

TEST_F(Command, LoginAcceptedAddsTheUnknownDeviceOnce) {
    // The identity is given as a C string, which ends at its first zero byte, so the test values
    // avoid zero to keep all six bytes.
    peer.script(Step::reply(StatusBytes(0, "Rack 9", "\x01\x02\x03\x04\x05\x06")));
    const CommandOutcome first = run(Protocol::BuildStatusQuery(kAdmin), ExchangeKind::Login);
    EXPECT_TRUE(first.result());
    ASSERT_TRUE(first.status);
    EXPECT_TRUE(first.status->accepted);
    EXPECT_EQ(first.addedSlot, std::optional<int>(0));
    const DeviceRecord record = store.ReadDevice(0);
    EXPECT_EQ(record.name(), QStringLiteral("Rack 9"));
    // The reply built here carries no address, so the stored one has to come from the endpoint the
    // command was started with.
    EXPECT_EQ(record.ipText(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(record.isNew());

    // The identity is the same as before, so the device is known and this login adds nothing: no
    // slot is reported and the count stays at 1.
    peer.script(Step::reply(StatusBytes(0, "Rack 9", "\x01\x02\x03\x04\x05\x06")));
    const CommandOutcome again = run(Protocol::BuildStatusQuery(kAdmin), ExchangeKind::Login);
    EXPECT_EQ(again.addedSlot, std::nullopt);
    EXPECT_EQ(store.count(), 1);
}

// The window shows the exchange's progress and disables its buttons while a connection is open:
// a command passes all of it on to whoever listens, and its owner's callback comes before
// finished().
TEST_F(Command, ListenersGetTheProgressAndTheOwnerItsOutcomeFirst) {
    peer.script(Step::reply(StatusBytes(0, "Rack", "ABCDEF")));
    DeviceCommand command;
    // All signals write into one list, so the comparison at the end checks their order relative to
    // each other and not just that each one came.
    QStringList events;
    command.setOnFinished([&](const CommandOutcome& o) {
        events << (o.status ? QStringLiteral("owner: ok") : QStringLiteral("owner: failed"));
    });
    QObject::connect(&command, &DeviceCommand::progress,
                     [&](const QString& text) { events << QStringLiteral("progress: ") + text; });
    QObject::connect(&command, &DeviceCommand::connectionOpened, [&] { events << "opened"; });
    QObject::connect(&command, &DeviceCommand::connectionClosed, [&] { events << "closed"; });
    QObject::connect(&command, &DeviceCommand::finished, [&] { events << "finished"; });
    // Started without a store step or a store: the reply is still decoded for the owner, and
    // nothing is saved.
    ASSERT_TRUE(command.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("finished"); }, kBoundMs));
    // The connection is closed before the owner hears of the outcome, and the owner hears of it
    // before the listeners of finished().
    EXPECT_EQ(events, (QStringList{"progress: Connecting", "opened", "progress: Connected",
                                   "progress: Sening Data", "progress: Waiting for response",
                                   "progress: ", "closed", "owner: ok", "finished"}));
}

TEST_F(Command, QueriesNeverAddAndRefusalsReturnFalse) {
    peer.script(Step::reply(StatusBytes(0, "Rack", "QQQQQQ")));
    const CommandOutcome query = run(Protocol::BuildStatusQuery(kAdmin), ExchangeKind::Command);
    EXPECT_TRUE(query.result());
    EXPECT_EQ(query.addedSlot, std::nullopt);

    // A refusal is still a decoded reply: the status is there with accepted false, and result()
    // turns false. Although this is a login with an identity the store does not know, nothing is
    // added.
    peer.script(Step::reply(StatusBytes(1, "Rack", "RRRRRR")));
    const CommandOutcome refused = run(Protocol::BuildStatusQuery(kAdmin), ExchangeKind::Login);
    EXPECT_FALSE(refused.result());
    ASSERT_TRUE(refused.status);
    EXPECT_FALSE(refused.status->accepted);
    EXPECT_EQ(store.count(), 0);
}

TEST_F(Command, RepliesTooShortForTheOutletsFailAndAddNothing) {
    const QByteArray full = StatusBytes(0, "Rack", "TTTTTT");
    // Each of these lengths ends before the seventeenth byte, the least a status needs. Byte 0 is
    // 0 and so no refusal, which means every round waits out the 300 ms set in run().
    for (const int length : {1, 2, 16}) {
        SCOPED_TRACE(length);
        peer.script(Step::reply(full.left(length)));
        const CommandOutcome outcome = run(Protocol::BuildStatusQuery(kAdmin), ExchangeKind::Login);
        EXPECT_FALSE(outcome.status);
        // The exchange itself delivers such bytes as a reply; the command then turns them into a
        // failure with a message of its own. For 16 bytes it reads "16 of 222 bytes".
        EXPECT_FALSE(outcome.exchange.replied());
        EXPECT_TRUE(outcome.incompleteReply);
        EXPECT_FALSE(outcome.exchange.error.timedOut);
        EXPECT_EQ(outcome.exchange.error.address, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(
            outcome.exchange.error.message,
            QStringLiteral("127.0.0.1 sent an incomplete reply (%1 of 222 bytes).").arg(length));
        EXPECT_EQ(outcome.addedSlot, std::nullopt);
    }
    EXPECT_EQ(store.count(), 0);

    // Seventeen bytes are offsets 0 to 16, which stop just before the first outlet name. That is
    // the shortest reply accepted, with the names and the identity absent.
    peer.script(Step::reply(full.left(17)));
    const CommandOutcome shortest = run(Protocol::BuildStatusQuery(kAdmin), ExchangeKind::Login);
    ASSERT_TRUE(shortest.status);
    EXPECT_TRUE(shortest.status->accepted);
    EXPECT_FALSE(shortest.incompleteReply);
}

TEST(CommandFailures, ConnectionErrorStillCountsAsTrue) {
    DeviceCommand command;
    std::vector<CommandOutcome> outcomes;
    QObject::connect(&command, &DeviceCommand::finished,
                     [&](const CommandOutcome& o) { outcomes.push_back(o); });
    ASSERT_TRUE(
        command.start(DeviceEndpoint::fromText(QStringLiteral("127.0.0.1"), UnusedLoopbackPort()),
                      Protocol::BuildStatusQuery(kAdmin)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomes.empty(); }, kBoundMs));
    // A false result() means the device answered and said no. A connection that failed gives true,
    // so callers have to look at status or at the exchange to tell it from success.
    EXPECT_TRUE(outcomes[0].result());
    EXPECT_FALSE(outcomes[0].status);
    EXPECT_FALSE(outcomes[0].exchange.replied());
}

// ---- Dialog exchange -----------------------------------------------------------------------

TEST_F(Exchange, DialogSeriesRunsOverOneConnection) {
    // Replies of 16 and 48 bytes are one and three whole encrypted blocks, so each ends its wait
    // without running into the limit.
    peer.script(Step::reply(QByteArray(16, 'a')));
    peer.script(Step::reply(QByteArray(48, 'b')));
    DialogExchange x;
    DialogRecorder rec(x);
    ASSERT_TRUE(x.open(peer.endpoint()));
    EXPECT_FALSE(x.open(peer.endpoint()));  // one connection at a time
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.connected == 1; }, kBoundMs));
    EXPECT_EQ(x.state(), DialogExchange::State::Open);

    ASSERT_TRUE(
        x.request(Protocol::BuildGetRequest(kAdmin, 1, 0), 1000, DialogExchange::Wait::Download));
    EXPECT_FALSE(x.send(Protocol::BuildGetRequest(kAdmin, 2, 0)));  // a wait is running
    EXPECT_FALSE(x.waitForReply(1000, DialogExchange::Wait::Download));
    // The reply ends the wait, and only then is the next request accepted. Sending it earlier
    // would be refused like the two calls above.
    ASSERT_TRUE(rec.waitEvents(1));
    ASSERT_TRUE(
        x.request(Protocol::BuildGetRequest(kAdmin, 3, 8), 1000, DialogExchange::Wait::Download));
    ASSERT_TRUE(rec.waitEvents(2));
    x.close();

    EXPECT_EQ(rec.replies, (std::vector<QByteArray>{QByteArray(16, 'a'), QByteArray(48, 'b')}));
    EXPECT_TRUE(rec.timeOuts.empty());
    EXPECT_EQ(peer.connections(), 1);
    // Two requests on the wire show that the send() refused during the wait was dropped and not
    // queued for later.
    ASSERT_EQ(peer.received().size(), 2);
    EXPECT_EQ(DecryptWire(peer.received().at(0)), AdminHeader('G', 1, 0) + QByteArray(3, '\0'));
    EXPECT_EQ(DecryptWire(peer.received().at(1)), AdminHeader('G', 3, 8) + QByteArray(3, '\0'));
}

TEST_F(Exchange, DialogWaitTimesOutAfterItsLimit) {
    peer.script(Step::silent());
    DialogExchange x;
    DialogRecorder rec(x);
    ASSERT_TRUE(x.open(peer.endpoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.connected == 1; }, kBoundMs));
    ASSERT_TRUE(
        x.request(Protocol::BuildGetRequest(kAdmin, 2, 0), 200, DialogExchange::Wait::Upload));
    ASSERT_TRUE(rec.waitEvents(1));
    ASSERT_EQ(rec.timeOuts.size(), 1u);
    // The wait ends only once the limit has been exceeded, so the reported time is strictly
    // greater than 200. The upper bound is wide to leave room for a slow machine.
    EXPECT_GT(rec.timeOuts[0], 200);
    EXPECT_LT(rec.timeOuts[0], 2000);
    EXPECT_FALSE(x.isWaiting());
}

TEST_F(Exchange, DialogReplyIsCappedAndLeftoversNeverAnswerTheNextRequest) {
    peer.script(Step::reply(QByteArray(1500, 'x')));
    // The length is given because the reply contains a zero byte, at which a plain C string would
    // end.
    peer.script(Step::reply(QByteArray("\x02\x00", 2)));
    DialogExchange x;
    DialogRecorder rec(x);
    ASSERT_TRUE(x.open(peer.endpoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.connected == 1; }, kBoundMs));
    ASSERT_TRUE(
        x.request(Protocol::BuildGetRequest(kAdmin, 9, 0), 1000, DialogExchange::Wait::Download));
    ASSERT_TRUE(rec.waitEvents(1));
    QTest::qWait(50);  // the rest of the long reply arrives meanwhile
    ASSERT_TRUE(
        x.request(Protocol::BuildGetRequest(kAdmin, 1, 0), 1000, DialogExchange::Wait::Download));
    ASSERT_TRUE(rec.waitEvents(2));
    ASSERT_EQ(rec.replies.size(), 2u);
    // A reply is cut at 1024 bytes, so 476 of the 1500 are left over and arrive during the pause
    // above.
    EXPECT_EQ(rec.replies[0], QByteArray(1024, 'x'));
    // If those 476 bytes were still buffered, they would be taken as the answer to the second
    // request. They have to be thrown away before its reply is read.
    EXPECT_EQ(rec.replies[1], QByteArray("\x02\x00", 2));
}

// A reply that lands in the same pass in which the limit is exceeded: a time-out for the
// download wait, a reply for the upload wait.
TEST_F(Exchange, LateReplyJudgedByTheWaitVariant) {
    struct Case {
        DialogExchange::Wait variant;
        bool counts;
    };
    for (const Case& c :
         {Case{DialogExchange::Wait::Download, false}, Case{DialogExchange::Wait::Upload, true}}) {
        // The script itself answers nothing, so the reply goes out exactly when the test calls
        // sendNow().
        peer.script(Step::silent());
        DialogExchange x;
        DialogRecorder rec(x);
        ASSERT_TRUE(x.open(peer.endpoint()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec.connected == 1; }, kBoundMs));
        ASSERT_TRUE(x.request(Protocol::BuildGetRequest(kAdmin, 2, 0), 100, c.variant));
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.received().size() >= 1; }, kBoundMs));
        // The request has been seen; now hold the event loop past the limit with the reply
        // already waiting, so both are noticed in the same pass.
        peer.sendNow(QByteArray(16, 'r'));
        // Sleeps without running the event loop, unlike qWait. After 150 ms the limit of 100 is
        // over and the bytes are in the socket, so the next pass finds both at once and the
        // variant decides.
        QThread::msleep(150);
        ASSERT_TRUE(rec.waitEvents(1));
        if (c.counts) {
            EXPECT_EQ(rec.replies.size(), 1u);
        } else {
            ASSERT_EQ(rec.timeOuts.size(), 1u);
            EXPECT_GT(rec.timeOuts[0], 100);
        }
        x.close();
        // The wait for a received request tests for at least one. With the first round's request
        // still in the list it would hold at once in the second round, and the reply could leave
        // before the request.
        peer.clearReceived();
    }
}

TEST(DialogFailures, ConnectionThatCannotBeMadeFailsOnceAndClosesAgain) {
    DialogExchange x;
    DialogRecorder rec(x);
    const DeviceEndpoint nobody =
        DeviceEndpoint::fromText(QStringLiteral("127.0.0.1"), UnusedLoopbackPort());
    // True means only that the attempt has begun. The refusal arrives later through failed(), when
    // the event loop runs.
    ASSERT_TRUE(x.open(nobody));
    ASSERT_TRUE(rec.waitEvents(1));
    QTest::qWait(100);
    ASSERT_EQ(rec.failures.size(), 1u);
    EXPECT_EQ(rec.connected, 0);
    EXPECT_EQ(rec.failures[0].address, QStringLiteral("127.0.0.1"));
    // A failed attempt takes the dialog back to Closed by itself, without a call to close().
    // Sending is refused in that state, but open() works again.
    EXPECT_EQ(x.state(), DialogExchange::State::Closed);
    EXPECT_FALSE(x.send(Protocol::BuildGetRequest(kAdmin, 1, 0)));
    EXPECT_TRUE(x.open(nobody));  // closed again: may be opened anew
    ASSERT_TRUE(rec.waitEvents(2));
}

TEST_F(Exchange, LostDialogConnectionIsReportedAndTheWaitStillEndsByItsLimit) {
    peer.script(Step::close());
    DialogExchange x;
    DialogRecorder rec(x);
    std::vector<LinkError> lost;
    // The recorder does not count a lost connection as an event, so it is collected here.
    // waitEvents(1) below therefore waits for the end of the request and not for the loss.
    QObject::connect(&x, &DialogExchange::connectionLost,
                     [&](const LinkError& e) { lost.push_back(e); });
    ASSERT_TRUE(x.open(peer.endpoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.connected == 1; }, kBoundMs));
    ASSERT_TRUE(
        x.request(Protocol::BuildGetRequest(kAdmin, 2, 0), 300, DialogExchange::Wait::Upload));
    ASSERT_TRUE(rec.waitEvents(1));
    // The loss does not cut the wait short: the request still ends as a time-out, after its full
    // 300 ms. Code that runs a series sees one kind of ending for each request.
    ASSERT_EQ(rec.timeOuts.size(), 1u);
    EXPECT_GT(rec.timeOuts[0], 300);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].address, QStringLiteral("127.0.0.1"));

    // Later requests of the series time out the same way, without a second report.
    ASSERT_TRUE(
        x.request(Protocol::BuildGetRequest(kAdmin, 3, 1), 100, DialogExchange::Wait::Upload));
    ASSERT_TRUE(rec.waitEvents(2));
    EXPECT_EQ(rec.timeOuts.size(), 2u);
    EXPECT_EQ(lost.size(), 1u);
    // The second request is accepted by request() and times out, yet it never reaches the device.
    // The peer still has just the one from before the loss.
    EXPECT_EQ(peer.received().size(), 1);
}

TEST(CommandFailures, StoreThatCannotBeWrittenIsReportedWithTheStatus) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.listen());
    peer.script(Step::reply(StatusBytes(0, "Rack", "SSSSSS")));
    DeviceStore closedStore;  // never opened: every operation fails
    DeviceCommand command;
    std::vector<CommandOutcome> outcomes;
    QObject::connect(&command, &DeviceCommand::finished,
                     [&](const CommandOutcome& o) { outcomes.push_back(o); });
    StatusStoreStep step;
    step.kind = ExchangeKind::Login;
    ASSERT_TRUE(
        command.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin), step, &closedStore));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomes.empty(); }, kBoundMs));
    // The exchange and the decoding succeeded, so the status is delivered even though saving
    // failed. The failure is reported beside it in storeError, and no slot is named.
    ASSERT_TRUE(outcomes[0].status);
    EXPECT_TRUE(outcomes[0].status->accepted);
    EXPECT_TRUE(outcomes[0].storeError);
    EXPECT_EQ(outcomes[0].addedSlot, std::nullopt);
}

// ---- Replies in pieces ---------------------------------------------------------------------

// TCP may deliver any reply in pieces: a device's 222 bytes arriving as 100 and, 50 ms later, 122
// are one reply, never a short one zero-filled (an empty name, identity 000000000000, no
// currents) that a login would store.
TEST_F(Command, StatusReplyInTwoPiecesIsReadWhole) {
    const QByteArray reply = StatusBytes(0, "Rack 7", "\x0A\x0B\x0C\x0D\x0E\x0F");
    // The second piece comes 50 ms after the first and so well inside the 300 ms limit of run(). A
    // first byte of 0 tells the exchange that more has to follow.
    peer.script(Step::inPieces({{reply.left(100), 0}, {reply.mid(100), 50}}));
    const CommandOutcome outcome = run(Protocol::BuildStatusQuery(kAdmin), ExchangeKind::Login);
    ASSERT_TRUE(outcome.exchange.replied());
    EXPECT_EQ(outcome.exchange.reply, reply);
    ASSERT_TRUE(outcome.status);
    EXPECT_TRUE(outcome.status->accepted);
    // The name at offset 195 and the identity at 216 both lie in the second piece. They can be
    // right only if the two pieces were joined before decoding.
    EXPECT_EQ(outcome.status->deviceName, QStringLiteral("Rack 7"));
    EXPECT_EQ(outcome.status->identity.toByteArray(), QByteArray("\x0A\x0B\x0C\x0D\x0E\x0F"));
    ASSERT_EQ(outcome.addedSlot, std::optional<int>(0));
    EXPECT_EQ(store.ReadDevice(0).identity().toByteArray(), QByteArray("\x0A\x0B\x0C\x0D\x0E\x0F"));
    EXPECT_EQ(store.ReadDevice(0).name(), QStringLiteral("Rack 7"));
}

// The main exchange reads until the reply is whole: the 222-byte status reply, or a refusal,
// whose result byte alone decides. A reply that stops short is taken as it is once the limit
// passes, and at once when the device closes the connection.
TEST_F(Exchange, MainExchangeReadsUntilTheReplyIsWhole) {
    const QByteArray status = StatusBytes(0, "Rack", "ABCDEF");
    const QByteArray refusal = StatusBytes(2, "", "");
    struct Case {
        const char* what;
        Step step;
        QByteArray reply;
        bool beforeTheLimit;
    };
    // The first case splits 222 bytes into 1, 99 and 122. Its single first byte is 0, so reading
    // goes on, while the refusal's first byte is 2 and ends the exchange by itself. The last case
    // lacks one byte and has to wait for the limit.
    const Case cases[] = {
        {"in three pieces",
         Step::inPieces({{status.left(1), 0}, {status.mid(1, 99), 30}, {status.mid(100), 80}}),
         status, true},
        {"a refusal's first byte", Step::inPieces({{refusal.left(1), 0}}), refusal.left(1), true},
        {"cut short", Step::inPieces({{status.left(221), 0}}), status.left(221), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.script(c.step);
        MainExchange exchange;
        // Long enough to tell the two endings apart: replies that are complete have to arrive in
        // under 1200 ms, and the one cut short may not be delivered before 1500.
        exchange.setTimeoutMs(1500);
        MainRecorder rec(exchange);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(exchange.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
        ASSERT_TRUE(rec.waitFinished());
        ASSERT_EQ(rec.results.size(), 1u);
        ASSERT_TRUE(rec.results[0].replied());
        EXPECT_EQ(rec.results[0].reply, c.reply);
        if (c.beforeTheLimit)
            EXPECT_LT(clock.elapsed(), 1200);
        else
            EXPECT_GE(clock.elapsed(), 1500);
    }

    // Part of a reply, then the device closes: that part is the reply, without waiting.
    peer.clearReceived();
    peer.script(Step::inPieces({{status.left(100), 0}}));
    MainExchange exchange;
    exchange.setTimeoutMs(4000);
    MainRecorder rec(exchange);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(exchange.start(peer.endpoint(), Protocol::BuildStatusQuery(kAdmin)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.received().isEmpty(); }, kBoundMs));
    // Gives the 100 bytes time to reach the exchange before the connection is closed, so that the
    // close finds part of a reply and not an empty buffer.
    QTest::qWait(100);
    peer.closeLatest();
    ASSERT_TRUE(rec.waitFinished());
    EXPECT_LT(clock.elapsed(), 3000);
    ASSERT_TRUE(rec.results[0].replied());
    EXPECT_EQ(rec.results[0].reply, status.left(100));
}

// The dialog exchange reads each reply until it is whole: a section's bytes in whole encrypted
// blocks, a 2-byte result code. When the limit passes first, what came in time is the reply,
// never a time-out: a device that sent a section one byte short did answer.
TEST_F(Exchange, DialogExchangeReadsUntilTheReplyIsWhole) {
    const QByteArray device(48, 'd');  // the Device section's 47 bytes in three blocks
    struct Case {
        const char* what;
        QByteArray request;
        Step step;
        QByteArray reply;
    };
    const Case cases[] = {
        {"a section in two pieces", Protocol::BuildGetRequest(kAdmin, 2, 0),
         Step::inPieces({{device.left(20), 0}, {device.mid(20), 50}}), device},
        {"a result code in two pieces", Protocol::BuildSetRequest(kAdmin, 8, QByteArray(3, 'x')),
         Step::inPieces({{QByteArray(1, '\0'), 0}, {QByteArray(1, '\0'), 50}}),
         QByteArray(2, '\0')},
        {"a section one byte short", Protocol::BuildGetRequest(kAdmin, 2, 0),
         Step::reply(device.left(47)), device.left(47)},
        {"the Header's refusal", Protocol::BuildGetRequest(kAdmin, 1, 0),
         Step::reply(QByteArray("\x02\x00", 2)), QByteArray("\x02\x00", 2)},
    };
    // All cases share one connection, so each also shows that the one before it left no bytes
    // behind that would change its reply.
    DialogExchange x;
    DialogRecorder rec(x);
    ASSERT_TRUE(x.open(peer.endpoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.connected == 1; }, kBoundMs));
    // waitEvents() counts from the recorder's creation, so the expected number grows by one with
    // each case.
    int events = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.script(c.step);
        ASSERT_TRUE(x.request(c.request, 400, DialogExchange::Wait::Download));
        ASSERT_TRUE(rec.waitEvents(++events));
        // As many replies as events means that none of the cases ended as a time-out, including
        // the section of 47 bytes that is delivered when its 400 ms are over.
        ASSERT_EQ(rec.replies.size(), static_cast<size_t>(events));
        EXPECT_EQ(rec.replies.back(), c.reply);
    }
    EXPECT_TRUE(rec.timeOuts.empty());
}
