/*
 * Checks the download plan without a network: which requests a full download makes, where their
 * replies land in the ConfigImage, and when a reply is refused or too short. Replies are encoded
 * with Protocol::EncodeSectionReply, passed to DownloadPlan::ApplyReply, and the image is compared
 * with expected bytes. The user count sets the length of the series, so it varies between cases.
 * Offsets and lengths are literal numbers, so a shift in the image layout fails here.
 */
#include "protocol/DownloadPlan.h"

#include <gtest/gtest.h>

#include "protocol/Protocol.h"
#include "protocol/WireBytes.h"

namespace {

using DownloadPlan::ReplyKind;
using DownloadPlan::Request;

QByteArray Filled(int size, char value) {
    return QByteArray(size, value);
}

// Copies the bytes out, so the result doesn't follow later changes to the image. Nothing checks
// the range; offset + length must stay within the image.
QByteArray ImageBytes(const ConfigImage& image, int offset, int length) {
    return QByteArray(reinterpret_cast<const char*>(image.data()) + offset, length);
}

// Both ends are included; a last below first gives an empty list.
std::vector<int> Range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

}  // namespace

TEST(DownloadPlan, FullSeriesIs73RequestsInTableOrder) {
    // All three counts reach the cap of sixteen user records, so they must give the same series.
    for (int userCount : {15, 16, 200}) {
        const std::vector<Request> requests = DownloadPlan::Requests(userCount);
        // 2 + 8 outlets + 16 users + 8 groups + 7 single sections + 16 timed events + 16 AutoPing
        // records = 73.
        ASSERT_EQ(requests.size(), 73u) << userCount;

        std::vector<Request> expected = {{1, 0}, {2, 0}};
        for (int k = 1; k <= 8; ++k)
            expected.push_back({3, k});
        for (int s = 0; s <= 15; ++s)
            expected.push_back({4, s});
        for (int g = 0; g <= 7; ++g)
            expected.push_back({5, g});
        for (int section = 6; section <= 12; ++section)
            expected.push_back({section, 0});
        for (int e = 0; e <= 15; ++e)
            expected.push_back({13, e});
        for (int a = 0; a <= 15; ++a)
            expected.push_back({14, a});
        EXPECT_TRUE(requests == expected) << userCount;
    }
}

TEST(DownloadPlan, UserRecordsAreUserCountPlusOneCappedAtSixteen) {
    struct Case {
        int userCount;
        std::vector<int> indexes;
    };
    // Count 0 still asks for record 0, and 255 + 1 must not wrap to 0 as it would in a single
    // byte.
    for (const Case& c :
         {Case{0, {0}}, Case{3, {0, 1, 2, 3}}, Case{14, Range(0, 14)}, Case{15, Range(0, 15)},
          Case{16, Range(0, 15)}, Case{255, Range(0, 15)}}) {
        EXPECT_EQ(DownloadPlan::Indexes(kUsersSection, c.userCount), c.indexes) << c.userCount;
    }
    // The full 73 less 16 user requests, plus the 4 for a count of 3.
    EXPECT_EQ(DownloadPlan::Requests(3).size(), 61u);
}

TEST(DownloadPlan, OutletsCountFromOneEverythingElseFromZero) {
    EXPECT_EQ(DownloadPlan::Indexes(kOutletsSection, 1), Range(1, 8));
    EXPECT_EQ(DownloadPlan::Indexes(kGroupsSection, 1), Range(0, 7));
    EXPECT_EQ(DownloadPlan::Indexes(kTimeSection, 1), std::vector<int>{0});
    // Turns a request index back into a zero-based image slot: outlets lose one, other sections
    // keep their index.
    EXPECT_EQ(DownloadPlan::SlotOfIndex(kOutletsSection, 1), 0);
    EXPECT_EQ(DownloadPlan::SlotOfIndex(kOutletsSection, 8), 7);
    EXPECT_EQ(DownloadPlan::SlotOfIndex(kUsersSection, 3), 3);
}

TEST(DownloadPlan, GaugeStepsOfAFullSeriesEndAt3818Of3842) {
    // Each step is the byte length of one reply's record, except that the Header counts 1 instead
    // of 14.
    const int steps[] = {1, 47, 41, 123, 22, 49, 4, 3, 134, 214, 29, 17, 31, 22};
    for (int section = 1; section <= 14; ++section)
        EXPECT_EQ(DownloadPlan::GaugeStep(section), steps[section - 1]) << section;
    int total = 0;
    for (const Request& r : DownloadPlan::Requests(16))
        total += DownloadPlan::GaugeStep(r.section);
    EXPECT_EQ(total, 3818);
    // The image ends at 3842 too. The 24 left over are the 11 bytes ahead of the Header and the 13
    // by which its step falls short of its length.
    EXPECT_EQ(DownloadPlan::kGaugeMaximum, 3842);
}

