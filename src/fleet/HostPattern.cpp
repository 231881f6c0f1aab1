/*
 * Turns one text that stands for several hosts into a list of texts, either from bracketed number
 * ranges or from an address block, and splits a port off a host. The expansions compare the number
 * of hosts with kMaxExpandedHosts before they build the entries, so a short text cannot demand a
 * huge list. They fill the caller's list only on success; malformed text gives false and a message
 * in *error.
 */
#include "fleet/HostPattern.h"

#include <QRegularExpression>

namespace HostPattern {

namespace {

// The numbers of one group's inside: "1-3,7" gives 1, 2, 3, 7.
bool GroupNumbers(const QString& inside, QStringList* numbers, QString* error) {
    // Empty parts are kept by split() and do not match the pattern, so "[]" and "[1,,3]" are
    // errors.
    for (const QString& part : inside.split(QLatin1Char(','))) {
        // Five digits at most keep toInt() and the size sum below far from overflowing.
        static const QRegularExpression item(
            QStringLiteral("^\\s*(\\d{1,5})\\s*(?:-\\s*(\\d{1,5})\\s*)?$"));
        const QRegularExpressionMatch m = item.match(part);
        if (!m.hasMatch()) {
            *error =
                QStringLiteral("\"[%1]\" is not a range such as [1-17] or [1-3,7]").arg(inside);
            return false;
        }
        // Numbers lose their leading zeros here: "[01-03]" gives 1, 2, 3.
        const int low = m.captured(1).toInt();
        const int high = m.captured(2).isEmpty() ? low : m.captured(2).toInt();
        if (high < low) {
            *error = QStringLiteral("the range %1-%2 runs backwards").arg(low).arg(high);
            return false;
        }
        // Counts what earlier parts of the same group have added, and comes before the loop so
        // that a range too wide is never built.
        if (numbers->size() + (high - low + 1) > kMaxExpandedHosts) {
            *error = QStringLiteral("more than %1 hosts in one range").arg(kMaxExpandedHosts);
            return false;
        }
        for (int n = low; n <= high; ++n)
            numbers->append(QString::number(n));
    }
    return true;
}

}  // namespace

// A lone bracket of either kind counts too, since Expand() has a message for it.
bool HasRange(const QString& text) {
    return text.contains(QLatin1Char('[')) || text.contains(QLatin1Char(']'));
}

// Works from left to right, multiplying the list by each group. "r[1-2]p[5,7]" goes from "r" to
// "r1", "r2", then to "r1p5", "r1p7", "r2p5", "r2p7", so the last group changes fastest.
bool Expand(const QString& text, QStringList* texts, QString* error) {
    // One empty text to begin with, because the first group multiplies the list and an empty list
    // would stay empty. Text without brackets comes back as a single entry.
    QStringList done{QString()};
    int at = 0;
    while (at < text.size()) {
        const int open = text.indexOf(QLatin1Char('['), at);
        const int stray = text.indexOf(QLatin1Char(']'), at);
        // A "]" ahead of the next "[" has no partner, because the search starts after the last
        // closed group.
        if (stray >= 0 && (open < 0 || stray < open)) {
            *error = QStringLiteral("\"%1\" has a \"]\" without its \"[\"").arg(text);
            return false;
        }
        const QString plain = text.mid(at, open < 0 ? -1 : open - at);
        for (QString& t : done)
            t += plain;
        if (open < 0)
            break;
        const int close = text.indexOf(QLatin1Char(']'), open);
        if (close < 0) {
            *error = QStringLiteral("\"%1\" has a \"[\" without its \"]\"").arg(text);
            return false;
        }
        QStringList numbers;
        if (!GroupNumbers(text.mid(open + 1, close - open - 1), &numbers, error))
            return false;
        // Each group is within the limit by itself, but their product need not be. It is taken in
        // 64 bits and checked before the combined list is built.
        if (static_cast<qint64>(done.size()) * numbers.size() > kMaxExpandedHosts) {
            *error = QStringLiteral("\"%1\" stands for more than %2 hosts")
                         .arg(text)
                         .arg(kMaxExpandedHosts);
            return false;
        }
        QStringList next;
        for (const QString& t : done) {
            for (const QString& n : numbers)
                next << t + n;
        }
        done = next;
        at = close + 1;
    }
    *texts = done;
    return true;
}

bool IsCidr(const QString& text) {
    static const QRegularExpression block(QStringLiteral("^\\s*[0-9.]+/[0-9]*\\s*$"));
    return block.match(text).hasMatch();
}

bool ExpandCidr(const QString& text, QStringList* texts, QString* error) {
    static const QRegularExpression block(
        QStringLiteral("^\\s*(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})/(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch m = block.match(text);
    quint32 address = 0;
    bool valid = m.hasMatch();
    // Shifts the four parts in from the left, so the first ends up in the top byte. The loop stops
    // at the first part above 255.
    for (int i = 1; valid && i <= 4; ++i) {
        const int part = m.captured(i).toInt();
        valid = part <= 255;
        address = (address << 8) | static_cast<quint32>(part);
    }
    const int prefix = valid ? m.captured(5).toInt() : -1;
    if (!valid || prefix > 32) {
        *error = QStringLiteral("\"%1\" is not an address block such as 10.0.7.0/28").arg(text);
        return false;
    }
    // Needs 64 bits, because a /0 block has 2^32 addresses. A /31 keeps both of its addresses and
    // a /32 its one.
    const quint64 size = quint64(1) << (32 - prefix);
    // Up to /30 the first address names the network and the last one is its broadcast.
    const quint64 hosts = prefix <= 30 ? size - 2 : size;
    if (hosts > static_cast<quint64>(kMaxExpandedHosts)) {
        *error = QStringLiteral("\"%1\" stands for %2 hosts; at most %3 are taken (/22)")
                     .arg(text.trimmed(), QString::number(hosts))
                     .arg(kMaxExpandedHosts);
        return false;
    }
    const quint32 network = prefix == 0 ? 0 : address & (~quint32(0) << (32 - prefix));
    const quint64 first = prefix <= 30 ? 1 : 0;
    QStringList list;
    for (quint64 i = first; i < first + hosts; ++i) {
        const quint32 a = network + static_cast<quint32>(i);
        list << QStringLiteral("%1.%2.%3.%4")
                    .arg(a >> 24)
                    .arg((a >> 16) & 0xff)
                    .arg((a >> 8) & 0xff)
                    .arg(a & 0xff);
    }
    *texts = list;
    return true;
}

// False has two meanings. With *error untouched the text has no port to split off; with *error set
// the port is malformed. A caller must clear *error beforehand to tell them apart. *host holds the
// whole text unless a valid port was split off.
bool SplitPort(const QString& text, QString* host, quint16* port, QString* error) {
    *host = text;
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    // A colon at the very start, or more than one as in an IPv6 address, does not count as a port
    // separator.
    if (colon <= 0 || text.indexOf(QLatin1Char(':')) != colon)
        return false;
    const QString digits = text.mid(colon + 1);
    bool ok = false;
    const uint value = digits.toUInt(&ok);
    // toUInt() accepts a leading "+", so that is ruled out separately. An empty port, as in
    // "bar:", fails the conversion.
    if (!ok || value == 0 || value > 65535 || digits.startsWith(QLatin1Char('+'))) {
        *error = QStringLiteral("\"%1\" is not a port number (1 to 65535)").arg(digits);
        return false;
    }
    *host = text.left(colon);
    *port = static_cast<quint16>(value);
    return true;
}

}  // namespace HostPattern
