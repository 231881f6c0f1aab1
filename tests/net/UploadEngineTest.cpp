/*
 * Uploads run through UploadEngine against a ScriptedPeer that plays the device; the tests then
 * check the bytes received, the signals emitted and the device store. Usually a test first queues
 * the peer's steps, with the Header's answer ahead of those for the ticked sections, then starts
 * the engine and turns the event loop until finished arrives. The fixture's slots copy the signals
 * into members, which the assertions read. Received requests are decrypted and compared with bytes
 * written out by hand.
 */
#include "net/UploadEngine.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <optional>

#include "devices/DeviceStore.h"
#include "net/DialogExchange.h"
#include "net/TransferTestSupport.h"
#include "support/ScriptedPeer.h"

namespace {

// Must stay well above the slowest expected run, such as thirteen sections that each wait out a
// 100 ms limit, about 1.3 s together.
constexpr int kRunLimitMs = 20000;

using UploadPlan::Selection;

// The Header section as the test image holds it, written out by hand: rating 20.0 A, two
// inputs, a modem, 3 users, 2 groups, firmware 1.3, reserved DE AD BE EF.
const QByteArray kHeaderBytes("\x00\x00\xA0\x41\x02\x01\x03\x02\x01\x03\xDE\xAD\xBE\xEF", 14);

// User record s as the image holds it before the upload (slot byte 9, a stale value).
QByteArray UserBytes(int s, int slotByte) {
    // HandBytes puts each piece at its offset in a 123-byte record and leaves zeros between them.
    // With slotByte 9 this gives the stale record in the image, with slotByte s the record as it
    // should travel.
    return HandBytes(123, {{0, Byte(slotByte)},
                           {1, QByteArray("user") + QByteArray::number(s)},
                           {22, Byte(0x0F)},
                           {24, Byte(s == 0 ? 1 : 0)},
                           {25, QByteArray("pw") + QByteArray::number(s)},
                           {111, Byte(1)}});
}

// Takes section numbers, not box numbers; the Telnet server, for example, is section 8 but box 7.
Selection Sections(std::initializer_list<int> sections) {
    Selection s;
    for (int section : sections)
        s.tickSection(section);
    return s;
}

// Result code 0 in two bytes. The explicit length is needed because a QByteArray made from the
// bare literal would stop at the first zero byte and be empty.
QByteArray Accepted() {
    return QByteArray("\x00\x00", 2);
}

class UploadEngineTest : public ::testing::Test {
  protected:
    // A failed ASSERT in here makes gtest skip the test body, so the tests can rely on a listening
    // peer and an open store.
    void SetUp() override {
        ASSERT_TRUE(peer.listen());
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(store.OpenDeviceStore(dir.filePath(QStringLiteral("VtrList.vtrData"))));
        // Three records give the middle one a neighbour on both sides for checking that marking it
        // leaves the others alone, and make slot 7 a slot that doesn't exist.
        for (int i = 0; i < 3; ++i) {
            DeviceRecord record;
            record.setName(QStringLiteral("Bar %1").arg(i));
            record.setIpText(QStringLiteral("127.0.0.1"));
            store.AppendDevice(record);
        }

        image.setSection(kHeaderSection, kHeaderBytes);
        image.telnetServer().setEnabled(1);
        image.telnetServer().setPort(2323);
        // All sixteen slots are filled although the Header counts 3 users, so a test can see that
        // slots 0 to 2 get their own number and slot 3 keeps its 9.
        for (int s = 0; s < 16; ++s)
            image.setRecord(kUsersSection, s, UserBytes(s, 9));

        // A lambda connected without a receiver object runs directly inside the emit, so the
        // vectors keep the order of emission.
        QObject::connect(&engine, &UploadEngine::sectionFinished,
                         [this](const UploadSectionResult& r) { sections.push_back(r); });
        QObject::connect(&engine, &UploadEngine::timedOut,
                         [this](int ms) { timeOuts.push_back(ms); });
        QObject::connect(&engine, &UploadEngine::rebootMarked,
                         [this](int slot) { marked.push_back(slot); });
        // The result is stored in the same slot that raises the count, so it is filled by the time
        // a wait on finishedCount ends.
        QObject::connect(&engine, &UploadEngine::finished, [this](const UploadResult& r) {
            ++finishedCount;
            result = r;
        });
        // Started before the connection below, because elapsed() on a timer that was never started
        // is undefined.
        clock.start();
        QObject::connect(&peer, &ScriptedPeer::requestReceived,
                         [this](const QByteArray&) { receivedAtMs.push_back(clock.elapsed()); });
    }

