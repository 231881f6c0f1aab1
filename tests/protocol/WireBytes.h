#pragma once

#include <QByteArray>
#include <initializer_list>
#include <utility>

#include "crypto/BlockCipher.h"

// Expected wire records written out by hand: a zero buffer of `size` bytes with the given byte
// strings placed at their offsets.
inline QByteArray HandBytes(int size, std::initializer_list<std::pair<int, QByteArray>> parts) {
    QByteArray out(size, '\0');
    for (const auto& [offset, bytes] : parts)
        out.replace(offset, bytes.size(), bytes);
    return out;
}

inline QByteArray Byte(int value) {
    return QByteArray(1, static_cast<char>(value));
}

// Decrypts captured wire bytes under the installation's key, as a device would.
inline QByteArray DecryptWire(const QByteArray& wire) {
    QByteArray plain = wire;
    DecryptBuffer(reinterpret_cast<quint8*>(plain.data()), static_cast<qint32>(plain.size()));
    return plain;
}

// The 45-byte header of a test request by user "admin" with password "secret".
inline QByteArray AdminHeader(char command, int actionOrSection, int maskOrIndex) {
    return HandBytes(45, {{0, QByteArray(1, command)},
                          {1, QByteArray("admin")},
                          {22, QByteArray("secret")},
                          {43, Byte(actionOrSection)},
                          {44, Byte(maskOrIndex)}});
}
