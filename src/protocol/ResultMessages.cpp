/*
 * Turns result codes and silent exchanges into the fixed texts shown to the user, building each
 * string from its arguments alone and keeping no state.
 */
#include "protocol/ResultMessages.h"

#include "protocol/Protocol.h"

namespace ResultMessages {

std::optional<QString> ForCode(quint16 code) {
    switch (code) {
        case Protocol::kResultTypeMismatch:
            return QString::fromLatin1(kTypeMismatch);
        case Protocol::kResultBadCredentials:
            return QString::fromLatin1(kBadCredentials);
        case Protocol::kResultNoRights:
            return QString::fromLatin1(kNoRights);
        // Code 0 lands here as well, so nullopt does not mean success: HeaderRefusalMessage tests
        // for kResultAccepted before it asks.
        default:
            return std::nullopt;
    }
}

QString NoResponseToHeader(const QString& address) {
    return QStringLiteral("No Response from Voltaro XXXX ") + address;
}

QString NoResponseToSection(const QString& address) {
    return QStringLiteral("No Response from Voltaro ") + address;
}

QString TimeOutTitle(int elapsedMs) {
    return QStringLiteral("Time Out ") + QString::number(elapsedMs);
}

}  // namespace ResultMessages
