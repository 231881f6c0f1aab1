/*
 * Sends a reboot request to a scripted peer on loopback and checks both ends: the bytes the peer
 * received and the RebootResult the exchange reported. The Reboot helper starts the exchange, runs
 * the event loop until a result arrives and hands back all results collected, so a test can insist
 * on exactly one. The cases run from an accepted request through refusals and silence to a failed
 * connection and one already in use.
 */
#include "net/RebootExchange.h"

#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "protocol/ResultMessages.h"
#include "protocol/WireBytes.h"
#include "support/ScriptedPeer.h"

using Step = ScriptedPeer::Step;
using Outcome = RebootResult::Outcome;

namespace {

const Protocol::Credentials kOperator{QStringLiteral("op"), QStringLiteral("pw")};

ConfigImage ImageWithHeader() {
    ConfigImage image;
    auto header = image.header();
    header.setCurrentRating(15.0f);
    header.setInputCount(2);
    header.setModemFitted(1);
    header.setUserCount(3);
    header.setGroupCount(4);
    header.setFirmwareMajor(1);
    header.setFirmwareMinor(3);
    header.setReserved(QByteArray("\xa1\xa2\xa3\xa4", 4));
    return image;
}

// Checks with EXPECT because ASSERT macros need a void function. On a timeout the vector comes
// back empty and the caller's size check stops the test.
std::vector<RebootResult> Reboot(RebootExchange& reboot, const DeviceEndpoint& endpoint,
                                 int boundMs = 5000) {
    std::vector<RebootResult> results;
    QObject::connect(&reboot, &RebootExchange::finished,
                     [&](const RebootResult& r) { results.push_back(r); });
    EXPECT_TRUE(reboot.start(endpoint, kOperator, ImageWithHeader()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, boundMs));
    // Leaves time for a second finished signal, which would make the size 2 and fail the callers.
    QTest::qWait(50);
    // The lambda refers to the local vector, and the exchange outlives this call, so the
    // connection must go before returning.
    reboot.disconnect();
    return results;
}

}  // namespace

TEST(Reboot, RequestIsSectionFifteenWithTheHeaderSection) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.listen());
    peer.script(Step::reply(QByteArray("\x00\x00", 2)));
    RebootExchange reboot;
    const auto results = Reboot(reboot, peer.endpoint());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].done());

    ASSERT_EQ(peer.received().size(), 1);
    ASSERT_EQ(peer.received().at(0).size(), 64);
    // The 14 header bytes start at offset 45 and end at 59, which pads to the 64 bytes checked
    // above. 15.0f is 0x41700000, so its little-endian bytes are 00 00 70 41; the one-byte fields
    // and the four reserved bytes follow.
    const QByteArray expected = HandBytes(
        64, {{0, "S"},
             {1, "op"},
             {22, "pw"},
             {43, Byte(15)},
             {44, Byte(0)},
             {45, QByteArray("\x00\x00\x70\x41\x02\x01\x03\x04\x01\x03\xa1\xa2\xa3\xa4", 14)}});
    EXPECT_EQ(DecryptWire(peer.received().at(0)), expected);
}

TEST(Reboot, ResultCodes) {
    struct Case {
        QByteArray reply;
        Outcome outcome;
        const char* message;
    };
    // The code is two bytes, low byte first. Looking at the first byte alone would take 00 01 for
    // success, and a single 00 is too short to count as Done.
    const Case cases[] = {
        {QByteArray("\x00\x00", 2), Outcome::Done, ""},
        {QByteArray("\x01\x00", 2), Outcome::Refused, "Type Mismatch"},
        {QByteArray("\x02\x00", 2), Outcome::Refused, "Username or Password is incorrect"},
        {QByteArray("\x03\x00", 2), Outcome::Refused, "Invalid user rights"},
        {QByteArray("\x09\x00", 2), Outcome::UnknownAnswer, ""},
        {QByteArray("\x00\x01", 2), Outcome::UnknownAnswer, ""},  // 256
        {QByteArray("\x00", 1), Outcome::UnknownAnswer, ""},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        ASSERT_TRUE(peer.listen());
        peer.script(Step::reply(c.reply));
        RebootExchange reboot;
        const auto results = Reboot(reboot, peer.endpoint());
        ASSERT_EQ(results.size(), 1u) << c.reply.toHex().constData();
        EXPECT_EQ(results[0].outcome, c.outcome) << c.reply.toHex().constData();
        EXPECT_EQ(results[0].message, QString::fromLatin1(c.message));
        EXPECT_EQ(results[0].done(), c.outcome == Outcome::Done);
        EXPECT_FALSE(reboot.isRunning());
    }
}

// A device that closes the connection is awaited like a silent one (the window shows the same
// box), but the result says what happened.
TEST(Reboot, NoReplyWithinTwoSecondsIsNoResponse) {
    struct Case {
        Step step;
        const char* error;
    };
    const Case cases[] = {
        {Step::silent(), ""},
        {Step::close(), "127.0.0.1 closed the connection."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ScriptedPeer peer;
        ASSERT_TRUE(peer.listen());
        peer.script(c.step);
        // Passed in from outside so that its state can be checked after the exchange has finished.
        DialogExchange connection;
        RebootExchange reboot(&connection);
        const auto results = Reboot(reboot, peer.endpoint(), 6000);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, Outcome::NoResponse);
        EXPECT_EQ(results[0].message, QStringLiteral("No Response from Voltaro XXXX 127.0.0.1"));
        EXPECT_EQ(results[0].error.message, QString::fromLatin1(c.error));
        // Holds for the closing peer too: an early close must not shorten the wait.
        EXPECT_GT(results[0].elapsedMs, 2000);
        EXPECT_EQ(ResultMessages::TimeOutTitle(results[0].elapsedMs),
                  QStringLiteral("Time Out ") + QString::number(results[0].elapsedMs));
        EXPECT_EQ(connection.state(), DialogExchange::State::Closed);  // closed in every case
    }
}

TEST(Reboot, ConnectionFailureAndABusyConnection) {
    RebootExchange reboot;
    // The failure has to arrive through finished, since the helper expects start() to return true
    // even for a port nobody listens on.
    const auto failed =
        Reboot(reboot, DeviceEndpoint::fromText(QStringLiteral("127.0.0.1"), UnusedLoopbackPort()));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].outcome, Outcome::ConnectionFailed);
    EXPECT_EQ(failed[0].error.address, QStringLiteral("127.0.0.1"));

    // The upload dialog's connection in use by another engine: nothing is started.
    ScriptedPeer peer;
    ASSERT_TRUE(peer.listen());
    DialogExchange shared;
    ASSERT_TRUE(shared.open(peer.endpoint()));
    RebootExchange second(&shared);
    EXPECT_FALSE(second.start(peer.endpoint(), kOperator, ImageWithHeader()));
    shared.close();
}
