/*
 * Runs whole configuration downloads over loopback, with a ScriptedPeer in the place of the
 * device. DeviceSide() builds the configuration to serve, ScriptSeries() queues one step for each
 * planned request, and Run() starts the engine and spins the event loop until finished arrives.
 * The engine sends its requests through the fixture's exchange and stores the answers in the
 * fixture's image, so a test compares that image with the device's side and reads the outcome from
 * result. A queued step does not say which request it is for: steps have to be queued before the
 * start and in the order the engine asks.
 */
#include "net/DownloadEngine.h"

#include <gtest/gtest.h>

#include <optional>

#include "net/DialogExchange.h"
#include "net/TransferTestSupport.h"
#include "support/ScriptedPeer.h"

namespace {

// For a whole series, not for one request; the wait for a single reply is set with
// setReplyLimitMs().
constexpr int kRunLimitMs = 20000;

// A device's configuration as it sends it: years since 1900, Apply To as the device counts.
// Every region is filled with its own pattern so a byte stored in the wrong place shows.
ConfigImage DeviceSide(int userCount, int firmwareMinor = 3) {
    ConfigImage device;
    for (int section = 1; section <= 14; ++section) {
        // Section 2 runs 32, 33 ... 44 and then starts again. The 13 values stay inside the
        // section's own block of 16, and the highest, 14 * 16 + 12 = 236, fits a byte, so no two
        // sections share a value.
        const SectionDef& def = Section(section);
        for (int i = 0; i < def.length; ++i)
            device.data()[def.offset + i] = static_cast<quint8>(section * 16 + i % 13);
    }
    // Set after the fill, which has just written over these fields.
    auto header = device.header();
    header.setUserCount(static_cast<quint8>(userCount));
    header.setFirmwareMajor(1);
    header.setFirmwareMinor(static_cast<quint8>(firmwareMinor));
    device.device().setName(QStringLiteral("Rack 2"));
    device.ipAddress().setAddress(QStringLiteral("10.0.0.5"));
    device.time().setYear(109);
    // Three values that the download treats differently: 0 is stored as 1, 7 stays 7 and 255
    // becomes 0.
    for (int e = 0; e < 16; ++e)
        device.timedEvent(e).setApplyTo(static_cast<quint8>(e == 0 ? 0 : e == 1 ? 7 : 255));
    return device;
}

// A request carries an index as the device counts it, and SlotOfIndex turns that into the record's
// place in the image.
QByteArray SectionReply(const ConfigImage& device, const DownloadPlan::Request& r) {
    return Protocol::EncodeSectionReply(
        device.record(r.section, DownloadPlan::SlotOfIndex(r.section, r.index)));
}

// Scripts a reply for every request of a series, with `change` deciding per request.
template <typename Change>
void ScriptSeries(ScriptedPeer& peer, const ConfigImage& device, Change change) {
    // The plan depends on the user count, so the device given here must have the count the engine
    // will go by, or steps and requests drift apart.
    for (const DownloadPlan::Request& r : DownloadPlan::Requests(device.header().userCount())) {
        // No value means the normal reply; a step replaces it for this request alone.
        std::optional<ScriptedPeer::Step> step = change(r);
        peer.script(step ? *step : ScriptedPeer::Step::reply(SectionReply(device, r)));
    }
}

void ScriptSeries(ScriptedPeer& peer, const ConfigImage& device) {
    ScriptSeries(peer, device,
                 [](const DownloadPlan::Request&) { return std::optional<ScriptedPeer::Step>(); });
}

struct Progress {
    int value;
    int maximum;
    QString text;
};

class DownloadEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.listen());
        QObject::connect(&engine, &DownloadEngine::finished, [this](const DownloadResult& r) {
            // Counted rather than just noted, so that a second finished signal can be seen.
            ++finishedCount;
            result = r;
        });
        QObject::connect(&engine, &DownloadEngine::progress,
                         [this](int v, int m, const QString& t) {
                             progress.push_back({v, m, t});
                         });
    }

    // False when the start is refused or the limit passes. The count is not reset here, so a
    // second Run() in the same test would return at once with the old result.
    bool Run(int limitMs = kRunLimitMs) {
        if (!engine.start(peer.endpoint(), TestCredentials()))
            return false;
        return RunUntil([this] { return finishedCount > 0; }, limitMs);
    }

    // The requests the peer received, each checked to be a 48-byte "G" request.
    std::vector<DownloadPlan::Request> ReceivedRequests() {
        std::vector<DownloadPlan::Request> out;
        for (const QByteArray& wire : peer.received()) {
            EXPECT_EQ(wire.size(), 48);
            // Section and index are read from the request itself, and the request rebuilt from
            // them must equal all of it, so a wrong byte elsewhere shows too. These are EXPECTs
            // because a fatal assertion cannot be used in a function that returns a value.
            const QByteArray plain = DecryptWire(wire);
            const DownloadPlan::Request r{static_cast<quint8>(plain[43]),
                                          static_cast<quint8>(plain[44])};
            EXPECT_EQ(plain, Padded(HandHeader('G', r.section, r.index)));
            out.push_back(r);
        }
        return out;
    }

    ScriptedPeer peer;
    DialogExchange exchange;
    // Starts as all zeros; several tests take a zero record as proof that nothing was stored
    // there.
    ConfigImage image;
    // Built from the exchange and the image, so it has to be declared after them; it is then also
    // destroyed first.
    DownloadEngine engine{exchange, image};
    std::optional<DownloadResult> result;
    int finishedCount = 0;
    std::vector<Progress> progress;
};

}  // namespace