TEST(DownloadPlan, RepliesLandAtTheirImageOffsets) {
    struct Case {
        Request request;
        int offset;
        int length;
    };
    // Offsets are the section's start plus slot times record size: outlet 8 is slot 7, so 72 + 7 *
    // 41 = 359, and user 15 is 400 + 15 * 123 = 2245. Header, Time and Timed Events have tests of
    // their own below.
    for (const Case& c :
         {Case{{2, 0}, 25, 47}, Case{{3, 1}, 72, 41}, Case{{3, 8}, 359, 41}, Case{{4, 0}, 400, 123},
          Case{{4, 15}, 2245, 123}, Case{{5, 7}, 2522, 22}, Case{{6, 0}, 2544, 49},
          Case{{7, 0}, 2593, 4}, Case{{8, 0}, 2597, 3}, Case{{9, 0}, 2600, 134},
          Case{{10, 0}, 2734, 214}, Case{{12, 0}, 2977, 17}, Case{{14, 15}, 3820, 22}}) {
        ConfigImage image;
        // Encoding rounds up to whole blocks, so 47 bytes arrive as 48 and 3 as 16. Comparing
        // whole images shows whether any surplus byte was stored.
        const QByteArray reply = Protocol::EncodeSectionReply(Filled(c.length, '\x5A'));
        const auto effect = DownloadPlan::ApplyReply(image, c.request, reply);
        EXPECT_EQ(effect.kind, ReplyKind::Stored) << c.request.section << "/" << c.request.index;
        ConfigImage expected;
        std::memset(expected.data() + c.offset, 0x5A, static_cast<size_t>(c.length));
        EXPECT_EQ(image, expected) << c.request.section << "/" << c.request.index;
    }
}

TEST(DownloadPlan, HeaderIsClearedBeforeItIsStored) {
    ConfigImage image;
    // A background that differs from the reply, so a write outside bytes 11 to 24 shows.
    std::memset(image.data(), 0x77, ConfigImage::kSize);
    // A 16-byte reply: 14 header bytes, then two that must not spill into the Device section.
    const QByteArray header = HandBytes(16, {{0, Filled(14, '\x01')}, {14, Filled(2, '\x02')}});
    const auto effect =
        DownloadPlan::ApplyReply(image, {1, 0}, Protocol::EncodeSectionReply(header));
    EXPECT_EQ(effect.kind, ReplyKind::Stored);
    EXPECT_EQ(ImageBytes(image, 11, 14), Filled(14, '\x01'));
    // The 11 bytes before the Header and the 47 of the Device section behind it must keep the
    // background.
    EXPECT_EQ(ImageBytes(image, 0, 11), Filled(11, '\x77'));
    EXPECT_EQ(ImageBytes(image, 25, 47), Filled(47, '\x77'));
}

TEST(DownloadPlan, TimeYearGets1900Added) {
    ConfigImage image;
    // year 109 at +27 of the Time section, little-endian.
    const QByteArray time = HandBytes(29, {{27, QByteArray("\x6D\x00", 2)}});
    DownloadPlan::ApplyReply(image, {11, 0}, Protocol::EncodeSectionReply(time));
    // 0x6D is 109, and 109 + 1900 = 2009 = 0x07D9, stored low byte first at 2948 + 27 = 2975.
    EXPECT_EQ(ImageBytes(image, 2975, 2), QByteArray("\xD9\x07", 2));  // 2009
    EXPECT_EQ(image.time().year(), 2009);
}

TEST(DownloadPlan, TimedEventApplyToIsShiftedForOutlets) {
    struct Case {
        int received;
        int stored;
    };
    // Values 0 to 6 move up by one, 7 to 254 stay as they are, and 255 becomes 0. The cases sit on
    // both sides of each boundary.
    for (const Case& c :
         {Case{0, 1}, Case{6, 7}, Case{7, 7}, Case{8, 8}, Case{254, 254}, Case{255, 0}}) {
        ConfigImage image;
        const QByteArray event = HandBytes(31, {{26, Byte(109)}, {30, Byte(c.received)}});
        DownloadPlan::ApplyReply(image, {13, 5}, Protocol::EncodeSectionReply(event));
        // Start of the section, five records of 31 bytes, then byte 30 of the record: 3179. Four
        // bytes earlier is the year, at byte 26.
        const int applyTo = 2994 + 31 * 5 + 30;
        EXPECT_EQ(static_cast<int>(image.data()[applyTo]), c.stored) << c.received;
        EXPECT_EQ(static_cast<int>(image.data()[applyTo - 4]), 109) << "year stays as received";
    }
}

