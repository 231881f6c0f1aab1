/*
 * Checks the wire format in both directions: requests as built, framed and decoded again, and
 * status, result, section and discovery replies as encoded and parsed. A request is a 45-byte
 * header of command, user name, password and two number bytes, followed by a payload; FrameRequest
 * pads it with zeros to a multiple of 16 and encrypts it. Section replies are encrypted as well,
 * while status replies, result codes and discovery datagrams are handled as plain bytes. Expected
 * bytes are mostly placed by hand or cut from a patterned image at literal offsets.
 */
#include "protocol/Protocol.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/VtrError.h"
#include "protocol/WireBytes.h"

using namespace Protocol;

namespace {

// AdminHeader has to write these same two texts, because the request tests compare against it.
const Credentials kAdmin{QStringLiteral("admin"), QStringLiteral("secret")};

// An image whose every byte differs from its neighbours, so misplaced copies show.
ConfigImage PatternImage() {
    ConfigImage image;
    // 7 shares no factor with 256, so all 256 byte values appear before the pattern repeats: 3,
    // 10, 17 and so on, with 3 again at byte 256.
    for (int i = 0; i < ConfigImage::kSize; ++i)
        image.data()[i] = static_cast<quint8>(i * 7 + 3);
    return image;
}

// Returns a copy, which matters where the image passed in is a temporary.
QByteArray ImageBytes(const ConfigImage& image, int offset, int length) {
    return QByteArray(reinterpret_cast<const char*>(image.data() + offset), length);
}

}  // namespace

TEST(ProtocolRequests, StatusQueryHeaderByteForByte) {
    const QByteArray request = BuildStatusQuery(kAdmin);
    EXPECT_EQ(request, AdminHeader('C', 1, 0));
    // One command byte, two text fields of 21 bytes, then the action or section and the mask or
    // index: 1 + 21 + 21 + 1 + 1.
    EXPECT_EQ(request.size(), 45);
}

TEST(ProtocolRequests, OutletCommandCarriesActionMaskAndLowBytesOfTheTimes) {
    const QByteArray request = BuildOutletCommand(kAdmin, kActionOn, 0x05, 5, 10);
    EXPECT_EQ(request, AdminHeader('C', 2, 0x05) + Byte(5) + Byte(10));

    // Only the low 8 bits of the times travel.
    const QByteArray wide = BuildOutletCommand(kAdmin, kActionCycle, 0xFF, 261, -1);
    // From byte 43 on: the action, the mask, then 261 - 256 = 5, and -1 as FF.
    EXPECT_EQ(wide.mid(43), Byte(4) + Byte(0xFF) + Byte(5) + Byte(0xFF));
}

TEST(ProtocolRequests, CredentialsLongerThanTwentyCharactersAreCutAndNeverOverrun) {
    // 30 and 25 characters against fields of 21 bytes. The expected bytes keep 20 of each and a
    // zero at 21 and 42, so a long name can't run into the password, nor the password into the
    // action byte.
    const Credentials longOnes{QString(30, QLatin1Char('u')), QString(25, QLatin1Char('p'))};
    const QByteArray request = BuildStatusQuery(longOnes);
    EXPECT_EQ(
        request,
        HandBytes(45,
                  {{0, "C"}, {1, QByteArray(20, 'u')}, {22, QByteArray(20, 'p')}, {43, Byte(1)}}));
    // Exactly 20 characters fill the field with the zero in its last byte.
    const QByteArray twenty = BuildStatusQuery({QString(20, QLatin1Char('a')), QString()});
    EXPECT_EQ(twenty.mid(1, 21), QByteArray(20, 'a') + Byte(0));
}

TEST(ProtocolRequests, GetRequestNamesSectionAndIndex) {
    EXPECT_EQ(BuildGetRequest(kAdmin, 3, 8), AdminHeader('G', 3, 8));
    EXPECT_EQ(BuildGetRequest(kAdmin, 4, 15), AdminHeader('G', 4, 15));
    // There is no section 0, and an index of 256 doesn't fit into its single byte. Both are
    // rejected by an exception, not cut down.
    EXPECT_THROW(BuildGetRequest(kAdmin, 0, 0), AssertionFailure);
    EXPECT_THROW(BuildGetRequest(kAdmin, 2, 256), AssertionFailure);
}

