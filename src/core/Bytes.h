#pragma once

#include <QString>
#include <QtGlobal>
#include <cstring>

// Little-endian numbers and fixed-width Latin-1 text fields inside byte records. Every byte
// record of the program (images, store slots, requests, replies) is read and written through
// these helpers and nothing else.
namespace Bytes {

template <typename T>
T get(const quint8* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN && sizeof(T) > 1) {
        quint8 b[sizeof(T)];
        std::memcpy(b, &value, sizeof(T));
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(b[i], b[sizeof(T) - 1 - i]);
        std::memcpy(&value, b, sizeof(T));
    }
    return value;
}

template <typename T>
void put(quint8* p, T value) {
    std::memcpy(p, &value, sizeof(T));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN && sizeof(T) > 1) {
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(p[i], p[sizeof(T) - 1 - i]);
    }
}

// Reads a text field of `width` bytes: up to the first zero byte or the whole width.
QString readText(const quint8* field, int width);

// Writes at most width - 1 characters and one zero byte; the bytes behind the zero stay as they
// were. Characters outside Latin-1 are stored as '?'.
void writeText(quint8* field, int width, const QString& text);

// True for the C0 and C1 control characters and DEL: characters that would drive a terminal.
inline bool isControl(QChar c) {
    const ushort u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u < 0xa0);
}

// True when the character is a printable Latin-1 character, the only kind a text field stores.
inline bool isPrintableLatin1(QChar c) {
    return c.unicode() <= 0xff && !isControl(c);
}

// The text with control characters replaced by '?': names and texts from devices, files and
// users printed on a terminal cannot drive it.
QString printable(const QString& text);

// Latin-1 bytes of a text, cut to at most maxChars characters.
QByteArray latin1(const QString& text, int maxChars);

}  // namespace Bytes