    // False means that start() refused or the limit ran out. The count isn't reset here, so a
    // second upload in one test must zero finishedCount first or the wait ends at once with the
    // old result.
    bool Run(const Selection& selection, int limitMs = kRunLimitMs) {
        if (!engine.start(peer.endpoint(), TestCredentials(), selection))
            return false;
        return RunUntil([this] { return finishedCount > 0; }, limitMs);
    }

    // The framing zeros are still at the end, so expected bytes need Padded unless their length is
    // already a multiple of 16. Check the number of received requests before calling this.
    QByteArray Plain(int request) const { return DecryptWire(peer.received().at(request)); }

    ScriptedPeer peer;
    // Declared before the store, so the store is destroyed first and the directory with its file
    // goes afterwards.
    QTemporaryDir dir;
    DeviceStore store;
    DialogExchange exchange;
    ConfigImage image;
    // Built from exchange and image, which must therefore stay declared above it.
    UploadEngine engine{exchange, image};
    // Holds ticked sections only; the Header's outcome is in result.
    std::vector<UploadSectionResult> sections;
    std::vector<int> timeOuts;
    std::vector<int> marked;
    // Empty until the first finished signal, so dereference it only after a successful wait.
    std::optional<UploadResult> result;
    int finishedCount = 0;
    QElapsedTimer clock;
    // Arrival times at the fixture's own peer, with the Header at index 0. Peers created inside a
    // test aren't recorded.
    std::vector<qint64> receivedAtMs;
};

}  // namespace

TEST_F(UploadEngineTest, TelnetServerAloneTravelsAfterTheHeaderAndMarksTheDevice) {
    const DeviceRecord other0 = store.ReadDevice(0);
    const DeviceRecord other2 = store.ReadDevice(2);
    engine.setRebootTarget(&store, 1);
    peer.script(ScriptedPeer::Step::reply(Accepted()));
    peer.script(ScriptedPeer::Step::reply(Accepted()));
    ASSERT_TRUE(Run(Sections({kTelnetServerSection})));

    ASSERT_EQ(peer.received().size(), 2);
    // 45 header bytes and 14 of payload make 59, framed to 64. The Telnet request is 45 + 3 = 48,
    // already three whole blocks, so nothing is added and the comparison below needs no Padded.
    EXPECT_EQ(peer.received()[0].size(), 64);
    EXPECT_EQ(peer.received()[1].size(), 48);
    EXPECT_EQ(Plain(0), Padded(HandHeader('S', 1, 0) + kHeaderBytes));
    // 2323 is 0x0913 and travels low byte first, as 13 09.
    EXPECT_EQ(Plain(1), HandHeader('S', 8, 0) + QByteArray("\x01\x13\x09", 3));  // port 2323

    ASSERT_EQ(result->status, UploadResult::Status::Completed);
    EXPECT_EQ(result->message, QStringLiteral("Upload Complete"));
    EXPECT_EQ(result->headerCode, std::optional<quint16>(0));
    EXPECT_TRUE(result->allSucceeded());
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].section, kTelnetServerSection);
    EXPECT_EQ(sections[0].box, 7);
    EXPECT_TRUE(sections[0].ok());
    EXPECT_EQ(sections[0].labelText(), QStringLiteral("Ok"));
    EXPECT_TRUE(sections[0].rebootNeeded);

    EXPECT_TRUE(result->rebootNeeded);
    EXPECT_EQ(result->rebootMarkedSlot, 1);
    EXPECT_EQ(marked, std::vector<int>{1});
    EXPECT_TRUE(store.ReadDevice(1).rebootPending());
    EXPECT_EQ(store.ReadDevice(1).name(), QStringLiteral("Bar 1"));
    EXPECT_EQ(store.ReadDevice(0), other0);
    EXPECT_EQ(store.ReadDevice(2), other2);
    EXPECT_EQ(exchange.state(), DialogExchange::State::Closed);
}