TEST(ProtocolRequests, HeaderUploadAndRebootCarryTheFourteenHeaderBytes) {
    const ConfigImage image = PatternImage();
    // The Header occupies bytes 11 to 24 of the image.
    const QByteArray header = ImageBytes(image, 11, 14);
    EXPECT_EQ(BuildHeaderUpload(kAdmin, image), AdminHeader('S', 1, 0) + header);
    // A reboot is a set request for section 15 that carries the current Header; apart from the
    // section number it equals the Header upload.
    EXPECT_EQ(BuildRebootRequest(kAdmin, image), AdminHeader('S', 15, 0) + header);
}

TEST(ProtocolRequests, SectionUploadsCarryTheirRegionsAsStored) {
    const ConfigImage image = PatternImage();
    struct Case {
        int section;
        int offset;
        int length;
    };
    // Sections with several records go as one block: 8 outlets of 41 bytes make 328, 8 groups of
    // 22 make 176, 16 AutoPing records of 22 make 352. Section 13 is left out because its years
    // are changed on the way.
    for (const Case& c :
         {Case{2, 25, 47}, Case{3, 72, 328}, Case{5, 2368, 176}, Case{6, 2544, 49},
          Case{7, 2593, 4}, Case{8, 2597, 3}, Case{9, 2600, 134}, Case{10, 2734, 214},
          Case{11, 2948, 29}, Case{12, 2977, 17}, Case{14, 3490, 352}}) {
        EXPECT_EQ(BuildSectionUpload(kAdmin, image, c.section),
                  AdminHeader('S', c.section, 0) + ImageBytes(image, c.offset, c.length))
            << "section " << c.section;
    }
    // 1, 4 and 15 have builders of their own, for the Header, single users and the reboot; 0 is no
    // section.
    for (int notWhole : {0, 1, 4, 15})
        EXPECT_THROW(BuildSectionUpload(kAdmin, image, notWhole), AssertionFailure) << notWhole;
}

TEST(ProtocolRequests, TimedEventsTravelWithTheirYearCountedFrom2000) {
    ConfigImage image = PatternImage();
    image.timedEvent(0).setYear(109);  // 2009
    // 50 - 100 = -50, which is 206 in an unsigned byte.
    image.timedEvent(15).setYear(50);  // wraps to 206
    const ConfigImage before = image;

    const QByteArray request = BuildSectionUpload(kAdmin, image, 13);
    QByteArray expected = ImageBytes(image, 2994, 496);
    // Sixteen records of 31 bytes with the year at byte 26 of each; the other bytes travel
    // unchanged.
    for (int e = 0; e < 16; ++e)
        expected[e * 31 + 26] = static_cast<char>(image.data()[2994 + e * 31 + 26] - 100);
    EXPECT_EQ(expected[26], 9);
    EXPECT_EQ(static_cast<quint8>(expected[15 * 31 + 26]), 206);
    EXPECT_EQ(request, AdminHeader('S', 13, 0) + expected);
    // The builder must subtract in its own copy. Doing it in the image would take off another 100
    // with each upload.
    EXPECT_EQ(image, before);
}

TEST(ProtocolRequests, UserUploadStoresTheSlotNumberFirst) {
    ConfigImage image = PatternImage();
    // Unlike the section uploads, this one writes to the image it is given: the slot number goes
    // into the record's first byte and stays there.
    const QByteArray request = BuildUserUpload(kAdmin, image, 2);
    // Cut from a fresh pattern, because the call above has already changed the image. User 2
    // starts at 400 + 246 = 646.
    QByteArray record = ImageBytes(PatternImage(), 400 + 123 * 2, 123);
    record[0] = 2;
    EXPECT_EQ(request, AdminHeader('S', 4, 0) + record);
    EXPECT_EQ(image.data()[400 + 123 * 2], 2);
}

