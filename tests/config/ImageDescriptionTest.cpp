/*
 * Checks the three views of a ConfigImage: the JSON object, the text listing and the list of
 * differences between two images. Most tests start from one sample image with marks in chosen
 * sections, pass it to DescribeImage, DescribeImageText or DiffImages, and compare the result with
 * literal values. The last argument of those calls decides whether passwords appear in clear or
 * masked.
 */
#include "config/ImageDescription.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <limits>

namespace {

// Each call builds a fresh image with the same content, which the diff tests need for their equal
// starting pair. Outlets count from 1, so outlet(8) is the last one and shows up at JSON index 7;
// users, managers and autoPing count from 0.
ConfigImage sample() {
    ConfigImage image;
    image.setVersionText(QStringLiteral("1.60"));
    image.header().setCurrentRating(20.0f);
    image.header().setReserved(QByteArray("\x01\x02\xAB\xFF", 4));
    image.device().setName(QStringLiteral("Vtr-2E20-M"));
    image.device().setMainALow(0.1f);
    image.device().setBaudRate(115200);
    image.outlet(8).setName(QStringLiteral("Last"));
    image.user(0).setName(QStringLiteral("admin"));
    image.user(0).setPassword(QStringLiteral("topsecret"));
    image.email().setPassword(QStringLiteral("mailpw"));
    image.snmpAgent().manager(2).setAddress(QStringLiteral("10.0.0.2"));
    image.snmpAgent().manager(2).setEnabled(1);
    image.time().setZone(-4);
    image.autoPing(15).setApplyTo(-1);
    return image;
}

}  // namespace

TEST(ImageDescription, JsonNamesSectionsAndFieldsByTheLayoutTables) {
    const QJsonObject json = DescribeImage(sample(), false);

    EXPECT_EQ(json["version"].toString(), "1.60");
    const QJsonObject header = json["header"].toObject();
    EXPECT_EQ(header["currentRating"].toDouble(), 20.0);
    // Raw bytes come out as lowercase hex, two digits a byte, so 0xAB 0xFF gives "abff".
    EXPECT_EQ(header["reserved"].toString(), "0102abff");
    // The eight are the rating, four counts and flags, two firmware numbers and the reserved
    // bytes. The version text stands beside the header, not in it.
    EXPECT_EQ(header.size(), 8);
    const QJsonObject device = json["device"].toObject();
    EXPECT_EQ(device["name"].toString(), "Vtr-2E20-M");
    EXPECT_EQ(device["mainALow"].toDouble(), 0.1);  // the float's shortest text, not 0.1000000015
    EXPECT_EQ(device["baudRate"].toDouble(), 115200);
    EXPECT_EQ(json["outlets"].toArray().size(), 8);
    EXPECT_EQ(json["outlets"].toArray()[7].toObject()["name"].toString(), "Last");
    EXPECT_EQ(json["users"].toArray().size(), 16);
    EXPECT_EQ(json["groups"].toArray().size(), 8);
    EXPECT_EQ(json["timedEvents"].toArray().size(), 16);
    EXPECT_EQ(json["timedEvents"].toArray()[0].toObject()["reserved2"].toString(), "00");
    EXPECT_EQ(json["autoPing"].toArray()[15].toObject()["applyTo"].toInt(), -1);
    EXPECT_EQ(json["time"].toObject()["zone"].toInt(), -4);
    const QJsonArray managers = json["snmpAgent"].toObject()["managers"].toArray();
    ASSERT_EQ(managers.size(), 4);
    EXPECT_EQ(managers[2].toObject()["address"].toString(), "10.0.0.2");
    EXPECT_EQ(managers[2].toObject()["enabled"].toInt(), 1);
    // Every section is there, under its code name.
    EXPECT_EQ(json.size(), 1 + (kLastSection - kFirstSection + 1));
    // The size check above catches a surplus key and this loop a missing or misspelt one. Together
    // they leave exactly the version and one key for each section.
    for (int n = kFirstSection; n <= kLastSection; ++n)
        EXPECT_TRUE(json.contains(QLatin1String(Section(n).codeName))) << n;
}

TEST(ImageDescription, PasswordsAreMaskedUnlessAskedFor) {
    const QJsonObject masked = DescribeImage(sample(), false);
    // The mask has eight stars for "topsecret" (nine characters) as well as for "mailpw" (six), so
    // it does not show the length.
    EXPECT_EQ(masked["users"].toArray()[0].toObject()["password"].toString(), "********");
    // This user has no password. An empty one stays empty instead of being masked, so a reader can
    // tell unset from hidden.
    EXPECT_EQ(masked["users"].toArray()[1].toObject()["password"].toString(), "");
    EXPECT_EQ(masked["email"].toObject()["password"].toString(), "********");
    EXPECT_EQ(masked["users"].toArray()[0].toObject()["name"].toString(), "admin");

    const QJsonObject shown = DescribeImage(sample(), true);
    EXPECT_EQ(shown["users"].toArray()[0].toObject()["password"].toString(), "topsecret");
    EXPECT_EQ(shown["email"].toObject()["password"].toString(), "mailpw");

    const QString text = DescribeImageText(sample(), false);
    EXPECT_FALSE(text.contains("topsecret"));
    EXPECT_FALSE(text.contains("mailpw"));
    EXPECT_TRUE(text.contains("Users[0]\n  slot: 0\n  name: \"admin\"\n")) << text.toStdString();
    // In the text the mask has no quotes while a shown password has them, so a password made of
    // stars would still look different.
    EXPECT_TRUE(text.contains("  password: ********\n"));
    EXPECT_TRUE(DescribeImageText(sample(), true).contains("  password: \"topsecret\"\n"));
}