// The Header goes out even when there is nothing to follow it, and its acceptance alone completes
// the upload.
TEST_F(UploadEngineTest, NoBoxTickedSendsOnlyTheHeader) {
    peer.script(ScriptedPeer::Step::reply(Accepted()));
    ASSERT_TRUE(Run(Selection::none()));
    EXPECT_EQ(result->status, UploadResult::Status::Completed);
    EXPECT_EQ(result->message, QStringLiteral("Upload Complete"));
    EXPECT_EQ(peer.received().size(), 1);
    EXPECT_TRUE(sections.empty());
}

TEST_F(UploadEngineTest, HeaderRefusalStopsBeforeAnySection) {
    struct Case {
        QByteArray reply;
        std::optional<quint16> code;
        const char* message;  // nullptr: any text
    };
    // The code is read from the first two bytes, low byte first, and anything behind them is
    // ignored. 00 01 is 256: looking at the low byte alone would take it for an acceptance. A
    // single byte yields no code but still counts as a refusal.
    const Case cases[] = {
        {QByteArray("\x01\x00", 2), 1, "Type Mismatch"},
        {QByteArray("\x02\x00", 2), 2, "Username or Password is incorrect"},
        {QByteArray("\x03\x00", 2), 3, "Invalid user rights"},
        {QByteArray("\x03\x00\x00\x00", 4), 3, "Invalid user rights"},
        {QByteArray("\x00\x01", 2), 256, nullptr},
        {QByteArray("\x00", 1), std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        ScriptedPeer device;
        ASSERT_TRUE(device.listen());
        device.script(ScriptedPeer::Step::reply(c.reply));
        // This answer should stay unused. It is there so that an engine that carried on would be
        // served and show up as a second request.
        device.script(ScriptedPeer::Step::reply(Accepted()));
        // The engine and the count are shared by all cases; without the reset the wait would end
        // on the previous case's result.
        finishedCount = 0;
        ASSERT_TRUE(engine.start(device.endpoint(), TestCredentials(), Selection::all()));
        ASSERT_TRUE(RunUntil([this] { return finishedCount > 0; }, kRunLimitMs));
        EXPECT_EQ(result->status, UploadResult::Status::HeaderRefused) << c.reply.toHex().data();
        EXPECT_EQ(result->headerCode, c.code);
        if (c.message)
            EXPECT_EQ(result->message, QString::fromLatin1(c.message));
        else
            EXPECT_FALSE(result->message.isEmpty());
        EXPECT_EQ(device.received().size(), 1);
    }
    // Never cleared inside the loop, so this covers all six cases at once.
    EXPECT_TRUE(sections.empty());
    EXPECT_EQ(store.ReadDevice(0).rebootPending(), false);
}

// Nothing is scripted, so the peer stays silent, and no override is set, so the engine's own limit
// applies and the test takes a little over a second.
TEST_F(UploadEngineTest, SilentHeaderEndsAfterItsOneSecondLimit) {
    ASSERT_TRUE(Run(Selection::all()));
    EXPECT_EQ(result->status, UploadResult::Status::NoHeaderResponse);
    EXPECT_EQ(result->message, QStringLiteral("No Response from Voltaro XXXX 127.0.0.1"));
    ASSERT_EQ(timeOuts.size(), 1u);
    // The signal carries the time waited, not the limit, hence a comparison with greater.
    EXPECT_GT(timeOuts[0], 1000);
    EXPECT_EQ(result->lastTimeOutMs, timeOuts[0]);
    EXPECT_EQ(peer.received().size(), 1);
    EXPECT_TRUE(sections.empty());
}

TEST_F(UploadEngineTest, DeviceSilentAfterTheHeaderFailsEveryTickedSectionInOrder) {
    engine.setRebootTarget(&store, 0);
    // Shortens the thirteen waits; the Header is the only request that gets an answer.
    engine.setReplyLimitOverrideMs(100);
    peer.script(ScriptedPeer::Step::reply(Accepted()));
    ASSERT_TRUE(Run(Selection::all()));

    ASSERT_EQ(result->status, UploadResult::Status::Completed);
    // Completed says that the series was run to its end, not that it worked; allSucceeded() tells
    // that.
    EXPECT_EQ(result->message, QStringLiteral("Upload Complete"));
    EXPECT_FALSE(result->allSucceeded());
    // Sections 2 to 14; the Header is section 1 and isn't reported here.
    ASSERT_EQ(sections.size(), 13u);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(sections[i].section, i + 2);
        EXPECT_FALSE(sections[i].ok());
        EXPECT_EQ(sections[i].labelText(), QStringLiteral("Failed"));
        EXPECT_EQ(sections[i].message, QStringLiteral("No Response from Voltaro 127.0.0.1"));
        EXPECT_GT(sections[i].timeOutMs, 100);
        EXPECT_FALSE(sections[i].rebootNeeded);
    }
    // The users stop at the first one without reply.
    EXPECT_EQ(sections[2].requestsSent, 1);
    EXPECT_EQ(timeOuts.size(), 13u);
    // One Header and one request for each of 13 sections. Had all three users been sent, there
    // would be 16.
    EXPECT_EQ(peer.received().size(), 14);
    EXPECT_FALSE(result->rebootNeeded);
    EXPECT_FALSE(store.ReadDevice(0).rebootPending());
    EXPECT_TRUE(marked.empty());
}

