/*
 * Tests the in-place 16-byte block cipher against known answers and fixes how it treats lengths
 * that are not whole blocks. EncryptBuffer and DecryptBuffer take a length in bytes and a
 * CipherKey, which is built from raw bytes or from a twelve-character text; without a key
 * argument, EncryptBuffer uses the key text of the installed settings. Encryption rounds the
 * length up to whole blocks, so the buffer must have room for the rounded length.
 */
#include "crypto/BlockCipher.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/Settings.h"
#include "core/VtrError.h"

namespace {

// Reads two hex digits per byte, so "69c4" gives 0x69 and 0xc4. An odd last digit is dropped,
// because the loop needs two characters to go on.
std::vector<quint8> hexBytes(const char* hex) {
    std::vector<quint8> out;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        out.push_back(static_cast<quint8>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

CipherKey fipsKey() {
    std::array<quint8, 16> k{};
    for (int i = 0; i < 16; ++i)
        k[i] = static_cast<quint8>(i);
    return CipherKey::fromBytes(k);
}

const char* const kFipsPlain = "00112233445566778899aabbccddeeff";
const char* const kFipsCipher = "69c4e0d86a7b0430d8cdb78070b4c55a";

}  // namespace

TEST(BlockCipher, Fips197AppendixC1) {
    auto block = hexBytes(kFipsPlain);
    EncryptBuffer(block.data(), 16, fipsKey());
    EXPECT_EQ(block, hexBytes(kFipsCipher));
    // Works on the ciphertext that the encryption above left in the same buffer.
    DecryptBuffer(block.data(), 16, fipsKey());
    EXPECT_EQ(block, hexBytes(kFipsPlain));
    EXPECT_NO_THROW(RunCipherSelfTest());
}

TEST(BlockCipher, KeyIsTheTwelveCharactersThenFourZeroBytes) {
    // Reference ciphertext made with the openssl command line and key
    // 567472234c696e6b254b303700000000.
    auto block = hexBytes(kFipsPlain);
    EncryptBuffer(block.data(), 16, CipherKey::fromText(QStringLiteral("Vtr#Link%K07")));
    EXPECT_EQ(block, hexBytes("4371c03de04aa7edbe3d2ac2b08ce16b"));

    const CipherKey key = CipherKey::fromText(QStringLiteral("ABCDEFGHIJKL"));
    const auto& bytes = key.bytes();
    EXPECT_EQ(bytes[0], 'A');
    EXPECT_EQ(bytes[11], 'L');
    // The OR is zero only if all four bytes are zero.
    EXPECT_EQ(bytes[12] | bytes[13] | bytes[14] | bytes[15], 0);
}

TEST(BlockCipher, KeyTextMustBeTwelvePrintableAsciiCharacters) {
    // The first three have the wrong length: 0, 11 and 13. The last two are twelve characters long
    // and fail for a single character, a tab that is not printable and an accented letter that is
    // not ASCII.
    for (const QString& bad :
         {QStringLiteral(""), QStringLiteral("ABCDEFGHIJK"), QStringLiteral("ABCDEFGHIJKLM"),
          QStringLiteral("ABCDEFGHIJK\t"), QStringLiteral("ABCDEFGHIJK\u00e9")}) {
        EXPECT_FALSE(CipherKey::isValidText(bad)) << bad.toStdString();
        EXPECT_THROW(CipherKey::fromText(bad), SettingsError);
    }
    // Twelve characters, among them the space and the tilde, the two ends of the printable ASCII
    // range.
    EXPECT_TRUE(CipherKey::isValidText(QStringLiteral("a b~!\"#$%&'(")));
}

TEST(BlockCipher, RoundedLength) {
    // Lengths go up to the next multiple of 16: 3842 is 240 * 16 + 2 and gives 241 * 16 = 3856. A
    // negative length gives 0.
    const std::pair<qint32, qint32> cases[] = {{0, 0},       {1, 16},  {16, 16},
                                               {45, 48},     {48, 48}, {91, 96},
                                               {3842, 3856}, {-5, 0},  {65520, 65520}};
    for (auto [n, r] : cases)
        EXPECT_EQ(RoundedLength(n), r) << n;
}

TEST(BlockCipher, LengthRulesOfEncryption) {
    const CipherKey key = fipsKey();
    // 45 bytes: three whole blocks, the zero bytes 45..47 included; byte 48 on is not touched.
    std::vector<quint8> buffer(64, 0xAA);
    for (int i = 0; i < 45; ++i)
        buffer[i] = static_cast<quint8>(i);
    buffer[45] = buffer[46] = buffer[47] = 0;
    std::vector<quint8> expected = buffer;
    // Encrypting the three blocks one at a time must give the same bytes as one call over 45, as
    // no block depends on the one before it.
    for (int b = 0; b < 3; ++b)
        EncryptBuffer(expected.data() + 16 * b, 16, key);
    EncryptBuffer(buffer.data(), 45, key);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(buffer[48], 0xAA);
    EXPECT_EQ(buffer[63], 0xAA);

    // 48 bytes: exactly three blocks.
    std::vector<quint8> exact(49, 0x11);
    EncryptBuffer(exact.data(), 48, key);
    EXPECT_EQ(exact[48], 0x11);
    // Key and input are fixed, so a chance match of plain and cipher byte cannot make this fail
    // now and then.
    EXPECT_NE(exact[47], 0x11);

    // 0 bytes: nothing at all.
    std::vector<quint8> none(16, 0x22);
    EncryptBuffer(none.data(), 0, key);
    DecryptBuffer(none.data(), 0, key);
    EXPECT_EQ(none, std::vector<quint8>(16, 0x22));
}

TEST(BlockCipher, DecryptingOddLengthKeepsTheTailAsCiphertext) {
    const CipherKey key = fipsKey();
    std::vector<quint8> plain(96, 0);
    for (int i = 0; i < 91; ++i)
        plain[i] = static_cast<quint8>(3 * i + 1);
    std::vector<quint8> buffer = plain;
    EncryptBuffer(buffer.data(), 91, key);
    const std::vector<quint8> cipher = buffer;
    // The last block is decrypted, but its bytes 91..95 stay as they were. A caller that wants
    // them in plain must pass 96.
    DecryptBuffer(buffer.data(), 91, key);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 91, plain.begin()));
    EXPECT_TRUE(std::equal(buffer.begin() + 91, buffer.end(), cipher.begin() + 91));
}

