// The forms of a HOST argument: bracketed ranges and a port after a colon.
#include <gtest/gtest.h>

#include "HostPattern.h"

namespace {

TEST(HostPattern, RangesExpandInOrder) {
    struct Case {
        const char* text;
        QStringList texts;
    };
    // With two brackets the last one runs fastest: [1-2].[5,9] gives 1.5, 1.9, 2.5, 2.9. Blanks
    // inside a bracket are ignored.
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
    ASSERT_TRUE(HostPattern::Expand(QStringLiteral("127.[0-3].[0-255]"), &wide, &error));
    // 4 times 256 is 1024, exactly the limit, which is still allowed.
    EXPECT_EQ(wide.size(), HostPattern::kMaxExpandedHosts);
    EXPECT_EQ(wide.last(), "127.3.255");
}

TEST(HostPattern, BadRangesAreRefusedWithAReason) {
    struct Case {
        const char* text;
        const char* says;
    };
    // 5 times 256 is 1280, so the limit applies to the product of all brackets, and 0-99999
    // exceeds it with a single one.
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
        // Filled beforehand to show that a failed call leaves the caller's list alone and adds no
        // partial result.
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
        bool split;
        const char* host;
        int port;  // -1: none
        bool error;
    };
    // There are three outcomes: a split, no port to split off (no error), and a bad port (error).
    // Without a split the host is the whole text. 65536 is one more than a quint16 holds, and :5
    // has no host before its colon, so it is left whole without an error.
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
        quint16 port = 0;
        QString error;
        EXPECT_EQ(HostPattern::SplitPort(QString::fromLatin1(c.text), &host, &port, &error),
                  c.split);
        EXPECT_EQ(host, QString::fromLatin1(c.host));
        // The port is compared only where one is expected, since -1 does not fit in a quint16.
        if (c.port >= 0) {
            EXPECT_EQ(port, c.port);
        }
        EXPECT_EQ(!error.isEmpty(), c.error);
    }
}

}  // namespace
