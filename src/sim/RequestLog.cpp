/*
 * Turns log entries into one-line texts and counts them. The text of the whole log is built from
 * the entries' own lines, so a change to the entry format shows in both.
 */
#include "sim/RequestLog.h"

#include <QStringList>

namespace {

// A user name comes from the network: control characters are shown as \xNN so that one
// request always stays one line.
QString escaped(const QString& text) {
    // Quotes and backslashes are replaced too, so a name cannot end its quoted field early or
    // imitate an escape: a"b becomes a\x22b.
    QString out;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\') ||
            c == QLatin1Char('"'))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

}  // namespace

QString OutcomeText(RequestLogEntry::Outcome outcome) {
    switch (outcome) {
        case RequestLogEntry::Outcome::Answered:
            return QStringLiteral("ok");
        case RequestLogEntry::Outcome::BadCredentials:
            return QStringLiteral("refused: user name or password");
        case RequestLogEntry::Outcome::NoRights:
            return QStringLiteral("refused: no rights");
        case RequestLogEntry::Outcome::TypeMismatch:
            return QStringLiteral("refused: type mismatch");
        case RequestLogEntry::Outcome::BadRequest:
            return QStringLiteral("bad request");
        case RequestLogEntry::Outcome::Ignored:
            return QStringLiteral("ignored");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

QString RequestLogEntry::toText() const {
    // A space counts as unprintable here, since it would be lost between the fields; it is shown
    // as 0x20. The cast to quint8 below keeps a negative char to two hex digits.
    const bool printable = command >= 0x21 && command <= 0x7e;
    QString text = QStringLiteral("%1 %2").arg(
        device, printable ? QString(QLatin1Char(command))
                          : QStringLiteral("0x%1").arg(static_cast<quint8>(command), 2, 16,
                                                       QLatin1Char('0')));
    // A hello line leaves out the section, index and user fields.
    if (command != 'H')
        text += QStringLiteral(" %1/%2 user=\"%3\"")
                    .arg(QString::number(actionOrSection), QString::number(maskOrIndex),
                         escaped(userName));
    text += QStringLiteral(" in=%1 out=%2 %3")
                .arg(QString::number(requestBytes),
                     replyBytes < 0 ? QStringLiteral("-") : QString::number(replyBytes),
                     OutcomeText(outcome));
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    return text;
}

// A negative action or section matches all of them. Entries the full log has dropped are not
// counted.
int RequestLog::count(char command, int actionOrSection) const {
    int n = 0;
    for (const RequestLogEntry& entry : entries_) {
        if (entry.command == command &&
            (actionOrSection < 0 || entry.actionOrSection == actionOrSection))
            ++n;
    }
    return n;
}

QString RequestLog::toText() const {
    QStringList lines;
    for (const RequestLogEntry& entry : entries_)
        lines << entry.toText();
    // No line break follows the last entry, and an empty log gives empty text.
    return lines.join(QLatin1Char('\n'));
}
