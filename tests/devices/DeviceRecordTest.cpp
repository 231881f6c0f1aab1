/*
 * Fixes the 91-byte layout of a device record by comparing DeviceRecord with bytes laid out by
 * hand. The index is at 0, the identity at 4, name at 10, ipText at 31, userName at 47, password
 * at 68 and the two marks at 89 and 90. Going from fields to bytes and from bytes to fields is
 * tested separately. Texts are cut when they are set and bounded by the field width when they are
 * read.
 */
#include "devices/DeviceRecord.h"

#include <gtest/gtest.h>

namespace {

// Writes no final zero; the zero-filled array supplies it. The text must end within the array, as
// no bound is checked here.
void put(QByteArray& bytes, int offset, const char* text) {
    for (int i = 0; text[i]; ++i)
        bytes[offset + i] = text[i];
}

// A record written out by hand from the field table: index 7, identity 00 12 ab 34 cd 56,
// "Rack A", "192.168.1.20", "admin", "s3cret", new, no reboot pending.
QByteArray handRecord() {
    QByteArray b(91, '\0');
    b[0] = 0x07;
    // The casts are needed where char is signed: 0xab does not fit there and would be a narrowing
    // error inside the braces.
    const char identity[] = {0x00, 0x12, char(0xab), 0x34, char(0xcd), 0x56};
    for (int i = 0; i < 6; ++i)
        b[4 + i] = identity[i];
    put(b, 10, "Rack A");
    put(b, 31, "192.168.1.20");
    put(b, 47, "admin");
    put(b, 68, "s3cret");
    b[89] = 1;
    return b;
}

}  // namespace

