/*
 * Builds a tree of JSON values and writes it as text into a single string. An object is two
 * parallel vectors, keys_ and items_; insert() keeps them equally long and sorted by key, and
 * write() pairs them by index. toJson() starts the output, and write() calls itself for nested
 * values and leaves numbers and strings to the append functions. Keys are kept as pointers and
 * written unescaped, so they must outlive the value and need no escaping.
 */
#include "fleet/JsonOut.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscape(std::string& out, char16_t unit) {
    const char escape[] = {'\\',
                           'u',
                           kHex[(unit >> 12) & 0xf],
                           kHex[(unit >> 8) & 0xf],
                           kHex[(unit >> 4) & 0xf],
                           kHex[unit & 0xf]};
    out.append(escape, sizeof escape);
}

// A string as Qt's JSON writer has it: quotes, backslashes and control characters escaped, the
// rest in UTF-8, a surrogate without its partner as \uXXXX.
void appendString(std::string& out, const QString& text) {
    out += '"';
    const char16_t* at = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = at + text.size();
    while (at != end) {
        const char16_t unit = *at++;
        if (unit < 0x80) {
            switch (unit) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (unit < 0x20)
                        appendEscape(out, unit);
                    else
                        out += static_cast<char>(unit);
            }
        } else if (unit < 0x800) {
            // Two bytes: U+00E9 becomes C3 A9.
            out += static_cast<char>(0xc0 | (unit >> 6));
            out += static_cast<char>(0x80 | (unit & 0x3f));
        } else if (unit < 0xd800 || unit > 0xdfff) {
            // Three bytes, surrogates excluded: U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xe0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (unit & 0x3f));
        } else if (unit < 0xdc00 && at != end && *at >= 0xdc00 && *at <= 0xdfff) {
            // Joins the two halves and steps past the second: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = U+1F600, written as F0 9F 98 80.
            const char32_t code = 0x10000 + ((static_cast<char32_t>(unit) - 0xd800) << 10) +
                                  (static_cast<char32_t>(*at++) - 0xdc00);
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            // Only the lone surrogate has been consumed; the unit after it is handled on its own
            // in the next round.
            appendEscape(out, unit);
        }
    }
    out += '"';
}

void appendInteger(std::string& out, qint64 value) {
    // Filled from the back, as the lowest digit comes first. The longest value,
    // -9223372036854775808, takes 20 characters.
    char text[24];
    char* end = text + sizeof text;
    char* at = end;
    // Negated as unsigned, because the smallest qint64 has no positive counterpart and negating it
    // signed would overflow.
    quint64 magnitude = value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    // Runs at least once, so that 0 gives "0".
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--at = '-';
    out.append(at, static_cast<size_t>(end - at));
}

void appendDouble(std::string& out, double value) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // A whole number a double holds exactly is written as one, as Qt does.
    constexpr double kExactWhole = 9007199254740992.0;  // 2^53
    // 3.0 is written as 3 and -0.0 as 0. Fractions and larger values take the fewest digits that
    // read back as the same double, so 0.1 stays 0.1.
    if (std::fabs(value) <= kExactWhole && std::trunc(value) == value) {
        appendInteger(out, static_cast<qint64>(value));
        return;
    }
    out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest).toStdString();
}

void appendIndent(std::string& out, int indent) {
    out.append(static_cast<size_t>(4 * indent), ' ');
}

}  // namespace

JsonOut JsonOut::Object(std::initializer_list<Member> members) {
    JsonOut object;
    object.type_ = Type::Object;
    // Leaves room for two later insert() calls without reallocation. The members go through
    // insert() too, so they may come in any order, and the last of equal keys wins.
    object.keys_.reserve(members.size() + 2);
    object.items_.reserve(members.size() + 2);
    for (const Member& member : members)
        object.insert(member.key, member.value);
    return object;
}

JsonOut JsonOut::Array(std::vector<JsonOut> items) {
    JsonOut array;
    array.type_ = Type::Array;
    array.items_ = std::move(items);
    return array;
}

// Does not change type_, so it is meant for a value made by Object(); on a null value the member
// would be stored but never written.
JsonOut& JsonOut::insert(const char* key, JsonOut value) {
    // Kept in the order of the keys, as QJsonObject keeps them; an object has a few members.
    size_t at = 0;
    // Compares the characters, not the pointers. With keys "a" and "c", inserting "b" stops at 1,
    // and both vectors shift from there.
    while (at < keys_.size() && std::strcmp(keys_[at], key) < 0)
        ++at;
    if (at < keys_.size() && std::strcmp(keys_[at], key) == 0) {
        items_[at] = std::move(value);
        return *this;
    }
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), key);
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(value));
    return *this;
}

void JsonOut::append(JsonOut value) {
    items_.push_back(std::move(value));
}

QByteArray JsonOut::toJson(bool compact) const {
    std::string out;
    out.reserve(2048);
    write(out, 0, compact);
    // Only an indented object or array ends in a newline; a bare scalar does not.
    if (!compact && (type_ == Type::Object || type_ == Type::Array))
        out += '\n';
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

// `indent` is the depth of the line the value starts on. The caller has already written that
// line's spaces, so the opening bracket gets none.
void JsonOut::write(std::string& out, int indent, bool compact) const {
    switch (type_) {
        case Type::Null:
            out += "null";
            return;
        case Type::Bool:
            // A bool is kept in integer_ as 0 or 1.
            out += integer_ ? "true" : "false";
            return;
        case Type::Integer:
            appendInteger(out, integer_);
            return;
        case Type::Double:
            appendDouble(out, double_);
            return;
        case Type::String:
            appendString(out, text_);
            return;
        case Type::Array:
        case Type::Object:
            break;
    }
    const bool object = type_ == Type::Object;
    out += object ? '{' : '[';
    if (!compact)
        out += '\n';
    // An empty container skips the loop: "{}" when compact, the brackets on two lines when
    // indented.
    for (size_t n = 0; n < items_.size(); ++n) {
        if (!compact)
            appendIndent(out, indent + 1);
        if (object) {
            out += '"';
            out += keys_[n];
            out += compact ? "\":" : "\": ";
        }
        items_[n].write(out, indent + 1, compact);
        if (n + 1 < items_.size())
            out += ',';
        if (!compact)
            out += '\n';
    }
    // The closing bracket lines up with the line that opened the container, one level above its
    // items.
    if (!compact)
        appendIndent(out, indent);
    out += object ? '}' : ']';
}
