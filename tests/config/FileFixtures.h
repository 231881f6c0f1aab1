#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstring>

#include "crypto/BlockCipher.h"

// Configuration files as earlier releases and foreign programs left them, built byte by byte.
namespace FileFixtures {

inline const QString kKeyText = QStringLiteral("Fixture#Key1");

inline CipherKey Key() {
    return CipherKey::fromText(kKeyText);
}

// Plaintext of `length` zero bytes that starts with a version text.
inline QByteArray Plaintext(int length, const char* version) {
    QByteArray p(length, '\0');
    std::memcpy(p.data(), version, std::strlen(version));
    return p;
}

inline void PutText(QByteArray& p, int offset, const char* text) {
    std::memcpy(p.data() + offset, text, std::strlen(text) + 1);
}

inline void PutU16(QByteArray& p, int offset, quint16 v) {
    p[offset] = static_cast<char>(v & 0xFF);
    p[offset + 1] = static_cast<char>(v >> 8);
}

// 20.0f and 15.0f as the little-endian bytes a file holds.
inline void PutRating20(QByteArray& p, int offset) {
    const char bytes[] = {0x00, 0x00, static_cast<char>(0xA0), 0x41};
    std::memcpy(p.data() + offset, bytes, 4);
}

// What an earlier release wrote: the plaintext encrypted in whole blocks, the last one cut at
// the plaintext's length.
inline QByteArray CutFile(const QByteArray& plaintext, const CipherKey& key = Key()) {
    QByteArray buffer = plaintext;
    buffer.append(QByteArray(
        RoundedLength(static_cast<qint32>(plaintext.size())) - static_cast<int>(plaintext.size()),
        '\0'));
    EncryptBuffer(reinterpret_cast<quint8*>(buffer.data()), static_cast<qint32>(plaintext.size()),
                  key);
    return buffer.left(plaintext.size());
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A layout 1.30 plaintext (3839 bytes) with marks in the sections that move.
//   Email account "mail" at 2750, Email address "ops@x" at 2880 (its last byte, 2944, is 'Z');
//   Time server "10.1.1.1" at 2945, year 2009 at 2972; Syslog enabled at 2990;
//   Timed event 0 named "Nightly" at 2991; AutoPing 0 address "10.0.0.1" at 3487,
//   AutoPing 15 address "10.0.0.16" at 3817 with action 5 at 3833.
inline QByteArray Plaintext130() {
    QByteArray p = Plaintext(3839, "1.30");
    PutRating20(p, 11);
    p[17] = 2;                      // userCount
    PutText(p, 25, "Old Rack");     // device name
    PutText(p, 2750, "mail");       // Email account
    PutText(p, 2880, "ops@x");      // Email address
    p[2944] = 'Z';                  // last byte of the 211-byte Email section
    PutText(p, 2945, "10.1.1.1");   // Time server
    PutU16(p, 2972, 2009);          // Time year
    p[2990] = 1;                    // Syslog enabled
    PutText(p, 2991, "Nightly");    // Timed event 0 name
    PutText(p, 3487, "10.0.0.1");   // AutoPing 0 address
    PutText(p, 3817, "10.0.0.16");  // AutoPing 15 address
    p[3833] = 5;                    // AutoPing 15 action
    return p;
}

// An early-layout plaintext (3481 bytes).
//   Header: rating 20.0 at 11, inputCount 2 at 15, modemFitted 1 at 16, userCount 3 at 17,
//   groupCount 1 at 18. Device name "Early Bar" at 19, cycleTime 7 at 40.
//   Outlet record 0 (at 66): pingAddress "1.2.3.4", pingAction 0, pingFrequency 7, pingCount 8.
//   Outlet record 2 (at 148): pingAddress "10.0.0.9", pingAction 2, pingFrequency 5,
//   pingCount 4. Outlet record 7 (at 353): pingAction 6, pingFrequency 200.
//   User 0 name "boss" at 395; Email account "mail" at 2744; Time year 2008 at 2966;
//   Syslog enabled at 2984; Timed event 0 "Nightly" at 2985; Timed event 15 "Last" at 3450
//   with action 1 at 3479.
inline QByteArray PlaintextEarly(const char* version = "1.00") {
    QByteArray p = Plaintext(3481, version);
    PutRating20(p, 11);
    p[15] = 2;
    p[16] = 1;
    p[17] = 3;
    p[18] = 1;
    PutText(p, 19, "Early Bar");
    p[40] = 7;
    PutText(p, 66 + 22, "1.2.3.4");
    p[66 + 38] = 0;
    p[66 + 39] = 7;
    p[66 + 40] = 8;
    PutText(p, 148 + 22, "10.0.0.9");
    p[148 + 38] = 2;
    p[148 + 39] = 5;
    p[148 + 40] = 4;
    p[353 + 38] = 6;
    p[353 + 39] = static_cast<char>(200);
    PutText(p, 395, "boss");
    PutText(p, 2744, "mail");
    PutU16(p, 2966, 2008);
    p[2984] = 1;
    PutText(p, 2985, "Nightly");
    PutText(p, 3450, "Last");
    p[3479] = 1;
    return p;
}

}  // namespace FileFixtures
