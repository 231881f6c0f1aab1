// Outlet lists ("1-3,Web") and the aliases built on them ("db01 = Rack 2:1 + Rack 3:1").
#include <gtest/gtest.h>

#include "fleet/OutletAlias.h"
#include "fleet/OutletList.h"
#include "protocol/StatusResult.h"

namespace {

// Rows are numbered by position from 0, apart from the outlet's own number: in the bar built
// below, outlet 5 comes fourth and gets row 3. Names go in as written, blanks included, so any
// trimming is left to the code under test.
std::vector<OutletRow> Rows(const std::vector<std::pair<int, const char*>>& outlets) {
    std::vector<OutletRow> rows;
    for (const auto& [number, name] : outlets) {
        OutletRow row;
        row.outlet = number;
        row.row = static_cast<int>(rows.size());
        row.name = QString::fromLatin1(name);
        rows.push_back(row);
    }
    return rows;
}

TEST(OutletList, NumbersRangesNamesAndAll) {
    struct Case {
        const char* text;
        // Bit n-1 stands for outlet n: outlets 3 and 4 give 0x04 | 0x08 = 0x0C, and outlet 8 gives
        // 0x80.
        quint8 numbers;
        QStringList names;
        bool all;
        // text() writes the parsed list, not the input: blanks go, ranges are spelled out, and
        // "2,all" shrinks to "all" because "all" takes in the 2.
        const char* shown;
    };
    const Case cases[] = {
        {"3", 0x04, {}, false, "3"},
        {"3,4", 0x0C, {}, false, "3,4"},
        {" 1 - 3 , 7 ", 0x47, {}, false, "1,2,3,7"},
        {"1-3,Web", 0x07, {"Web"}, false, "1,2,3,Web"},
        {"Web Server,web server", 0x00, {"Web Server"}, false, "Web Server"},  // once
        {"Web-1", 0x00, {"Web-1"}, false, "Web-1"},  // a dash between non-numbers is a name
        {"8-8", 0x80, {}, false, "8"},
        {"all", 0xFF, {}, true, "all"},
        {"ALL", 0xFF, {}, true, "all"},
        {"2,all", 0xFF, {}, true, "all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const std::optional<OutletList> list =
            OutletList::parse(QString::fromLatin1(c.text), &error);
        // Fatal on purpose of safety for the lines below, which read through the optional; the
        // trace names the input that failed.
        ASSERT_TRUE(list.has_value()) << error.toStdString();
        EXPECT_EQ(list->numbers(), c.numbers);
        EXPECT_EQ(list->names(), c.names);
        EXPECT_EQ(list->all(), c.all);
        // Names have to be looked up on the bar only when the list holds some; "all" settles the
        // mask without them.
        EXPECT_EQ(list->needsNames(), !c.all && !c.names.isEmpty());
        EXPECT_EQ(list->text(), QString::fromLatin1(c.shown));
    }
}

// With ":" as the separator a comma is an ordinary character, so "Web,Server" stays one name.
// Blanks around the items are still dropped.
TEST(OutletList, AnotherSeparatorSplitsTheItems) {
    QString error;
    const std::optional<OutletList> list =
        OutletList::parse(QStringLiteral("3 : 4 : Web,Server"), &error, QStringLiteral(":"));
    ASSERT_TRUE(list.has_value()) << error.toStdString();
    EXPECT_EQ(list->numbers(), 0x0C);
    EXPECT_EQ(list->names(), QStringList{"Web,Server"});
}

TEST(OutletList, MalformedListsSayWhy) {
    struct Case {
        const char* text;
        const char* says;
    };
    // A text with nothing in it has its own message, while a comma with nothing beside it is an
    // empty item, also at the end ("1,"). Ranges are checked at both ends: "0-2" is refused for
    // its 0 and "1-9" for its 9. 123456789012 does not fit 32 bits and must be quoted as written,
    // not wrapped to some other number.
    const Case cases[] = {
        {"", "no outlets named"},
        {" ", "no outlets named"},
        {"1,,2", "an empty item"},
        {"1,", "an empty item"},
        {"0", "there is no outlet 0"},
        {"9", "there is no outlet 9"},
        {"123456789012", "there is no outlet 123456789012"},
        {"1-9", "there is no outlet 9"},
        {"0-2", "there is no outlet 0"},
        {"3-1", "runs backwards"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        EXPECT_FALSE(OutletList::parse(QString::fromLatin1(c.text), &error).has_value());
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.says))) << error.toStdString();
    }
}

TEST(OutletList, NamesAreMatchedAgainstTheBarsOutlets) {
    // Outlets 4, 7 and 8 are absent, outlet 3 has blanks around its name, and outlets 5 and 6
    // share one name; the cases below depend on these gaps and repeats.
    const std::vector<OutletRow> rows =
        Rows({{1, "Router"}, {2, "Web"}, {3, " web server "}, {5, "Spare"}, {6, "Spare"}});
    struct Case {
        const char* text;
        // An int rather than a quint8, so that -1 stays apart from the masks 0x00 to 0xFF.
        int mask;  // -1: refused
        const char* says;
    };
    // Names and numbers are joined into one mask: "WEB SERVER,1" is outlet 3 (0x04) with outlet 1
    // (0x01), 0x05. In "1-3,Web" the name is outlet 2, which the range already holds, so the mask
    // stays 0x07. A name that fits two outlets is refused rather than given to the first.
    const Case cases[] = {
        {"web", 0x02, ""},
        {"WEB SERVER,1", 0x05, ""},  // blanks around a name and case do not count
        {"1-3,Web", 0x07, ""},
        {"4", 0x08, ""},  // a number stays even when the bar lacks it: the caller says so
        {"all", 0xFF, ""},
        {"Printer", -1, "no outlet is named \"Printer\""},
        {"spare", -1, "outlets 5,6 are all named \"spare\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const std::optional<OutletList> list =
            OutletList::parse(QString::fromLatin1(c.text), &error);
        // Parsing has to succeed for the refused cases too: an unknown or shared name is a
        // well-formed list, and only resolve(), which sees the rows, can turn it down.
        ASSERT_TRUE(list.has_value()) << error.toStdString();
        const std::optional<quint8> mask = list->resolve(rows, &error);
        if (c.mask < 0) {
            EXPECT_FALSE(mask.has_value());
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.says))) << error.toStdString();
        } else {
            ASSERT_TRUE(mask.has_value()) << error.toStdString();
            EXPECT_EQ(*mask, c.mask);
        }
    }
}