TEST_F(UploadEngineTest, UsersTravelOnePerRequestWithSlotBytesAndAPauseAfterEachReply) {
    for (int i = 0; i < 4; ++i)
        peer.script(ScriptedPeer::Step::reply(Accepted()));
    ASSERT_TRUE(Run(Sections({kUsersSection})));

    ASSERT_EQ(result->status, UploadResult::Status::Completed);
    ASSERT_EQ(peer.received().size(), 4);
    for (int s = 0; s < 3; ++s) {
        // 45 + 123 = 168 bytes, framed to 176.
        EXPECT_EQ(peer.received()[s + 1].size(), 176);
        EXPECT_EQ(Plain(s + 1), Padded(HandHeader('S', 4, 0) + UserBytes(s, s))) << s;
    }
    ASSERT_EQ(receivedAtMs.size(), 4u);
    // Request s + 1 carries user s, so this measures from the arrival of the previous user's
    // request. The gap between the Header and user 0 isn't checked.
    for (int s = 1; s < 3; ++s)
        EXPECT_GE(receivedAtMs[s + 1] - receivedAtMs[s], 100) << "pause before user " << s;

    ASSERT_EQ(sections.size(), 1u);
    EXPECT_TRUE(sections[0].ok());
    EXPECT_EQ(sections[0].requestsSent, 3);
    EXPECT_EQ(sections[0].requestsAnswered, 3);
    // The working copy keeps the slot bytes it sent; the slot beyond the users is untouched.
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(image.user(s).slot(), s);
    EXPECT_EQ(image.user(3).slot(), 9);
}

TEST_F(UploadEngineTest, MissingUserReplyStopsTheUsersButNotTheUpload) {
    engine.setReplyLimitOverrideMs(150);
    peer.script(ScriptedPeer::Step::reply(Accepted()));  // Header
    peer.script(ScriptedPeer::Step::reply(Accepted()));  // user 0
    peer.script(ScriptedPeer::Step::silent());           // user 1
    peer.script(ScriptedPeer::Step::reply(Accepted()));  // Groups
    ASSERT_TRUE(Run(Sections({kUsersSection, kGroupsSection})));

    ASSERT_EQ(sections.size(), 2u);
    EXPECT_FALSE(sections[0].ok());
    // User 1 was sent but not answered, and user 2 is not tried.
    EXPECT_EQ(sections[0].requestsSent, 2);
    EXPECT_EQ(sections[0].requestsAnswered, 1);
    EXPECT_TRUE(sections[1].ok());
    EXPECT_EQ(sections[1].section, kGroupsSection);
    ASSERT_EQ(peer.received().size(), 4);
    // Byte 43 is the section number, behind the command byte and two text fields of 21 bytes. It
    // proves that the fourth request is Groups and not user 2.
    EXPECT_EQ(static_cast<quint8>(Plain(3)[43]), kGroupsSection);
    EXPECT_EQ(peer.received()[3].size(), 224);
    EXPECT_EQ(result->status, UploadResult::Status::Completed);
    EXPECT_FALSE(result->allSucceeded());
}