// Every request the program sends, with its size and the size on the wire.
TEST(ProtocolRequests, SizesAndFramedSizes) {
    ConfigImage image = PatternImage();
    struct Case {
        const char* what;
        QByteArray request;
        int size;
        int wire;
    };
    // The wire size is the next multiple of 16: 92 becomes 96 and 49 becomes 64, while the 48 of
    // the Telnet server stay 48 with no extra block.
    const Case cases[] = {
        {"status query", BuildStatusQuery(kAdmin), 45, 48},
        {"outlet command", BuildOutletCommand(kAdmin, kActionOff, 1, 1, 1), 47, 48},
        {"get", BuildGetRequest(kAdmin, 9, 0), 45, 48},
        {"reboot", BuildRebootRequest(kAdmin, image), 59, 64},
        {"header upload", BuildHeaderUpload(kAdmin, image), 59, 64},
        {"device", BuildSectionUpload(kAdmin, image, 2), 92, 96},
        {"outlets", BuildSectionUpload(kAdmin, image, 3), 373, 384},
        {"user", BuildUserUpload(kAdmin, image, 0), 168, 176},
        {"groups", BuildSectionUpload(kAdmin, image, 5), 221, 224},
        {"ip address", BuildSectionUpload(kAdmin, image, 6), 94, 96},
        {"web server", BuildSectionUpload(kAdmin, image, 7), 49, 64},
        {"telnet server", BuildSectionUpload(kAdmin, image, 8), 48, 48},
        {"snmp agent", BuildSectionUpload(kAdmin, image, 9), 179, 192},
        {"email", BuildSectionUpload(kAdmin, image, 10), 259, 272},
        {"time", BuildSectionUpload(kAdmin, image, 11), 74, 80},
        {"syslog", BuildSectionUpload(kAdmin, image, 12), 62, 64},
        {"timed events", BuildSectionUpload(kAdmin, image, 13), 541, 544},
        {"autoping", BuildSectionUpload(kAdmin, image, 14), 397, 400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.request.size(), c.size) << c.what;
        const QByteArray framed = FrameRequest(c.request);
        EXPECT_EQ(framed.size(), c.wire) << c.what;
        // FramedLength works from the size alone and has to agree with what FrameRequest really
        // produces.
        EXPECT_EQ(FramedLength(c.size), c.wire) << c.what;
        // Decrypted, the wire holds the request followed by zero bytes.
        EXPECT_EQ(DecryptWire(framed), c.request + QByteArray(c.wire - c.size, '\0')) << c.what;
    }
}

TEST(ProtocolRequests, NothingBeyondTheMaximumRequestSize) {
    // 979 payload bytes and the 45 of the header make exactly 1024, which is allowed; one more is
    // not. FrameRequest checks the limit again for requests that come from elsewhere.
    EXPECT_NO_THROW(BuildSetRequest(kAdmin, 2, QByteArray(1024 - 45, 'x')));
    EXPECT_THROW(BuildSetRequest(kAdmin, 2, QByteArray(1024 - 44, 'x')), AssertionFailure);
    EXPECT_THROW(FrameRequest(QByteArray(1025, 'x')), AssertionFailure);
}