TEST(OutletAlias, DefinitionsNameBarsAndTheirOutlets) {
    QString error;
    // The plus sign separates the targets and the blanks around it are dropped, but the blank
    // inside "Rack 2" belongs to the bar's name.
    const auto two = ParseAliasDefinition(QStringLiteral("Rack 2:1 + Rack 3:1"), &error);
    ASSERT_TRUE(two.has_value()) << error.toStdString();
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ(two->at(0).bar, "Rack 2");
    EXPECT_EQ(two->at(0).outlets.numbers(), 0x01);
    EXPECT_EQ(two->at(1).bar, "Rack 3");

    // The outlets follow the last colon, so a bar may carry its port.
    const auto ported = ParseAliasDefinition(QStringLiteral("127.0.0.2:13000:3,4"), &error);
    ASSERT_TRUE(ported.has_value()) << error.toStdString();
    EXPECT_EQ(ported->at(0).bar, "127.0.0.2:13000");
    EXPECT_EQ(ported->at(0).outlets.numbers(), 0x0C);

    const auto named = ParseAliasDefinition(QStringLiteral("Rack 2:Web,1-2"), &error);
    ASSERT_TRUE(named.has_value()) << error.toStdString();
    EXPECT_EQ(named->at(0).outlets.names(), QStringList{"Web"});

    struct Case {
        const char* definition;
        const char* says;
    };
    // "Rack 2:3 +" fails for the empty part after the plus, although its first part is good. "Rack
    // 2:" has its colon and so gets as far as the outlet list, whose own message comes through, as
    // it does for outlet 9.
    for (const Case& c :
         {Case{"", "is not BAR:OUTLETS"}, Case{"Rack 2", "is not BAR:OUTLETS"},
          Case{":3", "is not BAR:OUTLETS"}, Case{"Rack 2:3 +", "is not BAR"},
          Case{"Rack 2:9", "there is no outlet 9"}, Case{"Rack 2:", "no outlets named"}}) {
        SCOPED_TRACE(c.definition);
        EXPECT_FALSE(ParseAliasDefinition(QString::fromLatin1(c.definition), &error).has_value());
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.says))) << error.toStdString();
    }
}

TEST(OutletAlias, TheTableFindsAnAliasExactlyOrByItsOnlyCaseInsensitiveMatch) {
    // Each entry is a name, its definition and the place it was written. Building the table raises
    // no complaint about "broken", whose definition has no outlets; that comes out when the alias
    // is looked up.
    const AliasTable table({{"web01", "Rack 2:3,4", "a.ini:2"},
                            {"db01", "Rack 2:1 + Rack 3:1", "a.ini:3"},
                            {"Lab", "Rack 9:1", "a.ini:4"},
                            {"LAB", "Rack 9:2", "a.ini:5"},
                            {"broken", "Rack 2", "b.ini:7"}});
    QString error;
    std::optional<OutletAlias> alias = table.find(QStringLiteral("web01"), &error);
    ASSERT_TRUE(alias.has_value());
    EXPECT_EQ(alias->targets.size(), 1u);
    // No alias is spelled "DB01", but just one matches it without regard to case, and the result
    // carries the name as defined.
    alias = table.find(QStringLiteral("DB01"), &error);
    ASSERT_TRUE(alias.has_value());
    EXPECT_EQ(alias->name, "db01");
    EXPECT_EQ(alias->targets.size(), 2u);
    // An exact spelling wins over the other match: outlet 2 (0x02) belongs to "LAB", where "Lab"
    // would give 0x01.
    alias = table.find(QStringLiteral("LAB"), &error);
    ASSERT_TRUE(alias.has_value());
    EXPECT_EQ(alias->targets.at(0).outlets.numbers(), 0x02);
    // Two aliases differ from "lab" in case alone: neither is meant.
    EXPECT_FALSE(table.find(QStringLiteral("lab"), &error).has_value());
    // An empty error with no alias means "not an alias"; a text in it means the alias exists but
    // its definition is bad. The string is shared by all the lookups here, so the ones before must
    // leave it empty too.
    EXPECT_TRUE(error.isEmpty());
    // A bar's name used inside definitions does not become an alias itself.
    EXPECT_FALSE(table.find(QStringLiteral("Rack 2"), &error).has_value());
    EXPECT_TRUE(error.isEmpty());
    // A malformed definition is named with where it was written.
    EXPECT_FALSE(table.find(QStringLiteral("broken"), &error).has_value());
    EXPECT_TRUE(error.contains("the alias \"broken\" (b.ini:7)")) << error.toStdString();
}

}  // namespace
