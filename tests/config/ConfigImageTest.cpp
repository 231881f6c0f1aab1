/*
 * Pins down the byte layout of the configuration image and the ways to reach it: typed accessors,
 * whole sections and records, and the generic field table. The tests write through one way and
 * look at the raw bytes or read through another, so an error shared by a setter and its getter
 * still shows. Offsets are written as section start plus record index times record size plus field
 * offset. Multi-byte values are stored low byte first. Several tests also check the byte behind a
 * field or section, because an overrun would silently change the neighbour.
 */
#include "config/ConfigImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/VtrError.h"

namespace {

quint8 at(const ConfigImage& image, int offset) {
    return image.data()[offset];
}

}  // namespace

TEST(ConfigImage, TypedWritesLandAtTheirOffsets) {
    ConfigImage image;
    image.header().setCurrentRating(20.0f);
    image.header().setUserCount(16);
    image.device().setBaudRate(115200);
    image.device().setMainBLow(1.5f);
    // Outlets count from 1, while users, groups, managers, timed events and AutoPing entries count
    // from 0. Outlet 3 is therefore record 2 in the offsets below.
    image.outlet(3).setInitialState(2);
    image.outlet(8).setPingCount(9);
    image.user(15).setPin(QStringLiteral("1234"));
    image.group(7).setOutletMask(0x81);
    // Two different bytes make the order visible: 0x34 must come first, at 2594.
    image.webServer().setPort(0x1234);
    image.snmpAgent().manager(3).setEnabled(1);
    image.email().setRetryPause(300);
    image.time().setZone(-5);
    image.timedEvent(0).setName(QStringLiteral("Nightly"));
    image.timedEvent(15).setApplyTo(8);
    image.autoPing(15).setApplyTo(-1);

    EXPECT_EQ(at(image, 14), 0x41);  // 20.0f = 00 00 A0 41
    EXPECT_EQ(at(image, 13), 0xA0);
    EXPECT_EQ(at(image, 17), 16);
    EXPECT_EQ(at(image, 52), 0x00);  // 115200 = 00 C2 01 00
    EXPECT_EQ(at(image, 53), 0xC2);
    EXPECT_EQ(at(image, 54), 0x01);
    EXPECT_EQ(at(image, 71), 0x3F);  // 1.5f = 00 00 C0 3F
    EXPECT_EQ(at(image, 72 + 2 * 41 + 21), 2);
    // 72 + 7 * 41 + 40 is 399, the last byte of the outlet table; the users start at 400.
    EXPECT_EQ(at(image, 72 + 7 * 41 + 40), 9);
    EXPECT_EQ(at(image, 400 + 15 * 123 + 112), '1');
    EXPECT_EQ(at(image, 2368 + 7 * 22 + 21), 0x81);
    EXPECT_EQ(at(image, 2594), 0x34);
    EXPECT_EQ(at(image, 2595), 0x12);
    EXPECT_EQ(at(image, 2666 + 3 * 17 + 16), 1);
    // 300 is 0x012C, stored as 2C 01. A field of one byte would have kept just 0x2C, which is 44.
    EXPECT_EQ(at(image, 2945), 300 & 0xFF);
    EXPECT_EQ(at(image, 2946), 300 >> 8);
    // -5 in 16-bit two's complement is FFFB, so FB is stored before FF.
    EXPECT_EQ(at(image, 2965), 0xFB);
    EXPECT_EQ(at(image, 2966), 0xFF);
    EXPECT_EQ(at(image, 2994), 'N');
    EXPECT_EQ(at(image, 2994 + 15 * 31 + 30), 8);
    EXPECT_EQ(at(image, 3840), 0xFF);
    EXPECT_EQ(at(image, 3841), 0xFF);

    // Through a const reference the compiler can pick only the const accessors, so the reading
    // side is tested apart from the writable one.
    const ConfigImage& readOnly = image;
    EXPECT_EQ(readOnly.autoPing(15).applyTo(), -1);
    EXPECT_EQ(readOnly.time().zone(), -5);
    EXPECT_FLOAT_EQ(readOnly.device().mainBLow(), 1.5f);
    EXPECT_EQ(readOnly.user(15).pin(), QStringLiteral("1234"));
}