TEST_F(UploadEngineTest, DeviceSectionNeedsARebootOnlyForANewBaudRate) {
    // The unchanged case must come first: the store is shared, and once record 2 is marked its
    // flag stays set.
    for (bool baudRateChanged : {false, true}) {
        ScriptedPeer device;
        ASSERT_TRUE(device.listen());
        device.script(ScriptedPeer::Step::reply(Accepted()));
        device.script(ScriptedPeer::Step::reply(Accepted()));
        finishedCount = 0;
        engine.setRebootTarget(&store, 2);
        engine.setBaudRateChanged(baudRateChanged);
        ASSERT_TRUE(engine.start(device.endpoint(), TestCredentials(), Sections({kDeviceSection})));
        ASSERT_TRUE(RunUntil([this] { return finishedCount > 0; }, kRunLimitMs));
        ASSERT_EQ(device.received().size(), 2);
        EXPECT_EQ(device.received()[1].size(), 96);
        EXPECT_TRUE(result->allSucceeded());
        EXPECT_EQ(result->rebootNeeded, baudRateChanged);
        EXPECT_EQ(store.ReadDevice(2).rebootPending(), baudRateChanged);
        // -1 means that no record was marked.
        EXPECT_EQ(result->rebootMarkedSlot, baudRateChanged ? 2 : -1);
    }
}

TEST_F(UploadEngineTest, TimedEventsTravelWithYearsSince2000) {
    // Works directly on the image's bytes: the setters below change what is uploaded.
    auto event = image.timedEvent(0);
    event.setName(QStringLiteral("Nightly"));
    event.setDay(15);
    event.setMonth(3);
    // Counted from 1900, so 2009; on the wire it becomes 109 - 100 = 9.
    event.setYear(109);
    peer.script(ScriptedPeer::Step::reply(Accepted()));
    peer.script(ScriptedPeer::Step::reply(Accepted()));
    ASSERT_TRUE(Run(Sections({kTimedEventsSection})));

    ASSERT_EQ(peer.received().size(), 2);
    // 45 + 16 * 31 = 541 bytes, framed to 544.
    EXPECT_EQ(peer.received()[1].size(), 544);
    const QByteArray plain = Plain(1);
    EXPECT_EQ(plain.left(45), HandHeader('S', 13, 0));
    EXPECT_EQ(
        plain.mid(45, 31),
        HandBytes(31, {{0, QByteArray("Nightly")}, {24, Byte(15)}, {25, Byte(3)}, {26, Byte(9)}}));
    // The empty events travel with their year 0 counted back to 2000 as well (0 - 100 = 156).
    EXPECT_EQ(static_cast<quint8>(plain[45 + 31 + 26]), 156);
    // The subtraction is made on the outgoing bytes, so the image keeps its own count.
    EXPECT_EQ(image.timedEvent(0).year(), 109);
}

TEST_F(UploadEngineTest, FailedSectionDoesNotMarkTheDevice) {
    engine.setRebootTarget(&store, 0);
    engine.setReplyLimitOverrideMs(100);
    peer.script(ScriptedPeer::Step::reply(Accepted()));
    peer.script(ScriptedPeer::Step::silent());
    ASSERT_TRUE(Run(Sections({kIpAddressSection})));
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_FALSE(sections[0].ok());
    EXPECT_FALSE(result->rebootNeeded);
    EXPECT_FALSE(store.ReadDevice(0).rebootPending());
}

// The device has taken the settings, so the upload still succeeds and still needs a reboot. Only
// the marking fails, which shows as slot -1, an error text and no rebootMarked signal.
TEST_F(UploadEngineTest, StoreThatCannotBeWrittenIsReportedNotThrown) {
    engine.setRebootTarget(&store, 7);  // the store holds 3 records
    peer.script(ScriptedPeer::Step::reply(Accepted()));
    peer.script(ScriptedPeer::Step::reply(Accepted()));
    ASSERT_TRUE(Run(Sections({kAutoPingSection})));
    EXPECT_TRUE(result->allSucceeded());
    EXPECT_TRUE(result->rebootNeeded);
    EXPECT_EQ(result->rebootMarkedSlot, -1);
    EXPECT_FALSE(result->rebootMarkError.isEmpty());
    EXPECT_TRUE(marked.empty());
}

