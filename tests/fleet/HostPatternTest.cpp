// The forms of a HOST argument: bracketed ranges, address blocks and a port after a colon.
#include <gtest/gtest.h>

#include "fleet/HostPattern.h"

namespace {

// Each test is a table of inputs and expected outcomes run through one static HostPattern
// function, with SCOPED_TRACE naming the row so that a failure shows which text caused it. Expand
// and ExpandCidr have a test for accepted texts and one for refused texts: a refusal returns
// false, gives its reason through the error argument and leaves the output list as it was.
// SplitPort has three outcomes instead of two: a split, a text without a port, and a bad port.
TEST(HostPattern, RangesExpandInOrder) {
    struct Case {
        const char* text;
        QStringList texts;
    };
    // The leftmost range varies slowest: "127.0.[1-2].[5,9]" gives 1.5 and 1.9 before 2.5 and 2.9.
    // Blanks inside the brackets are dropped, and the text around them need not be an address.
    const Case cases[] = {
        {"127.0.7.3", {"127.0.7.3"}},
        {"127.0.7.[1-3]", {"127.0.7.1", "127.0.7.2", "127.0.7.3"}},
        {"127.0.7.[1-3,7]", {"127.0.7.1", "127.0.7.2", "127.0.7.3", "127.0.7.7"}},
        {"127.0.7.[ 9 ]", {"127.0.7.9"}},
        {"127.0.[1-2].[5,9]", {"127.0.1.5", "127.0.1.9", "127.0.2.5", "127.0.2.9"}},
        {"rack[1-2].lab", {"rack1.lab", "rack2.lab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList texts;
        QString error;
        ASSERT_TRUE(HostPattern::Expand(QString::fromLatin1(c.text), &texts, &error))
            << error.toStdString();
        EXPECT_EQ(texts, c.texts);
    }
    QStringList wide;
    QString error;
    // 4 x 256 = 1024 hosts is exactly the limit, which must still be accepted; [0-4] in the next
    // test makes 1280 and is refused.
    ASSERT_TRUE(HostPattern::Expand(QStringLiteral("127.[0-3].[0-255]"), &wide, &error));
    EXPECT_EQ(wide.size(), HostPattern::kMaxExpandedHosts);
    EXPECT_EQ(wide.last(), "127.3.255");
}

TEST(HostPattern, BadRangesAreRefusedWithAReason) {
    struct Case {
        const char* text;
        const char* says;
    };
    // The limit holds for the product of all ranges (5 x 256 = 1280) as well as for a single range
    // that is too long by itself.
    const Case cases[] = {
        {"127.0.7.[3-1]", "runs backwards"},
        {"127.0.7.[1-3", "without its \"]\""},
        {"127.0.7.1-3]", "without its \"[\""},
        {"127.0.7.[]", "is not a range"},
        {"127.0.7.[a-c]", "is not a range"},
        {"127.0.7.[1--3]", "is not a range"},
        {"127.0.[0-4].[0-255]", "more than 1024 hosts"},
        {"127.0.7.[0-99999]", "more than 1024 hosts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting with an entry in the list exposes a refusal that clears it or leaves a partial
        // expansion behind.
        QStringList texts{"untouched"};
        QString error;
        EXPECT_FALSE(HostPattern::Expand(QString::fromLatin1(c.text), &texts, &error));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.says))) << error.toStdString();
        EXPECT_EQ(texts, QStringList{"untouched"});
    }
}

TEST(HostPattern, PortAfterTheColon) {
    struct Case {
        const char* text;
        // A false result alone is ambiguous, so `error` tells a bad port from a text that has
        // none.
        bool split;
        const char* host;
        int port;  // -1: none
        bool error;
    };
    // 0 and 65536 lie just outside the valid ports 1 to 65535. Two colons or an empty host part
    // mean no port, without an error.
    const Case cases[] = {
        {"127.0.0.2:13131", true, "127.0.0.2", 13131, false},
        {"localhost:1", true, "localhost", 1, false},
        {"127.0.0.2", false, "127.0.0.2", -1, false},
        {"127.0.0.2:0", false, "127.0.0.2:0", -1, true},
        {"127.0.0.2:65536", false, "127.0.0.2:65536", -1, true},
        {"127.0.0.2:http", false, "127.0.0.2:http", -1, true},
        {"a:1:2", false, "a:1:2", -1, false},  // not one colon: no port
        {":5", false, ":5", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString host;
        // No row expects port 0, so a split that forgets to set the port is caught.
        quint16 port = 0;
        QString error;
        EXPECT_EQ(HostPattern::SplitPort(QString::fromLatin1(c.text), &host, &port, &error),
                  c.split);
        // Without a split, the host is still set, to the whole text.
        EXPECT_EQ(host, QString::fromLatin1(c.host));
        if (c.port >= 0) {
            EXPECT_EQ(port, c.port);
        }
        EXPECT_EQ(!error.isEmpty(), c.error);
    }
}

// An address block stands for its host addresses: without the network and broadcast addresses up
// to /30, every address of a /31 or /32.
TEST(HostPattern, AddressBlocksExpandToTheirHostAddresses) {
    struct Case {
        const char* text;
        int count;
        const char* first;
        const char* last;
    };
    // A /28 leaves 4 host bits: 16 addresses less 2 gives 14. The /22 has 1024 - 2 = 1022 and must
    // carry into the third number, ending at 10.1.3.254. Blanks around the block are ignored.
    const Case cases[] = {
        {"10.0.7.0/28", 14, "10.0.7.1", "10.0.7.14"},
        {"10.0.7.5/28", 14, "10.0.7.1", "10.0.7.14"},  // bits past the prefix do not count
        {"127.0.7.0/30", 2, "127.0.7.1", "127.0.7.2"},
        {"127.0.7.4/31", 2, "127.0.7.4", "127.0.7.5"},
        {"127.0.7.9/32", 1, "127.0.7.9", "127.0.7.9"},
        {"10.1.0.0/22", 1022, "10.1.0.1", "10.1.3.254"},
        {" 10.0.255.252/30 ", 2, "10.0.255.253", "10.0.255.254"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_TRUE(HostPattern::IsCidr(text));
        EXPECT_TRUE(HostPattern::IsPattern(text));
        QStringList texts;
        QString error;
        ASSERT_TRUE(HostPattern::ExpandCidr(text, &texts, &error)) << error.toStdString();
        // This has to stop the test on a mismatch, because first() and last() need a list that is
        // not empty.
        ASSERT_EQ(texts.size(), c.count);
        EXPECT_EQ(texts.first(), c.first);
        EXPECT_EQ(texts.last(), c.last);
        // removeDuplicates() returns how many entries it removed, so 0 means that all are
        // distinct. It may change the list, so it comes last.
        EXPECT_EQ(texts.removeDuplicates(), 0);
    }
}

TEST(HostPattern, BadOrLargeAddressBlocksAreRefused) {
    struct Case {
        const char* text;
        const char* says;
    };
    // A /21 has 2048 - 2 = 2046 hosts, the first prefix length over the limit. A /0 spans 2^32
    // addresses, a count that does not fit in 32 bits.
    const Case cases[] = {
        {"10.0.7.0/33", "not an address block"},     {"10.0.7.256/28", "not an address block"},
        {"10.0.7/28", "not an address block"},       {"10.0.7.0/", "not an address block"},
        {"10.0.0.0/21", "2046 hosts; at most 1024"}, {"0.0.0.0/0", "at most 1024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList texts{"untouched"};
        QString error;
        EXPECT_FALSE(HostPattern::ExpandCidr(QString::fromLatin1(c.text), &texts, &error));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.says))) << error.toStdString();
        EXPECT_EQ(texts, QStringList{"untouched"});
    }
    // Names and plain addresses are no blocks.
    for (const char* text : {"10.0.7.1", "rack/2", "Lab Bar", "10.0.7.[1-3]"})
        EXPECT_FALSE(HostPattern::IsCidr(QString::fromLatin1(text))) << text;
}

}  // namespace
