/*
 * Checks dotted IPv4 addresses and takes them apart by way of a twelve-digit form, each octet
 * padded to three digits. IPStringToTriplets checks the shape and builds that form; CheckTriplets
 * then checks its digits and ranges, so an address is valid only after both. An over-long text or
 * a wrong dot count raises AssertionFailure, a bad piece ValidationError.
 */
#include "core/UIPAddrUtils.h"

#include "core/VtrError.h"

namespace {

const char* const kSourceUnit = "components/UIPAddrUtils";

// Raises an assertion failure in the form "text (unit, line n)".
[[noreturn]] void assertionFailed(const QString& text, int line) {
    throw AssertionFailure(
        QString::asprintf("%s (%s, line %d)", text.toUtf8().constData(), kSourceUnit, line));
}

QString withAddress(const char* format, const QString& dotted) {
    return QString::fromLatin1(format).arg(dotted);
}

}  // namespace

QString GetPiece(const QString& text, int n, QChar separator) {
    QString rest = text;
    QString piece;
    for (int pass = 0; pass < n; ++pass) {
        if (rest.isEmpty())
            return QString();
        const int at = rest.indexOf(separator);
        const int end = at < 0 ? rest.size() : at;
        piece = rest.left(end);
        rest.remove(0, at < 0 ? end : end + 1);
    }
    return piece;
}

int CountChar(const QString& text, QChar c) {
    return static_cast<int>(text.count(c));
}

// True for empty text too; CheckTriplets passes it exactly three characters.
bool AllDigits(const QString& text) {
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString IPStringToTriplets(const QString& dotted) {
    if (dotted.size() > 15)
        assertionFailed(QStringLiteral("Illegal length for IPString![%1(%2)]")
                            .arg(dotted, QString::number(dotted.size())),
                        __LINE__);
    if (CountChar(dotted, QLatin1Char('.')) != 3)
        assertionFailed(QStringLiteral("Must include exactly 3 dots! [%1]").arg(dotted), __LINE__);

    QString triplets;
    for (int n = 1; n <= 4; ++n) {
        const QString piece = GetPiece(dotted, n, QLatin1Char('.'));
        if (piece.isEmpty() || piece.size() > 3)
            throw ValidationError(withAddress(
                "IPAddress must include 4 pieces of length 1..3. IPAddressString[%1]", dotted));
        // A lone "0" is a valid octet, "01" is not.
        if (piece.size() > 1 && piece.at(0) == QLatin1Char('0'))
            throw ValidationError(
                withAddress("Leading zero not allowed. IPAddressString[%1]", dotted));
        triplets += piece.rightJustified(3, QLatin1Char('0'));
    }
    return triplets;
}

void CheckTriplets(const QString& triplets, const QString& dotted) {
    if (triplets.size() != 12)
        assertionFailed(QStringLiteral("Illegal length for IPString![%1 (Length:%2) ]")
                            .arg(dotted, QString::number(triplets.size())),
                        __LINE__);
    for (int octet = 0; octet < 4; ++octet) {
        const QString digits = triplets.mid(3 * octet, 3);
        if (!AllDigits(digits))
            throw ValidationError(
                QStringLiteral("%1. IPAddressString[%2]")
                    .arg(QStringLiteral("IP Address contains illegal symbols"), dotted));
        // Three digits reach 999, so the range needs its own test: "256" fails here.
        if (digits.toInt() > 255)
            throw ValidationError(
                withAddress("Triplets must be of range 0..255  IPAddressString[%1]", dotted));
    }
}

void ValidateIPString(const QString& dotted) {
    CheckTriplets(IPStringToTriplets(dotted), dotted);
}

int GetIPOctet(const QString& dotted, int index) {
    const QString triplets = IPStringToTriplets(dotted);
    CheckTriplets(triplets, dotted);
    // Tested after the address, so a malformed one throws whatever the index. A result of 0 can
    // mean a bad index or a real zero octet.
    if (index < 1 || index > 4)
        return 0;
    return triplets.mid(3 * (index - 1), 3).toInt();
}
