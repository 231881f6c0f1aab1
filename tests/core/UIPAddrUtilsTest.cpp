/*
 * Checks the rules for IP address text: which strings ValidateIPString accepts, which of two kinds
 * of exception it throws for the others, and how the message reads. A table drives the main test,
 * where valid rows go on to IPStringToTriplets and bad rows are compared with the caught
 * exception. The remaining tests call the smaller helpers directly; those that take a piece or
 * octet position count it from 1.
 */
#include "core/UIPAddrUtils.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "core/VtrError.h"

namespace {

enum class Outcome { Valid, Assertion, Validation };

struct IpCase {
    const char* text;
    Outcome outcome;
    const char* message;  // exact for validation errors; the check's text for assertions
    // Twelve digits, with each octet padded to three. Null in the rows that must fail, which never
    // read it.
    const char* triplets;
};

const IpCase kCases[] = {
    {"192.168.0.1", Outcome::Valid, "", "192168000001"},
    {"0.0.0.0", Outcome::Valid, "", "000000000000"},
    {"255.255.255.255", Outcome::Valid, "", "255255255255"},
    {"1.0.3.4", Outcome::Valid, "", "001000003004"},
    {"", Outcome::Assertion, "Must include exactly 3 dots! []", nullptr},
    {"192.168.000.0001", Outcome::Assertion, "Illegal length for IPString![192.168.000.0001(16)]",
     nullptr},
    {"1.2.3", Outcome::Assertion, "Must include exactly 3 dots! [1.2.3]", nullptr},
    {"1.2.3.4.5", Outcome::Assertion, "Must include exactly 3 dots! [1.2.3.4.5]", nullptr},
    {"1..3.4", Outcome::Validation,
     "IPAddress must include 4 pieces of length 1..3. IPAddressString[1..3.4]", nullptr},
    {"1.2.3.", Outcome::Validation,
     "IPAddress must include 4 pieces of length 1..3. IPAddressString[1.2.3.]", nullptr},
    {"1.2.3.1234", Outcome::Validation,
     "IPAddress must include 4 pieces of length 1..3. IPAddressString[1.2.3.1234]", nullptr},
    {"1.02.3.4", Outcome::Validation, "Leading zero not allowed. IPAddressString[1.02.3.4]",
     nullptr},
    {"0x1.2.3.4", Outcome::Validation, "Leading zero not allowed. IPAddressString[0x1.2.3.4]",
     nullptr},
    {"1.02.3.999", Outcome::Validation, "Leading zero not allowed. IPAddressString[1.02.3.999]",
     nullptr},
    {"010.1.1.1", Outcome::Validation, "Leading zero not allowed. IPAddressString[010.1.1.1]",
     nullptr},
    {"1.2.3.x", Outcome::Validation,
     "IP Address contains illegal symbols. IPAddressString[1.2.3.x]", nullptr},
    {"1.2. 3.4", Outcome::Validation,
     "IP Address contains illegal symbols. IPAddressString[1.2. 3.4]", nullptr},
    {"1a.2.3.4", Outcome::Validation,
     "IP Address contains illegal symbols. IPAddressString[1a.2.3.4]", nullptr},
    {"1.2.3.256", Outcome::Validation,
     "Triplets must be of range 0..255  IPAddressString[1.2.3.256]", nullptr},
    {"999.2.3.x", Outcome::Validation,
     "Triplets must be of range 0..255  IPAddressString[999.2.3.x]", nullptr},
    {"%1.%2.3.4", Outcome::Validation,
     "IP Address contains illegal symbols. IPAddressString[%1.%2.3.4]", nullptr},
};

}  // namespace

TEST(UIPAddrUtils, TextRulesTable) {
    for (const IpCase& c : kCases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        switch (c.outcome) {
            case Outcome::Valid:
                EXPECT_NO_THROW(ValidateIPString(text));
                EXPECT_EQ(IPStringToTriplets(text), QLatin1String(c.triplets));
                break;
            case Outcome::Validation:
                try {
                    ValidateIPString(text);
                    // Reached when nothing was thrown. ADD_FAILURE does not end the test, so the
                    // later rows still run.
                    ADD_FAILURE() << "accepted";
                } catch (const AssertionFailure& e) {
                    ADD_FAILURE() << "assertion instead of validation error: " << e.what();
                } catch (const ValidationError& e) {
                    EXPECT_EQ(e.message(), QLatin1String(c.message));
                }
                break;
            case Outcome::Assertion:
                try {
                    ValidateIPString(text);
                    ADD_FAILURE() << "accepted";
                } catch (const AssertionFailure& e) {
                    // The message ends in a source position, so the pattern takes any line number.
                    // The expected text is escaped because its brackets, dots and parentheses are
                    // regular expression syntax.
                    const QRegularExpression form(
                        QStringLiteral("^%1 \\(components/UIPAddrUtils, line \\d+\\)$")
                            .arg(QRegularExpression::escape(QLatin1String(c.message))));
                    EXPECT_TRUE(form.match(e.message()).hasMatch()) << e.what();
                }
                break;
        }
    }
}

TEST(UIPAddrUtils, TripletLengthIsAnAssertion) {
    try {
        CheckTriplets(QStringLiteral("12345"), QStringLiteral("1.2.3.4"));
        ADD_FAILURE() << "accepted";
    } catch (const AssertionFailure& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral(
            "Illegal length for IPString![1.2.3.4 (Length:5) ] (components/UIPAddrUtils, line ")))
            << e.what();
    }
    // The second argument is there for the message and is not checked itself: "x" passes beside
    // twelve good digits.
    EXPECT_NO_THROW(CheckTriplets(QStringLiteral("010020030040"), QStringLiteral("x")));
}

TEST(UIPAddrUtils, Octets) {
    const QString a = QStringLiteral("10.20.30.40");
    // Positions 0 and 5 lie outside the address and give 0, which is also a legal octet.
    const int expected[] = {0, 10, 20, 30, 40, 0};
    for (int index = 0; index <= 5; ++index)
        EXPECT_EQ(GetIPOctet(a, index), expected[index]);
    // Octet 1 is a valid 10, but the 400 in the last piece still throws: the whole address is
    // validated, not just the octet asked for.
    EXPECT_THROW(GetIPOctet(QStringLiteral("10.20.30.400"), 1), ValidationError);
}

TEST(UIPAddrUtils, Pieces) {
    const QChar dot = QLatin1Char('.');
    EXPECT_EQ(GetPiece(QStringLiteral("a.bb.ccc"), 2, dot), QStringLiteral("bb"));
    EXPECT_EQ(GetPiece(QStringLiteral("a.bb.ccc"), 3, dot), QStringLiteral("ccc"));
    EXPECT_EQ(GetPiece(QStringLiteral("a.bb.ccc"), 4, dot), QString());
    // An empty last piece gives the same result as a piece past the end.
    EXPECT_EQ(GetPiece(QStringLiteral("1.2.3."), 4, dot), QString());
    EXPECT_EQ(GetPiece(QStringLiteral("..x"), 3, dot), QStringLiteral("x"));
    EXPECT_EQ(CountChar(QStringLiteral("1.2.3.4"), dot), 3);
    // Empty text passes, so AllDigits alone cannot tell that a piece is empty; that takes a length
    // check.
    EXPECT_TRUE(AllDigits(QString()));
    EXPECT_TRUE(AllDigits(QStringLiteral("0123")));
    EXPECT_FALSE(AllDigits(QStringLiteral("12 ")));
}