TEST(DeviceRecord, FieldsLieAtTheirOffsets) {
    DeviceRecord r;
    r.setIndex(7);
    r.setIdentity(DeviceIdentity::fromByteArray(QByteArray::fromHex("0012ab34cd56")));
    r.setName(QStringLiteral("Rack A"));
    r.setIpText(QStringLiteral("192.168.1.20"));
    r.setUserName(QStringLiteral("admin"));
    r.setPassword(QStringLiteral("s3cret"));
    r.setIsNew(true);
    EXPECT_EQ(r.toBytes().toHex(), handRecord().toHex());

    // Reads the bytes made by hand, not r.toBytes(), so that the same mistake in writing and
    // reading cannot cancel out.
    const DeviceRecord read = DeviceRecord::fromBytes(handRecord());
    EXPECT_EQ(read, r);
    EXPECT_EQ(read.index(), 7);
    EXPECT_EQ(read.identity().toHex(), QStringLiteral("0012ab34cd56"));
    EXPECT_EQ(read.name(), QStringLiteral("Rack A"));
    EXPECT_EQ(read.ipText(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(read.userName(), QStringLiteral("admin"));
    EXPECT_EQ(read.password(), QStringLiteral("s3cret"));
    EXPECT_TRUE(read.isNew());
    EXPECT_FALSE(read.rebootPending());
}

TEST(DeviceRecord, IndexIsSignedLittleEndian) {
    QByteArray b(91, '\0');
    // The bytes fe ff ff ff, lowest first, make 0xfffffffe, which is -2 as a signed 32-bit number.
    b[0] = char(0xfe);
    b[1] = char(0xff);
    b[2] = char(0xff);
    b[3] = char(0xff);
    EXPECT_EQ(DeviceRecord::fromBytes(b).index(), -2);

    DeviceRecord r;
    r.setIndex(0x01020304);
    EXPECT_EQ(r.toBytes().left(4).toHex(), QByteArray("04030201"));
}

TEST(DeviceRecord, LongTextsAreCutAndNeverReachTheNextField) {
    struct Case {
        const char* field;
        int offset;
        // Includes the place of the final zero: a width of 21 keeps 20 characters.
        int width;
        void (DeviceRecord::*set)(const QString&);
        QString (DeviceRecord::*get)() const;
    };
    const Case cases[] = {
        {"name", 10, 21, &DeviceRecord::setName, &DeviceRecord::name},
        {"ipText", 31, 16, &DeviceRecord::setIpText, &DeviceRecord::ipText},
        {"userName", 47, 21, &DeviceRecord::setUserName, &DeviceRecord::userName},
        {"password", 68, 21, &DeviceRecord::setPassword, &DeviceRecord::password},
    };
    // 36 characters, more than the widest field holds.
    const QString longText = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Every byte 0xAA, so a byte written past the field shows.
        DeviceRecord r = DeviceRecord::fromBytes(QByteArray(91, char(0xaa)));
        (r.*c.set)(longText);
        const QByteArray bytes = r.toBytes();
        EXPECT_EQ(bytes.mid(c.offset, c.width - 1), longText.left(c.width - 1).toLatin1());
        EXPECT_EQ(bytes[c.offset + c.width - 1], '\0');
        // The bytes on both sides must still be 0xAA. Behind the password, 91 - 68 - 21 leaves the
        // two mark bytes to compare.
        EXPECT_EQ(bytes.left(c.offset), QByteArray(c.offset, char(0xaa)));
        EXPECT_EQ(bytes.mid(c.offset + c.width), QByteArray(91 - c.offset - c.width, char(0xaa)));
        EXPECT_EQ((r.*c.get)(), longText.left(c.width - 1));
    }
}

TEST(DeviceRecord, NameMayFillAllTwentyOneBytes) {
    QByteArray b(91, '\0');
    // With no zero between the two texts, name() has to stop at its width or it would run on into
    // the address. The setter does not make such a record, as it keeps 20 characters at most.
    put(b, 10, "ABCDEFGHIJKLMNOPQRSTU");  // 21 characters, then the ipText field
    put(b, 31, "10.0.0.1");
    const DeviceRecord r = DeviceRecord::fromBytes(b);
    EXPECT_EQ(r.name(), QStringLiteral("ABCDEFGHIJKLMNOPQRSTU"));
    EXPECT_EQ(r.ipText(), QStringLiteral("10.0.0.1"));
}

TEST(DeviceRecord, RewritingATextKeepsTheBytesBehindItsZero) {
    DeviceRecord r;
    r.setUserName(QStringLiteral("administrator"));
    r.setUserName(QStringLiteral("bob"));
    // The second text overwrites four bytes, "bob" and its zero, and "nistrator" remains of the
    // first. Records with equal texts can therefore differ in their bytes. The length 14 is passed
    // because the literal has a zero inside.
    EXPECT_EQ(r.toBytes().mid(47, 14), QByteArray("bob\0nistrator\0", 14));
    EXPECT_EQ(r.userName(), QStringLiteral("bob"));
}

TEST(DeviceRecord, MarksAreExactlyOne) {
    QByteArray b(91, '\0');
    // Any value but 1 must read as not set, so a nonzero test in the getter would be wrong.
    b[89] = 2;
    b[90] = 1;
    DeviceRecord r = DeviceRecord::fromBytes(b);
    EXPECT_FALSE(r.isNew());
    EXPECT_TRUE(r.rebootPending());
    r.setIsNew(true);
    r.setRebootPending(false);
    EXPECT_EQ(r.toBytes().mid(89).toHex(), QByteArray("0100"));
}

TEST(DeviceRecord, SavedCredentialsNeedBothUserNameAndPassword) {
    struct Case {
        const char* user;
        const char* password;
        bool saved;
    };
    for (const Case& c : {Case{"", "", false}, Case{"admin", "", false}, Case{"", "pw", false},
                          Case{"admin", "pw", true}}) {
        DeviceRecord r;
        r.setUserName(QString::fromLatin1(c.user));
        r.setPassword(QString::fromLatin1(c.password));
        EXPECT_EQ(r.hasSavedCredentials(), c.saved) << c.user << "/" << c.password;
    }
}

TEST(DeviceIdentity, HexZeroAndShortInput) {
    // Two bytes are given; the other four are filled with zeros on the right.
    const DeviceIdentity id = DeviceIdentity::fromByteArray(QByteArray::fromHex("a1b2"));
    EXPECT_EQ(id.toHex(), QStringLiteral("a1b200000000"));
    EXPECT_FALSE(id.isZero());
    EXPECT_TRUE(DeviceIdentity{}.isZero());
    EXPECT_EQ(DeviceIdentity{}.toByteArray(), QByteArray(6, '\0'));
    EXPECT_NE(id, DeviceIdentity{});
}