TEST(BlockCipher, EqualBlocksGiveEqualCiphertext) {
    std::vector<quint8> buffer(48, 0);
    // Blocks 0 and 2 are the same and block 1 stays zero. Equal ciphertext for 0 and 2 shows that
    // neither the block in between nor the position has any influence.
    for (int i = 0; i < 16; ++i)
        buffer[i] = buffer[32 + i] = static_cast<quint8>(0x40 + i);
    EncryptBuffer(buffer.data(), 48, fipsKey());
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 16, buffer.begin() + 32));
    EXPECT_FALSE(std::equal(buffer.begin(), buffer.begin() + 16, buffer.begin() + 16));
}

TEST(BlockCipher, ActiveKeyFollowsTheInstalledSettings) {
    InstallationSettings s = InstallationSettings::defaults();
    s.cipherKeyText = QStringLiteral("ABCDEFGHIJKL");
    InstallationSettings::install(s);
    auto a = hexBytes(kFipsPlain);
    auto b = a;
    EncryptBuffer(a.data(), 16);
    EncryptBuffer(b.data(), 16, CipherKey::fromText(s.cipherKeyText));
    EXPECT_EQ(a, b);
    // The installed settings outlive this test, so the defaults are put back for the next ones. A
    // failed EXPECT above does not skip this line.
    InstallationSettings::install(InstallationSettings::defaults());
}