TEST(ImageDescription, TextListsEveryFieldUnderItsSection) {
    const QString text = DescribeImageText(sample(), false);
    EXPECT_TRUE(text.startsWith("Version: \"1.60\"\n\nHeader\n  currentRating: 20\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nDevice\n  name: \"Vtr-2E20-M\"\n"));
    EXPECT_TRUE(text.contains("  mainALow: 0.1\n"));
    EXPECT_TRUE(text.contains("\nSNMP Agent\n"));
    // Nested records are flattened to one line per field, with a path that starts inside the
    // section.
    EXPECT_TRUE(text.contains("  managers[2].address: \"10.0.0.2\"\n"));
    EXPECT_TRUE(text.contains("\nAutoPing[15]\n"));
    EXPECT_TRUE(text.contains("  reserved: 0102abff\n"));
}

TEST(ImageDescription, BytesFromOutsideCannotSteerTheTerminalOrBreakJson) {
    ConfigImage image;
    // The name holds an escape character followed by "[2J", which clears a terminal, and then a
    // quote and a backslash, which would end or distort a quoted text.
    image.device().setName(QStringLiteral("a\x1b[2J\"b\\"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    image.device().setMainAHigh(nan);
    const QString text = DescribeImageText(image, false);
    // The escape character becomes the four visible characters \x1b, while the quote and the
    // backslash each get a backslash in front.
    EXPECT_TRUE(text.contains("  name: \"a\\x1b[2J\\\"b\\\\\"\n")) << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(0x1b)));
    EXPECT_TRUE(text.contains("  mainAHigh: nan\n"));
    // JSON has no notation for NaN, so the field becomes null; the text can still say "nan".
    EXPECT_TRUE(DescribeImage(image, false)["device"].toObject()["mainAHigh"].isNull());
}

TEST(ImageDescription, DiffListsTheChangedFieldsByName) {
    const ConfigImage first = sample();
    ConfigImage second = sample();
    EXPECT_TRUE(DiffImages(first, second, false).isEmpty());

    second.device().setName(QStringLiteral("Vtr-2E"));  // bytes behind the new zero stay
    second.user(0).setPassword(QStringLiteral("other"));
    second.snmpAgent().manager(2).setEnabled(0);
    second.autoPing(15).setApplyTo(3);
    const QVector<FieldDifference> diff = DiffImages(first, second, false);

    // The differences come in layout order, so the indexes below are fixed. The assertion ends the
    // test before a shorter list is indexed.
    ASSERT_EQ(diff.size(), 4);
    EXPECT_EQ(diff[0].path, "device.name");
    EXPECT_EQ(diff[0].first.toString(), "Vtr-2E20-M");
    EXPECT_EQ(diff[0].second.toString(), "Vtr-2E");
    EXPECT_EQ(diff[0].secondText, "\"Vtr-2E\"");
    EXPECT_EQ(diff[1].path, "users[0].password");
    // Both sides show the same mask, yet the change is listed: the comparison has to use the real
    // values, not the masked ones.
    EXPECT_EQ(diff[1].first.toString(), "********");
    EXPECT_EQ(diff[1].second.toString(), "********");
    EXPECT_EQ(diff[2].path, "snmpAgent.managers[2].enabled");
    EXPECT_EQ(diff[2].firstText, "1");
    EXPECT_EQ(diff[2].secondText, "0");
    EXPECT_EQ(diff[3].path, "autoPing[15].applyTo");
    EXPECT_EQ(diff[3].first.toInt(), -1);
    EXPECT_EQ(diff[3].second.toInt(), 3);

    EXPECT_EQ(DiffImages(first, second, true)[1].second.toString(), "other");
}

TEST(ImageDescription, DiffIgnoresBytesBehindATextsTerminatorButNotReservedBytes) {
    const ConfigImage first = sample();
    ConfigImage second = sample();
    // The name starts at 25 and has ten characters, so its zero is at 35. Offset 40 lies behind
    // that but still inside the 21-byte field.
    second.data()[25 + 15] = 'x';  // behind "Vtr-2E20-M\0"
    EXPECT_TRUE(DiffImages(first, second, false).isEmpty());
    // Reserved bytes have no terminator to stop at, so each of them counts.
    second.data()[2994 + 27] = 9;  // timed event 0, reserved2
    second.data()[0] = '2';        // version text
    const QVector<FieldDifference> diff = DiffImages(first, second, false);
    ASSERT_EQ(diff.size(), 2);
    EXPECT_EQ(diff[0].path, "version");
    EXPECT_EQ(diff[1].path, "timedEvents[0].reserved2");
    EXPECT_EQ(diff[1].second.toString(), "09");
}