TEST_F(DownloadEngineTest, FullDownloadFetchesEverySectionAndEndsAt3818) {
    const ConfigImage device = DeviceSide(16);
    ScriptSeries(peer, device);
    ASSERT_TRUE(Run());

    ASSERT_EQ(result->status, DownloadResult::Status::Completed);
    EXPECT_TRUE(result->complete());
    EXPECT_FALSE(result->partial());
    EXPECT_EQ(result->requests.size(), 73);
    EXPECT_EQ(result->gaugeValue, 3818);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().value, 3818);
    // A complete download still ends 24 short of the maximum (3842 - 3818), so completeness cannot
    // be read from a full gauge.
    EXPECT_EQ(progress.back().maximum, 3842);
    // The first report comes before anything has been counted and names the section being asked
    // for.
    EXPECT_EQ(progress.front().value, 0);
    EXPECT_EQ(progress.front().text, QStringLiteral("Header"));

    EXPECT_TRUE(ReceivedRequests() == DownloadPlan::Requests(16));
    EXPECT_EQ(peer.connections(), 1);

    // The image is the device's configuration with the two download mappings applied.
    ConfigImage expected = device;
    std::memset(expected.data(), 0, 11);  // the layout version never travels
    // The year is stored low byte first: 2009 = 0x07D9.
    expected.data()[2975] = 0xD9;         // year 109 + 1900 = 2009
    expected.data()[2976] = 0x07;
    // Apply To is the last byte of a 31-byte event record: for event 1 it lies at 2994 + 31 + 30 =
    // 3055.
    for (int e = 0; e < 16; ++e)
        expected.data()[2994 + 31 * e + 30] = e == 0 ? 1 : e == 1 ? 7 : 0;
    EXPECT_EQ(image, expected);
    EXPECT_EQ(result->proposedFileName, QStringLiteral("Vtr-Rack 2-10.0.0.5.vtrcfg"));
    EXPECT_EQ(exchange.state(), DialogExchange::State::Closed);
}