TEST(ProtocolDeviceSide, DecodesAFramedOutletCommand) {
    const QByteArray wire = FrameRequest(BuildOutletCommand(kAdmin, kActionCycle, 0x81, 7, 12));
    // The wire carries no length, so the decoder can't tell the framing zeros from the payload and
    // leaves them in.
    const std::optional<DecodedRequest> decoded = DecodeRequest(UnframeRequest(wire));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->command, 'C');
    EXPECT_EQ(decoded->userName, QStringLiteral("admin"));
    EXPECT_EQ(decoded->password, QStringLiteral("secret"));
    EXPECT_EQ(decoded->actionOrSection, 4);
    EXPECT_EQ(decoded->maskOrIndex, 0x81);
    EXPECT_EQ(decoded->delaySeconds(), 7);
    EXPECT_EQ(decoded->cycleSeconds(), 12);
    EXPECT_EQ(decoded->payload.size(), 3);  // the two times and one framing zero

    // One byte less than the fixed header gives no result.
    EXPECT_FALSE(DecodeRequest(QByteArray(44, 'C')));
    const auto bare = DecodeRequest(BuildStatusQuery(kAdmin));
    ASSERT_TRUE(bare);
    // A bare 45-byte request has no payload; the time then reads as 0 instead of being fetched
    // from beyond the end.
    EXPECT_EQ(bare->delaySeconds(), 0);
}

TEST(ProtocolReplies, StatusReplyFieldsAtTheirOffsets) {
    // The layout adds up to 222: result at 0, eight states from 1, eight presence bytes from 9,
    // eight names of 21 bytes from 17, two floats at 185 and 189, the two times at 193 and 194,
    // the device name from 195 and the identity from 216.
    QByteArray bytes = HandBytes(222, {{0, Byte(0)},
                                       {1, Byte(1) + Byte(0) + Byte(4)},
                                       {9, Byte(1) + Byte(1) + Byte(2) + Byte(1)},
                                       {17, "Server"},
                                       {17 + 21, "Router"},
                                       {17 + 7 * 21, "Last"},
                                       {185, QByteArray("\x00\x00\x48\x41", 4)},  // 12.5
                                       {189, QByteArray("\x00\x3c\x1c\x46", 4)},  // 9999.0
                                       {193, Byte(5)},
                                       {194, Byte(10)},
                                       {195, "Rack 7"},
                                       {216, "\x01\x02\x03\xfa\xfb\xfc"}});
    const StatusReply status = ParseStatusReply(bytes);
    EXPECT_TRUE(status.accepted());
    EXPECT_EQ(status.state[0], 1);
    EXPECT_EQ(status.state[2], 4);
    EXPECT_EQ(status.present[2], 2);
    EXPECT_TRUE(status.outletPresent(3));
    EXPECT_FALSE(status.outletPresent(2));  // only exactly 1 means present
    EXPECT_EQ(status.outletNames[0], QStringLiteral("Server"));
    EXPECT_EQ(status.outletNames[1], QStringLiteral("Router"));
    EXPECT_EQ(status.outletNames[7], QStringLiteral("Last"));
    EXPECT_FLOAT_EQ(status.currentA, 12.5f);
    EXPECT_EQ(status.currentB, 9999.0f);
    // A current of exactly 9999.0 means that there is no second input.
    EXPECT_FALSE(status.hasInputB());
    EXPECT_EQ(status.delaySeconds, 5);
    EXPECT_EQ(status.cycleSeconds, 10);
    EXPECT_EQ(status.deviceName, QStringLiteral("Rack 7"));
    EXPECT_EQ(status.identity.toByteArray(), QByteArray("\x01\x02\x03\xfa\xfb\xfc"));

    // The device side writes the same bytes.
    EXPECT_EQ(EncodeStatusReply(status), bytes);
}

TEST(ProtocolReplies, StatusRepliesOfOtherLengthsAreZeroFilledOrCut) {
    const StatusReply two = ParseStatusReply(QByteArray(2, '\0'));
    EXPECT_TRUE(two.accepted());
    for (int i = 0; i < kOutletCount; ++i)
        EXPECT_FALSE(two.outletPresent(i));
    EXPECT_EQ(two.currentA, 0.0f);
    EXPECT_EQ(two.currentB, 0.0f);
    // The missing bytes read as 0.0, which isn't the 9999.0 marker, so such a reply counts as
    // having input B.
    EXPECT_TRUE(two.hasInputB());

    // Fills the whole 21-byte name field without a closing zero, and adds 78 bytes beyond the 222
    // that must be ignored.
    QByteArray longReply = HandBytes(300, {{195, QByteArray(21, 'N')}, {222, QByteArray(78, 'x')}});
    const StatusReply cut = ParseStatusReply(longReply);
    EXPECT_EQ(cut.deviceName, QString(20, QLatin1Char('N')));  // at most 20 characters taken
    EXPECT_EQ(cut.identity.toByteArray(), QByteArray(6, '\0'));

    // The first byte alone decides about acceptance; any value that isn't 0, like this 7, is a
    // refusal.
    const StatusReply refused = ParseStatusReply(Byte(7));
    EXPECT_FALSE(refused.accepted());
}