TEST_F(UploadEngineTest, ConnectionThatCannotBeMadeEndsWithoutUploadComplete) {
    DeviceEndpoint nowhere = peer.endpoint();
    nowhere.port = UnusedLoopbackPort();
    // start() returns true even here; the failure arrives later through finished, with its text in
    // error and not in message.
    ASSERT_TRUE(engine.start(nowhere, TestCredentials(), Selection::all()));
    ASSERT_TRUE(RunUntil([this] { return finishedCount > 0; }, kRunLimitMs));
    EXPECT_EQ(result->status, UploadResult::Status::ConnectionFailed);
    EXPECT_TRUE(result->message.isEmpty());
    EXPECT_FALSE(result->error.message.isEmpty());
    EXPECT_TRUE(sections.empty());
}

TEST_F(UploadEngineTest, ConnectionClosedDuringTheUploadFailsTheRestWithoutWaiting) {
    peer.script(ScriptedPeer::Step::reply(Accepted()));
    // The connection goes down on the Device request, before any answer to it.
    peer.script(ScriptedPeer::Step::close());
    ASSERT_TRUE(Run(Sections({kDeviceSection, kGroupsSection, kSyslogSection})));
    ASSERT_EQ(result->status, UploadResult::Status::Completed);
    EXPECT_FALSE(result->error.message.isEmpty());
    ASSERT_EQ(sections.size(), 3u);
    for (const UploadSectionResult& s : sections) {
        EXPECT_FALSE(s.ok());
        EXPECT_EQ(s.timeOutMs, -1) << "failed by the lost connection, not by a time-out";
    }
    EXPECT_TRUE(timeOuts.empty());
    // The Header and the Device section. Groups and Syslog are reported as failed without being
    // sent.
    EXPECT_EQ(peer.received().size(), 2);
}

TEST_F(UploadEngineTest, NextSectionWaitsForASlotThatShowsABox) {
    for (int i = 0; i < 3; ++i)
        peer.script(ScriptedPeer::Step::reply(Accepted()));
    std::vector<int> receivedDuringBox;
    // Connected after the fixture's slot, so it runs second. It holds a reference to a local
    // vector, so no section may finish after this test body returns.
    QObject::connect(&engine, &UploadEngine::sectionFinished, [&](const UploadSectionResult&) {
        // A modal box runs its own event loop; nothing may be sent meanwhile.
        const int before = static_cast<int>(peer.received().size());
        // Turns the event loop inside the signal, so a request that the engine had put on a timer
        // would go out now and raise the count.
        RunFor(150);
        receivedDuringBox.push_back(static_cast<int>(peer.received().size()) - before);
    });
    ASSERT_TRUE(Run(Sections({kWebServerSection, kSyslogSection})));
    EXPECT_EQ(receivedDuringBox, (std::vector<int>{0, 0}));
    EXPECT_TRUE(result->allSucceeded());
    EXPECT_EQ(peer.received().size(), 3);
}

TEST_F(UploadEngineTest, OneUploadPerConnectionAtATime) {
    for (int i = 0; i < 2; ++i)
        peer.script(ScriptedPeer::Step::reply(Accepted()));
    // The event loop doesn't turn before the next calls, so this upload is still under way when
    // they are made.
    ASSERT_TRUE(engine.start(peer.endpoint(), TestCredentials(), Sections({kSyslogSection})));
    EXPECT_FALSE(engine.start(peer.endpoint(), TestCredentials(), Sections({kSyslogSection})));
    // A second engine on the same exchange is refused as well: the limit belongs to the
    // connection, not to the engine object.
    UploadEngine other(exchange, image);
    EXPECT_FALSE(other.start(peer.endpoint(), TestCredentials(), Selection::all()));
    ASSERT_TRUE(RunUntil([this] { return finishedCount > 0; }, kRunLimitMs));
    EXPECT_TRUE(result->allSucceeded());
    EXPECT_EQ(peer.received().size(), 2);
    EXPECT_EQ(peer.connections(), 1);
}
