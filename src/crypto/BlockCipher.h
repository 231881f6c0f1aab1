#pragma once

#include <QString>
#include <QtGlobal>
#include <array>

#include "core/Settings.h"

// AES-128 in ECB mode applied in place to whole 16-byte blocks: the one cipher of the device
// protocol, the device list store and the configuration files.

constexpr int kCipherBlockSize = 16;

// The 16-byte key: the 12 characters of the key text followed by four zero bytes.
class CipherKey {
  public:
    static constexpr int kTextLength = kCipherKeyTextLength;

    // Throws SettingsError unless the text is exactly 12 printable ASCII characters.
    static CipherKey fromText(const QString& text);
    static CipherKey fromBytes(const std::array<quint8, 16>& bytes);
    // True when the text can be a key text (used by the settings check).
    static bool isValidText(const QString& text);

    const std::array<quint8, 16>& bytes() const { return bytes_; }

  private:
    std::array<quint8, 16> bytes_{};
};

// The smallest multiple of 16 that is not less than n (0 for n <= 0).
qint32 RoundedLength(qint32 n);

// Encrypts the first RoundedLength(n) bytes of buffer in place. The caller fills the bytes between
// n and the rounded length (zero everywhere in this program). n <= 0 leaves the buffer alone.
void EncryptBuffer(quint8* buffer, qint32 n, const CipherKey& key);
// Decrypts RoundedLength(n) bytes and copies back only the first n; the bytes from n up to the
// rounded length keep their ciphertext.
void DecryptBuffer(quint8* buffer, qint32 n, const CipherKey& key);

// The same under the installation's key (see ActiveCipherKey).
void EncryptBuffer(quint8* buffer, qint32 n);
void DecryptBuffer(quint8* buffer, qint32 n);

// The key of this installation: the one made from the installed settings' key text.
const CipherKey& ActiveCipherKey();

// Checks the AES implementation against the FIPS-197 example vector; throws VtrError on a
// mismatch. Every executable runs it before it touches a device or a file.
void RunCipherSelfTest();