TEST_F(DownloadEngineTest, UserCountThreeFetchesFourUserRecords) {
    const ConfigImage device = DeviceSide(3);
    ScriptSeries(peer, device);
    ASSERT_TRUE(Run());
    ASSERT_TRUE(result->complete());

    std::vector<int> users;
    for (const DownloadPlan::Request& r : ReceivedRequests()) {
        if (r.section == kUsersSection)
            users.push_back(r.index);
    }
    // The count names the last index, not the number of records: 3 fetches indexes 0 to 3. The 12
    // records left out bring the requests from 73 to 61.
    EXPECT_EQ(users, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(peer.received().size(), 61);
    for (int s = 0; s < 16; ++s) {
        const QByteArray expected =
            s <= 3 ? device.record(kUsersSection, s) : QByteArray(123, '\0');
        EXPECT_EQ(image.record(kUsersSection, s), expected) << s;
    }
    // Each record not fetched lowers the end value by its 123 bytes: 3818 - 1476 = 2342.
    EXPECT_EQ(result->gaugeValue, 3818 - 12 * 123);
}

TEST_F(DownloadEngineTest, FirmwareOtherThanOnePointThreeStopsAfterTheHeader) {
    const ConfigImage device = DeviceSide(16, 2);
    // A fill that is neither zero nor the device's pattern, so that a store outside the Header
    // would show.
    std::memset(image.data(), 0x44, ConfigImage::kSize);
    const ConfigImage before = image;
    ScriptSeries(peer, device);
    ASSERT_TRUE(Run());

    EXPECT_EQ(result->status, DownloadResult::Status::FirmwareRejected);
    EXPECT_EQ(
        result->message,
        QStringLiteral("Cannot get data from an Vtr v1.20.xxx\nVtrTool v1.00.98 is required"));
    EXPECT_EQ(peer.received().size(), 1);
    // Only the Header section changed.
    ConfigImage expected = before;
    // The Header is stored before its firmware is checked, so it stays in the image after the
    // rejection.
    expected.setSection(kHeaderSection, device.section(kHeaderSection));
    EXPECT_EQ(image, expected);
    EXPECT_TRUE(result->proposedFileName.isEmpty());
    EXPECT_FALSE(result->complete());
}

TEST_F(DownloadEngineTest, RefusalOfTheHeaderStopsWithItsMessage) {
    struct Case {
        quint16 code;
        const char* message;
    };
    for (const Case& c :
         {Case{2, "Invalid user name or password"}, Case{3, "Invalid user rights"}, Case{5, ""}}) {
        // A new peer for each code, while the engine is the same: it can be started again once it
        // has finished.
        ScriptedPeer refusing;
        ASSERT_TRUE(refusing.listen());
        refusing.script(ScriptedPeer::Step::reply(Protocol::EncodeResultCode(c.code)));
        // Reset by hand, or the wait below would end at once on the count of the round before.
        finishedCount = 0;
        ASSERT_TRUE(engine.start(refusing.endpoint(), TestCredentials()));
        ASSERT_TRUE(RunUntil([this] { return finishedCount > 0; }, kRunLimitMs));
        EXPECT_EQ(result->status, DownloadResult::Status::Refused) << c.code;
        EXPECT_EQ(result->refusalCode, c.code);
        // A code without a text of its own (5) still counts as a refusal; just the message is
        // empty.
        EXPECT_EQ(result->message, QString::fromLatin1(c.message));
        ASSERT_EQ(result->requests.size(), 1);
        EXPECT_EQ(result->requests[0].kind, DownloadRequestOutcome::Kind::Refused);
        EXPECT_EQ(refusing.received().size(), 1);
        // The result code must not be taken for the Header's bytes.
        EXPECT_EQ(image, ConfigImage()) << "nothing stored";
    }
}

TEST_F(DownloadEngineTest, UnansweredRequestsAreSkippedAndReported) {
    const ConfigImage device = DeviceSide(16);
    std::memset(image.data() + 25, 0x66, 47);   // the Device section before the download
    std::memset(image.data() + 2597, 0x66, 3);  // the Telnet Server section before the download
    ScriptSeries(peer, device,
                 [&](const DownloadPlan::Request& r) -> std::optional<ScriptedPeer::Step> {
                     if (r.section == kDeviceSection)
                         return ScriptedPeer::Step::silent();
                     if (r.section == kTelnetServerSection)  // an answer too short to hold 3 bytes
                         return ScriptedPeer::Step::reply(QByteArray("\x01\x02", 2));
                     return std::nullopt;
                 });
    engine.setReplyLimitMs(150);
    ASSERT_TRUE(Run());

    ASSERT_EQ(result->status, DownloadResult::Status::Completed);
    EXPECT_TRUE(result->partial());
    EXPECT_FALSE(result->complete());
    EXPECT_EQ(result->unansweredCount(), 2);
    EXPECT_EQ(result->requests.size(), 73);
    // Outcomes are kept in the order of the requests, with the unanswered ones among them: the
    // Header is 0 and Device is 1.
    EXPECT_EQ(result->requests[1].section, kDeviceSection);
    EXPECT_EQ(result->requests[1].kind, DownloadRequestOutcome::Kind::TimedOut);
    // -1 says that nothing came, which keeps silence apart from a reply with too few bytes, such
    // as the 2 below.
    EXPECT_EQ(result->requests[1].replyBytes, -1);
    EXPECT_GT(result->requests[1].elapsedMs, 150);
    const DownloadRequestOutcome& telnet = result->requests[36];
    EXPECT_EQ(telnet.section, kTelnetServerSection);
    EXPECT_EQ(telnet.kind, DownloadRequestOutcome::Kind::TooShort);
    EXPECT_EQ(telnet.replyBytes, 2);
    // Sections that were not stored do not count: 3818 - 50 = 3768.
    EXPECT_EQ(result->gaugeValue, 3818 - 47 - 3);

    // What the image held before stays whole; a failed section is neither cleared nor partly
    // written.
    EXPECT_EQ(image.section(kDeviceSection), QByteArray(47, '\x66'));
    EXPECT_EQ(image.section(kTelnetServerSection), QByteArray(3, '\x66'));
    EXPECT_EQ(image.section(kOutletsSection), device.section(kOutletsSection));
    EXPECT_EQ(peer.received().size(), 73);
}

// Asked to give up, the series ends after that many unanswered requests in a row (silent or too
// short alike); an answer in between starts the count again. Without the option it goes on.
TEST_F(DownloadEngineTest, GivesUpAfterTheGivenUnansweredRequestsInARow) {
    const ConfigImage device = DeviceSide(1);
    // Requests 1 and 2 (Device, outlet 1) silent, 3 answered, then 4..6 silent and too short.
    ScriptSeries(
        peer, device, [](const DownloadPlan::Request& r) -> std::optional<ScriptedPeer::Step> {
            if (r.section == kDeviceSection || (r.section == kOutletsSection && r.index == 1))
                return ScriptedPeer::Step::silent();
            if (r.section == kOutletsSection && r.index >= 3 && r.index <= 4)
                return ScriptedPeer::Step::silent();
            if (r.section == kOutletsSection && r.index == 5)
                return ScriptedPeer::Step::reply(QByteArray("\x01", 1));
            return std::nullopt;
        });
    engine.setReplyLimitMs(150);
    engine.setGiveUpAfterUnanswered(3);
    ASSERT_TRUE(Run());
    // The peer never closed the connection: giving up shares this status with a real loss, and
    // gaveUp tells them apart. The error says timed out although the last reply was a short one.
    ASSERT_EQ(result->status, DownloadResult::Status::ConnectionLost);
    EXPECT_TRUE(result->gaveUp);
    EXPECT_TRUE(result->error.timedOut);
    // Header, Device, outlet 1 (2 in a row), outlet 2 answered, outlets 3, 4, 5 (3 in a row).
    ASSERT_EQ(result->requests.size(), 7);
    EXPECT_EQ(result->requests[3].kind, DownloadRequestOutcome::Kind::Answered);
    EXPECT_EQ(result->requests[6].kind, DownloadRequestOutcome::Kind::TooShort);
    EXPECT_EQ(peer.received().size(), 7);
    EXPECT_TRUE(result->proposedFileName.isEmpty());
}

TEST_F(DownloadEngineTest, WithoutGivingUpEveryRequestIsMade) {
    const ConfigImage device = DeviceSide(1);
    ScriptSeries(peer, device,
                 [](const DownloadPlan::Request& r) -> std::optional<ScriptedPeer::Step> {
                     if (r.section == kOutletsSection)
                         return ScriptedPeer::Step::silent();
                     return std::nullopt;
                 });
    engine.setReplyLimitMs(100);
    ASSERT_TRUE(Run());
    ASSERT_EQ(result->status, DownloadResult::Status::Completed);
    EXPECT_FALSE(result->gaveUp);
    // Eight silent outlets in a row, more than the three that end the series when giving up is
    // asked for.
    EXPECT_EQ(result->unansweredCount(), 8);
    // A user count of 1 fetches two user records, 14 fewer than the full sixteen: 73 - 14 = 59.
    EXPECT_EQ(peer.received().size(), 59);
}

TEST_F(DownloadEngineTest, UnansweredHeaderKeepsTheOldOneAndGoesOn) {
    // The Header says 1 user and firmware 1.2 from before: no firmware check is made, and the
    // user records follow the Header the image holds.
    image.header().setUserCount(1);
    image.header().setFirmwareMinor(2);
    // The same user count as the image's old Header: the steps are queued by the device's count,
    // while the engine goes by the one in the image.
    const ConfigImage device = DeviceSide(1);
    ScriptSeries(peer, device, [](const DownloadPlan::Request& r) {
        return r.section == kHeaderSection ? std::optional(ScriptedPeer::Step::silent())
                                           : std::nullopt;
    });
    engine.setReplyLimitMs(150);
    ASSERT_TRUE(Run());
    ASSERT_EQ(result->status, DownloadResult::Status::Completed);
    EXPECT_EQ(result->requests[0].kind, DownloadRequestOutcome::Kind::TimedOut);
    // Still the old value, which would have ended the download had it come in a reply.
    EXPECT_EQ(image.header().firmwareMinor(), 2);
    EXPECT_EQ(peer.received().size(), 59);
}

TEST_F(DownloadEngineTest, ConnectionThatCannotBeMadeEndsTheDownload) {
    DeviceEndpoint nowhere = peer.endpoint();
    nowhere.port = UnusedLoopbackPort();
    // The start itself succeeds; the failure to connect arrives later, through finished.
    ASSERT_TRUE(engine.start(nowhere, TestCredentials()));
    ASSERT_TRUE(RunUntil([this] { return finishedCount > 0; }, kRunLimitMs));
    EXPECT_EQ(result->status, DownloadResult::Status::ConnectionFailed);
    EXPECT_FALSE(result->error.message.isEmpty());
    EXPECT_EQ(result->error.address, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(result->requests.isEmpty());
    EXPECT_EQ(image, ConfigImage());
}

TEST_F(DownloadEngineTest, ConnectionClosedByTheDeviceEndsTheSeriesAtOnce) {
    const ConfigImage device = DeviceSide(16);
    ScriptSeries(peer, device, [](const DownloadPlan::Request& r) {
        return r.section == kOutletsSection && r.index == 3
                   ? std::optional(ScriptedPeer::Step::close())
                   : std::nullopt;
    });
    ASSERT_TRUE(Run());
    EXPECT_EQ(result->status, DownloadResult::Status::ConnectionLost);
    // Header, Device and outlets 1 to 3; the cut-off request is listed as well.
    ASSERT_EQ(result->requests.size(), 5);
    // Not waited out as a time-out: the lost connection ends the request.
    EXPECT_EQ(result->requests.back().kind, DownloadRequestOutcome::Kind::NoConnection);
    EXPECT_EQ(result->requests.back().index, 3);
    // Outlet requests count from 1 and slots from 0: index 2 was stored in slot 1, and index 3,
    // which got no reply, leaves slot 2 at zero.
    EXPECT_EQ(image.record(kOutletsSection, 1), device.record(kOutletsSection, 1));
    EXPECT_EQ(image.record(kOutletsSection, 2), QByteArray(41, '\0'));
    EXPECT_EQ(finishedCount, 1);
}

TEST_F(DownloadEngineTest, OneSeriesPerConnectionAtATime) {
    ScriptSeries(peer, DeviceSide(16));
    // Started directly, because Run() would wait for the end and the refusals below need a series
    // under way.
    ASSERT_TRUE(engine.start(peer.endpoint(), TestCredentials()));
    EXPECT_FALSE(engine.start(peer.endpoint(), TestCredentials()));
    DownloadEngine other(exchange, image);
    EXPECT_FALSE(other.start(peer.endpoint(), TestCredentials())) << "the exchange is in use";
    // The refused starts must not disturb the running series: it still ends complete, on one
    // connection with 73 requests.
    ASSERT_TRUE(RunUntil([this] { return finishedCount > 0; }, kRunLimitMs));
    EXPECT_TRUE(result->complete());
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(peer.received().size(), 73);
}

TEST_F(DownloadEngineTest, CancelFromAProgressSlotStopsTheSeries) {
    ScriptSeries(peer, DeviceSide(16));
    QObject::connect(&engine, &DownloadEngine::progress, [this](int value, int, const QString&) {
        // Reached when Device's 47 bytes have been counted, so cancel() is called from within the
        // engine's own signal, before a third request goes out.
        if (value >= 1 + 47)
            engine.cancel();
    });
    ASSERT_TRUE(Run());
    // Time for a late request or a second finished signal to show before the counts are checked.
    RunFor(100);
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(result->status, DownloadResult::Status::Cancelled);
    EXPECT_EQ(result->requests.size(), 2);
    EXPECT_EQ(peer.received().size(), 2);
}

// Every reply of a series arriving in two pieces is still read whole.
TEST_F(DownloadEngineTest, RepliesInPiecesAreReadWhole) {
    const ConfigImage device = DeviceSide(3);
    ScriptSeries(peer, device,
                 [&](const DownloadPlan::Request& r) -> std::optional<ScriptedPeer::Step> {
                     const QByteArray reply = SectionReply(device, r);
                     // The first 7 bytes go at once and the rest 20 ms later, so a reply longer
                     // than that is incomplete when the engine first sees it.
                     return ScriptedPeer::Step::inPieces({{reply.left(7), 0}, {reply.mid(7), 20}});
                 });
    ASSERT_TRUE(Run());
    ASSERT_EQ(result->status, DownloadResult::Status::Completed);
    EXPECT_TRUE(result->complete());
    EXPECT_EQ(image.section(kDeviceSection), device.section(kDeviceSection));
    // A user count of 3 fetches four records of 123 bytes; the device's pattern in the slots after
    // them never travels.
    EXPECT_EQ(image.section(kUsersSection).left(4 * 123),
              device.section(kUsersSection).left(4 * 123));
}

// A reply one byte short of its section (the device sent it and stopped) is a reply of the wrong
// size, stored nowhere and said as such, not a device that did not answer.
TEST_F(DownloadEngineTest, ReplyOneByteShortIsOfTheWrongSizeNotUnanswered) {
    const ConfigImage device = DeviceSide(1);
    std::memset(image.data() + 25, 0x66, 47);
    ScriptSeries(peer, device,
                 [&](const DownloadPlan::Request& r) -> std::optional<ScriptedPeer::Step> {
                     if (r.section == kDeviceSection)
                         return ScriptedPeer::Step::reply(SectionReply(device, r).chopped(1));
                     if (r.section == kTelnetServerSection)
                         return ScriptedPeer::Step::silent();
                     return std::nullopt;
                 });
    engine.setReplyLimitMs(200);
    ASSERT_TRUE(Run());
    ASSERT_EQ(result->status, DownloadResult::Status::Completed);
    EXPECT_EQ(result->requests[1].kind, DownloadRequestOutcome::Kind::TooShort);
    // A whole reply is one byte longer than its section, 48 bytes for the 47 of Device. So 47
    // bytes received are one too few, although the number equals the section's length.
    EXPECT_EQ(result->requests[1].replyBytes, 47);
    EXPECT_EQ(image.section(kDeviceSection), QByteArray(47, '\x66'));
    // Holds both kinds of failure in request order; the two lists below split it by whether a
    // reply came.
    EXPECT_EQ(result->unansweredSections(), (QList<int>{kDeviceSection, kTelnetServerSection}));
    EXPECT_EQ(result->wrongSizeSections(), QList<int>{kDeviceSection});
    EXPECT_EQ(result->silentSections(), QList<int>{kTelnetServerSection});
    // The text puts the silent sections first, even though Device was asked for before Telnet
    // Server.
    EXPECT_EQ(result->unansweredText(),
              QStringLiteral("no answer for Telnet Server; reply of the wrong size for Device"));
}