TEST(ConfigImage, TextFieldsKeepTheirWidthAndTheBytesBehind) {
    ConfigImage image;
    // The name field covers bytes 25 to 45: twenty characters and a terminating zero. Of the 26
    // letters the last six are dropped and the zero is kept.
    image.device().setName(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    EXPECT_EQ(image.device().name(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(at(image, 25 + 19), 'T');
    EXPECT_EQ(at(image, 25 + 20), 0);
    EXPECT_EQ(at(image, 46), 0) << "the cycle time behind the name is not touched";

    image.outlet(1).setName(QStringLiteral("Server7"));
    // A shorter text writes its characters and one zero. "Fan" and its zero cover "Serv", and
    // "er7" with the old zero stays behind, so two images with equal texts can still differ in
    // bytes.
    image.outlet(1).setName(QStringLiteral("Fan"));
    EXPECT_EQ(image.outlet(1).name(), QStringLiteral("Fan"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.data()) + 72, 8),
              QByteArray("Fan\0er7\0", 8));

    image.setVersionText(QStringLiteral("1.60"));
    EXPECT_EQ(image.versionText(), QStringLiteral("1.60"));
    EXPECT_EQ(image.toByteArray().left(5), QByteArray("1.60\0", 5));
}

TEST(ConfigImage, ByteRunsArePaddedOrCutToTheirField) {
    struct Case {
        const char* written;
        const char* stored;
    };
    const Case cases[] = {{"07", "07000000"}, {"0102030405", "01020304"}, {"", "00000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        ConfigImage image;
        // The reserved field is bytes 21 to 24; byte 25 is filled as well to serve as a guard.
        // Unlike a text, a short byte run is padded with zeros over the old contents, as "07"
        // becoming 07 00 00 00 shows.
        std::fill_n(image.data() + 21, 5, quint8{0xEE});
        image.header().setReserved(QByteArray::fromHex(c.written));
        EXPECT_EQ(image.header().reserved(), QByteArray::fromHex(c.stored));
        EXPECT_EQ(at(image, 25), 0xEE) << "spilled into the device name";
    }
}

TEST(ConfigImage, RecordIndexesOutsideTheTablesAreRefused) {
    ConfigImage image;
    // Index 0 is refused for outlets because they count from 1, yet it is valid for users. The two
    // calls at the end show that the first and last valid indexes are not refused along with the
    // others.
    EXPECT_THROW(image.outlet(0), AssertionFailure);
    EXPECT_THROW(image.outlet(9), AssertionFailure);
    EXPECT_THROW(image.user(16), AssertionFailure);
    EXPECT_THROW(image.group(-1), AssertionFailure);
    EXPECT_THROW(image.snmpAgent().manager(4), AssertionFailure);
    EXPECT_THROW(image.timedEvent(16), AssertionFailure);
    EXPECT_THROW(image.autoPing(16), AssertionFailure);
    EXPECT_THROW(image.record(kUsersSection, 16), AssertionFailure);
    EXPECT_NO_THROW(image.user(0));
    EXPECT_NO_THROW(image.outlet(8));
}

TEST(ConfigImage, SectionComparisonAndCopyCoverExactlyTheRegion) {
    ConfigImage working;
    ConfigImage reference;
    working.email().setRetryPause(30);
    EXPECT_FALSE(working.sectionEquals(reference, kEmailSection));
    EXPECT_TRUE(working.sectionEquals(reference, kTimeSection));
    // The retry pause was the one difference, so copying the email section must make the two
    // images equal as a whole and not just in that section.
    reference.copySectionFrom(working, kEmailSection);
    EXPECT_TRUE(working.sectionEquals(reference, kEmailSection));
    EXPECT_EQ(working, reference);

    // The last byte of a region belongs to it, the next byte to the next region.
    working.data()[2600 + 133] = 7;
    EXPECT_FALSE(working.sectionEquals(reference, kSnmpAgentSection));
    EXPECT_TRUE(working.sectionEquals(reference, kEmailSection));
    working.data()[3841] = 1;
    EXPECT_FALSE(working.sectionEquals(reference, kAutoPingSection));

    // The version text belongs to no section.
    working = reference;
    // Comparing section by section cannot notice a changed version text; comparing whole images
    // can. Code that looks for changes has to choose between the two with this in mind.
    working.setVersionText(QStringLiteral("9.99"));
    for (int n = kFirstSection; n <= kLastSection; ++n)
        EXPECT_TRUE(working.sectionEquals(reference, n)) << n;
    EXPECT_NE(working, reference);
}

TEST(ConfigImage, SectionAndRecordBytes) {
    ConfigImage image;
    image.user(2).setName(QStringLiteral("bob"));
    const QByteArray record = image.record(kUsersSection, 2);
    // Sixteen user records of 123 bytes make up the 1968 bytes of the section. Byte 0 of a record
    // is another field, so the name starts at byte 1.
    ASSERT_EQ(record.size(), 123);
    EXPECT_EQ(record.mid(1, 4), QByteArray("bob\0", 4));
    EXPECT_EQ(image.section(kUsersSection).size(), 1968);
    EXPECT_EQ(image.section(kUsersSection).mid(2 * 123, 123), record);

    ConfigImage other;
    // A record carries no index of its own, so one taken from position 2 can be put at position 5
    // of another image.
    other.setRecord(kUsersSection, 5, record);
    EXPECT_EQ(other.user(5).name(), QStringLiteral("bob"));

    // Shorter input leaves the rest of the section; longer input stops at its end.
    other.telnetServer().setPort(23);
    // One byte replaces the enabled flag at the start of the section, and the port behind it keeps
    // its 23.
    other.setSection(kTelnetServerSection, QByteArray("\x01", 1));
    EXPECT_EQ(other.telnetServer().enabled(), 1);
    EXPECT_EQ(other.telnetServer().port(), 23);
    other.setSection(kWebServerSection, QByteArray(10, '\x05'));
    EXPECT_EQ(other.telnetServer().enabled(), 1) << "spilled into the next section";

    // Four bytes are enough: the rest of the image is zero, so the version text ends after "1.30".
    // Input over 3842 bytes is cut to the image size.
    const ConfigImage fromShort = ConfigImage::fromBytes(QByteArray("1.30", 4));
    EXPECT_EQ(fromShort.versionText(), QStringLiteral("1.30"));
    EXPECT_EQ(ConfigImage::fromBytes(QByteArray(5000, '\x01')).toByteArray().size(), 3842);
}

TEST(ConfigImage, GenericReadByTheFieldTable) {
    ConfigImage image;
    image.device().setConsoleTimeout(-3);
    image.device().setMainAHigh(12.5f);
    image.user(1).setEmail(QStringLiteral("ops@example.org"));
    image.header().setReserved(QByteArray("\x01\x02\x03\x04", 4));
    // The negative value shows that the table reads this field as signed.
    EXPECT_EQ(ReadField(image.data(), DeviceFields::consoleTimeout).toInt(), -3);
    EXPECT_DOUBLE_EQ(ReadField(image.data(), DeviceFields::mainAHigh).toDouble(), 12.5);
    // Field offsets in a table are relative to the record, so the caller passes the address of the
    // record. For fields outside tables the start of the image is the right base.
    EXPECT_EQ(ReadField(image.data() + Section(kUsersSection).recordBase(1), UserFields::email)
                  .toString(),
              QStringLiteral("ops@example.org"));
    EXPECT_EQ(ReadField(image.data(), HeaderFields::reserved).toByteArray(),
              QByteArray("\x01\x02\x03\x04", 4));
    // This field has no single value to return, so the generic access refuses it; writing it is
    // refused in the next test.
    EXPECT_THROW(ReadField(image.data(), SnmpAgentFields::managers), AssertionFailure);
}

TEST(ConfigImage, GenericWriteMatchesTheTypedSetters) {
    // Each field written once through its setter and once by the table: the bytes must agree,
    // including the bytes a text leaves behind its zero and a long text cut to the field.
    const int user2 = Section(kUsersSection).recordBase(2);
    struct Case {
        const FieldDef& field;
        int base;
        QVariant value;
        std::function<void(ConfigImage&)> set;
    };
    // The cases cover different kinds of field: numbers of several widths, a float, texts and a
    // byte run. 65535 is the top of an unsigned 16-bit port and -12 needs a signed field. 2.25 has
    // an exact float form, so going through a double loses nothing.
    const Case cases[] = {
        {DeviceFields::cycleTime, 0, 42, [](ConfigImage& i) { i.device().setCycleTime(42); }},
        {TelnetServerFields::port, 0, 65535,
         [](ConfigImage& i) { i.telnetServer().setPort(65535); }},
        {TimeFields::zone, 0, -12, [](ConfigImage& i) { i.time().setZone(-12); }},
        {DeviceFields::baudRate, 0, 115200, [](ConfigImage& i) { i.device().setBaudRate(115200); }},
        {DeviceFields::mainBLow, 0, 2.25, [](ConfigImage& i) { i.device().setMainBLow(2.25f); }},
        {EmailFields::server, 0, QStringLiteral("10.1.2.3"),
         [](ConfigImage& i) { i.email().setServer(QStringLiteral("10.1.2.3")); }},
        {UserFields::name, user2, QString(40, QLatin1Char('n')),
         [](ConfigImage& i) { i.user(2).setName(QString(40, QLatin1Char('n'))); }},
        {HeaderFields::reserved, 0, QByteArray("\x09", 1),
         [](ConfigImage& i) { i.header().setReserved(QByteArray("\x09", 1)); }},
    };
    for (const Case& c : cases) {
        ConfigImage bySetter;
        ConfigImage byTable;
        // Old bytes under the field, so that what a write leaves behind shows.
        for (ConfigImage* image : {&bySetter, &byTable})
            std::fill_n(image->data() + c.base + c.field.offset, c.field.size, quint8{0x7e});
        c.set(bySetter);
        WriteField(byTable.data() + c.base, c.field, c.value);
        // Whole images are compared, so a write outside the field by one of the two ways shows as
        // well.
        EXPECT_EQ(byTable.toByteArray(), bySetter.toByteArray()) << c.field.name;
        EXPECT_EQ(ReadField(byTable.data() + c.base, c.field),
                  ReadField(bySetter.data() + c.base, c.field))
            << c.field.name;
    }
    ConfigImage image;
    EXPECT_THROW(WriteField(image.data(), SnmpAgentFields::managers, 1), AssertionFailure);
}
