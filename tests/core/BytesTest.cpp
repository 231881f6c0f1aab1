/*
 * Checks the raw byte helpers: numbers are stored with the low byte first, and text goes into
 * fixed-width fields that end at a zero byte.
 */
#include "core/Bytes.h"

#include <gtest/gtest.h>

#include <array>

TEST(Bytes, LittleEndianNumbers) {
    std::array<quint8, 8> b{};
    // 115200 is 0x0001C200, so the bytes in memory are 00 C2 01 00.
    Bytes::put<quint32>(b.data(), 115200);
    EXPECT_EQ((std::array<quint8, 4>{b[0], b[1], b[2], b[3]}),
              (std::array<quint8, 4>{0x00, 0xC2, 0x01, 0x00}));
    Bytes::put<qint16>(b.data(), -1);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_EQ(Bytes::get<qint16>(b.data()), -1);
    Bytes::put<float>(b.data(), 20.0f);  // 0x41A00000
    EXPECT_EQ((std::array<quint8, 4>{b[0], b[1], b[2], b[3]}),
              (std::array<quint8, 4>{0x00, 0x00, 0xA0, 0x41}));
    EXPECT_EQ(Bytes::get<float>(b.data()), 20.0f);
}

TEST(Bytes, TextFieldsStopAtZeroOrWidthAndKeepTheBytesBehind) {
    std::array<quint8, 21> field;
    field.fill(0xEE);
    Bytes::writeText(field.data(), 21, QStringLiteral("ABCDEFGHIJKLMNOPQRST"));  // 20 characters
    EXPECT_EQ(field[19], 'T');
    EXPECT_EQ(field[20], 0);
    // Width 21 leaves room for 20 characters and the zero, so U, V and W are dropped.
    Bytes::writeText(field.data(), 21, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVW"));  // cut to 20
    EXPECT_EQ(Bytes::readText(field.data(), 21), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));

    Bytes::writeText(field.data(), 21, QStringLiteral("Seventh"));
    Bytes::writeText(field.data(), 21, QStringLiteral("abc"));
    EXPECT_EQ(field[3], 0);
    // "abc" and its zero cover bytes 0 to 3. Bytes 4 to 6 still hold the end of "Seventh", because
    // the rest of the field is not cleared.
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(field.data()) + 4, 3), QByteArray("nth"));
    EXPECT_EQ(Bytes::readText(field.data(), 21), QStringLiteral("abc"));

    // A field without a zero byte reads its whole width.
    std::array<quint8, 4> full{'a', 'b', 'c', 'd'};
    EXPECT_EQ(Bytes::readText(full.data(), 4), QStringLiteral("abcd"));
    // Latin-1 both ways; characters outside it become '?'.
    Bytes::writeText(field.data(), 21, QStringLiteral("Caf\u00e9 \u20ac"));
    // Byte 3 is the single Latin-1 byte of the accented letter, not a UTF-8 pair.
    EXPECT_EQ(field[3], 0xE9);
    EXPECT_EQ(Bytes::readText(field.data(), 21), QStringLiteral("Caf\u00e9 ?"));
}
