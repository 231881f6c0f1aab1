/*
 * Encrypts and decrypts buffers through OpenSSL's EVP interface, with a key from the caller or one
 * built from the installed settings. Both directions round the length up to whole blocks and meet
 * in RunAes, which throws when the library fails. The forms without a key ask activeKey, which
 * keeps the last key and its text in statics shared by the whole process. The self-test takes the
 * same path with its own key, so it needs no settings.
 */
#include "crypto/BlockCipher.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "core/Settings.h"
#include "core/VtrError.h"

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs AES-128-ECB without padding over `length` bytes (a multiple of 16) from `in` to `out`.
void RunAes(bool encrypt, const CipherKey& key, const quint8* in, quint8* out, int length) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int written = 0;
    // With padding on, decryption would hold back the last block and `written` would fall short.
    // With it off, one update delivers every block and no final call is needed.
    const bool ok = ctx &&
                    EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.bytes().data(),
                                      nullptr, encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                    EVP_CipherUpdate(ctx.get(), out, &written, in, length) == 1 &&
                    written == length;
    if (!ok)
        throw VtrError(QStringLiteral("The AES cipher of the system library failed."));
}

// The key of the installed settings, made again only when their key text changes.
const CipherKey& activeKey() {
    static QString keyText;
    static CipherKey key;
    const QString& current = InstallationSettings::current().cipherKeyText;
    if (keyText.isEmpty() || current != keyText) {
        // Built before keyText is updated: if fromText throws, the old text stays and the next
        // call tries again.
        key = CipherKey::fromText(current);
        keyText = current;
    }
    return key;
}

}  // namespace

bool CipherKey::isValidText(const QString& text) {
    return IsCipherKeyText(text);
}

CipherKey CipherKey::fromText(const QString& text) {
    if (!isValidText(text))
        throw SettingsError(
            QStringLiteral("The cipher key text must be exactly 12 printable ASCII characters."));
    CipherKey key;
    const QByteArray ascii = text.toLatin1();
    // Fills bytes 0 to 11; bytes 12 to 15 keep the zeros of the member's initialiser.
    for (int i = 0; i < kTextLength; ++i)
        key.bytes_[i] = static_cast<quint8>(ascii[i]);
    return key;
}

CipherKey CipherKey::fromBytes(const std::array<quint8, 16>& bytes) {
    CipherKey key;
    key.bytes_ = bytes;
    return key;
}

qint32 RoundedLength(qint32 n) {
    if (n <= 0)
        return 0;
    // Summed in 64 bits because adding 15 to a large n would overflow 32. For n = 91: 106 / 16 = 6
    // blocks, so 96.
    return static_cast<qint32>((static_cast<qint64>(n) + kCipherBlockSize - 1) / kCipherBlockSize *
                               kCipherBlockSize);
}

void EncryptBuffer(quint8* buffer, qint32 n, const CipherKey& key) {
    const qint32 r = RoundedLength(n);
    if (r == 0)
        return;
    RunAes(true, key, buffer, buffer, r);
}

void DecryptBuffer(quint8* buffer, qint32 n, const CipherKey& key) {
    const qint32 r = RoundedLength(n);
    if (r == 0)
        return;
    // Whole blocks must be decrypted, but the caller's bytes past n must stay: for n = 91, 96
    // bytes are decrypted here and 91 copied back.
    std::vector<quint8> scratch(static_cast<size_t>(r));
    RunAes(false, key, buffer, scratch.data(), r);
    std::copy(scratch.begin(), scratch.begin() + n, buffer);
}

void EncryptBuffer(quint8* buffer, qint32 n) {
    EncryptBuffer(buffer, n, activeKey());
}

void DecryptBuffer(quint8* buffer, qint32 n) {
    DecryptBuffer(buffer, n, activeKey());
}

const CipherKey& ActiveCipherKey() {
    return activeKey();
}

void RunCipherSelfTest() {
    // FIPS-197, appendix C.1 (AES-128).
    std::array<quint8, 16> keyBytes{};
    for (int i = 0; i < 16; ++i)
        keyBytes[i] = static_cast<quint8>(i);
    const quint8 expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    quint8 block[16];
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<quint8>(i * 0x11);
    const CipherKey key = CipherKey::fromBytes(keyBytes);
    EncryptBuffer(block, 16, key);
    // Compared now, because the decryption below overwrites the same block.
    const bool encrypted = std::equal(block, block + 16, expected);
    DecryptBuffer(block, 16, key);
    bool decrypted = true;
    for (int i = 0; i < 16; ++i)
        decrypted = decrypted && block[i] == i * 0x11;
    if (!encrypted || !decrypted)
        throw VtrError(QStringLiteral("The AES self-test failed: this build cannot be used."));
}