TEST(ProtocolReplies, ResultCodesAreTwoBytesLittleEndian) {
    EXPECT_EQ(EncodeResultCode(3), QByteArray("\x03\x00", 2));
    EXPECT_EQ(EncodeResultCode(0x0201), QByteArray("\x01\x02", 2));
    EXPECT_EQ(ParseResultCode(QByteArray("\x02\x00", 2)), std::optional<quint16>(2));
    // 00 01 is 256 because the low byte comes first; the third byte is ignored.
    EXPECT_EQ(ParseResultCode(QByteArray("\x00\x01\xff", 3)), std::optional<quint16>(256));
    EXPECT_EQ(ParseResultCode(QByteArray()), std::nullopt);
    // One byte is only half a code, so there is no value, not a 0 that would read as accepted.
    EXPECT_EQ(ParseResultCode(Byte(0)), std::nullopt);
}

TEST(ProtocolReplies, SectionRepliesAreEncryptedOverTheirRoundedLength) {
    const QByteArray header("\x00\x00\x70\x41\x02\x01\x03\x02\x01\x03\xaa\xbb\xcc\xdd", 14);
    const QByteArray reply = EncodeSectionReply(header);
    // 14 bytes are filled with two zeros to one block before encryption, and decrypting doesn't
    // remove them.
    ASSERT_EQ(reply.size(), 16);
    EXPECT_EQ(DecryptWire(reply), header + QByteArray(2, '\0'));
    EXPECT_EQ(DecryptSectionReply(reply), header + QByteArray(2, '\0'));
}

// Replies carry no length: what makes one whole, by the request it answers, byte counts written
// out by hand (section lengths rounded up to whole 16-byte blocks).
TEST(ProtocolReplies, WholeReplyByTheRequestItAnswers) {
    const Credentials admin{QStringLiteral("admin"), QStringLiteral("pw")};
    const QByteArray status = BuildStatusQuery(admin);
    const QByteArray on = BuildOutletCommand(admin, kActionOn, 1, 0, 0);
    struct Case {
        QByteArray request;
        QByteArray received;
        bool whole;
    };
    // A status reply starting with 0 needs all 222 bytes, a refusal just its first one, and outlet
    // commands are answered in the same form. Get replies need the rounded record size: a user's
    // 123 bytes come as 128, an AutoPing record's 22 as 32. Set requests, the reboot included, are
    // answered by a 2-byte code.
    const Case cases[] = {
        {status, QByteArray(), false},
        {status, QByteArray(221, '\0'), false},
        {status, QByteArray(222, '\0'), true},
        {on, QByteArray(300, '\0'), true},
        {status, QByteArray(1, '\x02'), true},  // a refusal: its result byte decides
        {BuildGetRequest(admin, 1, 0), QByteArray(2, '\0'), false},  // or the Header's start
        {BuildGetRequest(admin, 1, 0), QByteArray(16, '\0'), true},
        {BuildGetRequest(admin, 2, 0), QByteArray(47, '\0'), false},
        {BuildGetRequest(admin, 2, 0), QByteArray(48, '\0'), true},
        {BuildGetRequest(admin, 4, 3), QByteArray(127, '\0'), false},
        {BuildGetRequest(admin, 4, 3), QByteArray(128, '\0'), true},
        {BuildGetRequest(admin, 10, 0), QByteArray(224, '\0'), true},
        {BuildGetRequest(admin, 14, 15), QByteArray(31, '\0'), false},
        {BuildGetRequest(admin, 14, 15), QByteArray(32, '\0'), true},
        {BuildSetRequest(admin, 8, QByteArray(3, '\0')), QByteArray(1, '\0'), false},
        {BuildSetRequest(admin, 8, QByteArray(3, '\0')), QByteArray(2, '\0'), true},
        {BuildRebootRequest(admin, ConfigImage()), QByteArray(2, '\0'), true},
    };
    for (const Case& c : cases) {
        // Byte 43 is cast to int so that a failure prints the section or action as a number and
        // not as a control character.
        EXPECT_EQ(IsWholeReply(c.request, c.received), c.whole)
            << c.request.at(0) << " " << int(c.request.at(43)) << ": " << c.received.size();
    }
}