TEST(DownloadPlan, TwoByteRefusalOnlyForTheHeader) {
    struct Case {
        quint16 code;
        const char* message;
    };
    // Two bytes in answer to the Header request count as a refusal whatever the code, even 0; only
    // codes 2 and 3 have a text.
    for (const Case& c : {Case{2, "Invalid user name or password"}, Case{3, "Invalid user rights"},
                          Case{0, ""}, Case{1, ""}, Case{9, ""}}) {
        ConfigImage image;
        // Makes the Header differ from a fresh image, so clearing it on a refusal would be
        // noticed.
        image.header().setUserCount(4);
        const ConfigImage before = image;
        const auto effect = DownloadPlan::ApplyReply(
            image, {1, 0}, QByteArray(1, static_cast<char>(c.code)) + Byte(0));
        EXPECT_EQ(effect.kind, ReplyKind::Refused) << c.code;
        EXPECT_EQ(effect.refusalCode, c.code);
        EXPECT_EQ(image, before);
        EXPECT_EQ(DownloadPlan::RefusalMessage(c.code), QString::fromLatin1(c.message));
    }
    // Any other section's 2-byte reply is no refusal: it is too short to store.
    ConfigImage image;
    const auto effect = DownloadPlan::ApplyReply(image, {8, 0}, QByteArray("\x02\x00", 2));
    EXPECT_EQ(effect.kind, ReplyKind::TooShort);
    EXPECT_EQ(image, ConfigImage());
}

TEST(DownloadPlan, ShortRepliesStoreNothing) {
    ConfigImage image;
    // Gives the Device section known contents, so a partial store or a clearing would show.
    std::memset(image.data() + 25, 0x33, 47);
    const ConfigImage before = image;
    // 32 bytes decrypt to 32, fewer than the Device section's 47.
    const auto effect =
        DownloadPlan::ApplyReply(image, {2, 0}, Protocol::EncodeSectionReply(Filled(32, 'x')));
    EXPECT_EQ(effect.kind, ReplyKind::TooShort);
    EXPECT_EQ(image, before);
    // One byte short of its three blocks: the last would stay undecrypted, so nothing is stored.
    const QByteArray whole = Protocol::EncodeSectionReply(Filled(47, 'y'));
    ASSERT_EQ(whole.size(), 48);
    EXPECT_EQ(DownloadPlan::ApplyReply(image, {2, 0}, whole.chopped(1)).kind, ReplyKind::TooShort);
    EXPECT_EQ(image, before);
    // Neither 0 nor 5 bytes is a refusal, which takes exactly 2, and neither is a whole Header.
    EXPECT_EQ(DownloadPlan::ApplyReply(image, {1, 0}, QByteArray()).kind, ReplyKind::TooShort);
    EXPECT_EQ(DownloadPlan::ApplyReply(image, {1, 0}, QByteArray(5, '\0')).kind,
              ReplyKind::TooShort);
}

TEST(DownloadPlan, FirmwareMustBeOnePointThree) {
    struct Case {
        int major;
        int minor;
        bool accepted;
    };
    // Both numbers must match exactly; a newer 1.4 is turned down just like 1.2.
    for (const Case& c : {Case{1, 3, true}, Case{1, 2, false}, Case{1, 4, false}, Case{2, 3, false},
                          Case{0, 0, false}}) {
        ConfigImage image;
        // Bytes 8 and 9 of the Header, which starts at 11.
        image.data()[19] = static_cast<quint8>(c.major);
        image.data()[20] = static_cast<quint8>(c.minor);
        EXPECT_EQ(DownloadPlan::FirmwareAccepted(image), c.accepted) << c.major << "." << c.minor;
    }
    EXPECT_EQ(
        QString::fromLatin1(DownloadPlan::kFirmwareMessage),
        QStringLiteral("Cannot get data from an Vtr v1.20.xxx\nVtrTool v1.00.98 is required"));
}

TEST(DownloadPlan, RequestLabelsNameSectionAndPosition) {
    // Sections fetched in one request have no position. Outlet indexes already count from one,
    // while user index 3 is shown as 4, out of user count + 1 = 4 records.
    EXPECT_EQ(DownloadPlan::RequestLabel({1, 0}, 3), QStringLiteral("Header"));
    EXPECT_EQ(DownloadPlan::RequestLabel({3, 1}, 3), QStringLiteral("Outlets 1/8"));
    EXPECT_EQ(DownloadPlan::RequestLabel({4, 3}, 3), QStringLiteral("Users 4/4"));
    EXPECT_EQ(DownloadPlan::RequestLabel({6, 0}, 3), QStringLiteral("IP Address"));
}
