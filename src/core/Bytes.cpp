/*
 * Converts between QString and fixed-width Latin-1 fields; reading accepts a field without a
 * terminator, writing always leaves room for one.
 */
#include "core/Bytes.h"

namespace Bytes {

QString readText(const quint8* field, int width) {
    const void* zero = std::memchr(field, 0, static_cast<size_t>(width));
    const int length = zero ? static_cast<int>(static_cast<const quint8*>(zero) - field) : width;
    return QString::fromLatin1(reinterpret_cast<const char*>(field), length);
}

QByteArray latin1(const QString& text, int maxChars) {
    // left() returns the whole text for a negative count, hence the lower bound of 0.
    return text.left(qMax(0, maxChars)).toLatin1();
}

void writeText(quint8* field, int width, const QString& text) {
    if (width <= 0)
        return;
    // One byte is kept for the zero: width 8 stores at most 7 characters.
    const QByteArray bytes = latin1(text, width - 1);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(bytes.size()));
    field[bytes.size()] = 0;
}

QString printable(const QString& text) {
    QString shown = text;
    for (QChar& c : shown) {
        if (isControl(c))
            c = QLatin1Char('?');
    }
    return shown;
}

}  // namespace Bytes