TEST(ProtocolDiscovery, HelloIsTheTextAndZeros) {
    const QByteArray hello = BuildHello();
    EXPECT_EQ(hello, HandBytes(37, {{0, "Vtr-Hello-Ident"}}));
    EXPECT_TRUE(IsHello(hello));
    // The 15 characters and the zero after them are enough. Without that zero, or with another
    // character in its place, it is no hello.
    EXPECT_TRUE(IsHello(hello.left(16)));
    EXPECT_FALSE(IsHello(hello.left(15)));
    EXPECT_FALSE(IsHello(QByteArray("Vtr-Hello-IdentX")));
}

TEST(ProtocolDiscovery, ReplyFieldsAtTheirOffsets) {
    // Name in 21 bytes, address in 16, identity in 6: 43 in all.
    const QByteArray bytes = HandBytes(
        43, {{0, "Rack 2"}, {21, "10.0.0.5"}, {37, QByteArray("\x00\x11\x22\x33\x44\x55", 6)}});
    const auto reply = ParseDiscoveryReply(bytes);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->name, QStringLiteral("Rack 2"));
    EXPECT_EQ(reply->address, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(reply->identity.toByteArray(), QByteArray("\x00\x11\x22\x33\x44\x55", 6));
    EXPECT_EQ(EncodeDiscoveryReply(*reply), bytes);

    // A longer datagram is cut to 43 bytes; full-width texts keep 20 and 15 characters.
    const QByteArray full = HandBytes(
        50, {{0, QByteArray(21, 'n')}, {21, "100.100.100.100X"}, {37, "ABCDEF"}, {43, "tail"}});
    // The X sits in the last byte of the address field, where the closing zero belongs, and is
    // dropped, which leaves a valid address.
    const auto wide = ParseDiscoveryReply(full);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->name, QString(20, QLatin1Char('n')));
    EXPECT_EQ(wide->address, QStringLiteral("100.100.100.100"));
    EXPECT_EQ(wide->identity.toByteArray(), QByteArray("ABCDEF"));
}

TEST(ProtocolDiscovery, IncompleteOrAddresslessDatagramsAreIgnored) {
    const QByteArray good =
        HandBytes(43, {{0, "Rack"}, {21, "10.0.0.5"}, {37, "\x01\x02\x03\x04\x05\x06"}});
    // Lacks just the last byte of the identity.
    EXPECT_FALSE(ParseDiscoveryReply(good.left(42)));
    EXPECT_FALSE(ParseDiscoveryReply(good.left(1)));
    EXPECT_FALSE(ParseDiscoveryReply(QByteArray()));
    // Empty, three parts only, a part above 255, a leading zero, and a host name: the address must
    // be four plain decimal numbers.
    for (const char* address : {"", "10.0.0", "10.0.0.256", "010.0.0.5", "host.lan"}) {
        QByteArray bad = good;
        // Clears the field first, or the end of the old address would remain behind a shorter one.
        // Both replacements keep the 43 bytes, so a rejection can come only from the address.
        bad.replace(21, 16, QByteArray(16, '\0'));
        bad.replace(21, static_cast<int>(std::strlen(address)), address);
        EXPECT_FALSE(ParseDiscoveryReply(bad)) << address;
    }
}
