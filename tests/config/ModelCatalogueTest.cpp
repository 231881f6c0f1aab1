/*
 * Checks that MakeNewConfiguration writes exactly the expected bytes, and that models are found by
 * text and by tag. The working image and the Expected image both start filled with kOld; Expected
 * then receives each default by literal offset, so a byte that should stay untouched must still
 * hold kOld. Fixed template settings and a fixed clock keep the result the same on each run.
 */
#include "config/ModelCatalogue.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/VtrError.h"

namespace {

constexpr quint8 kOld = 0xA5;  // what the working copy held before New

// The image New must produce over a working copy of kOld bytes, written out offset by offset.
class Expected {
  public:
    Expected() { std::fill_n(bytes_, ConfigImage::kSize, kOld); }
    void zero(int offset, int length) { std::fill_n(bytes_ + offset, length, quint8{0}); }
    void u8(int offset, quint8 v) { bytes_[offset] = v; }
    void le(int offset, quint32 v, int size) {
        // Writes the lowest byte first, whatever the byte order of the machine: 2009 is 0x07D9 and
        // becomes D9 07.
        for (int i = 0; i < size; ++i)
            bytes_[offset + i] = static_cast<quint8>(v >> (8 * i));
    }
    // The text and one zero byte; what lies behind stays.
    void text(int offset, const char* t) { std::memcpy(bytes_ + offset, t, std::strlen(t) + 1); }
    // The text, then zero bytes to the end of the field.
    void wholeText(int offset, int width, const char* t) {
        // Clearing comes first because the copy below leaves out the terminator. The text must
        // therefore be shorter than `width` to end in a zero.
        zero(offset, width);
        std::memcpy(bytes_ + offset, t, std::strlen(t));
    }
    const quint8* data() const { return bytes_; }

  private:
    quint8 bytes_[ConfigImage::kSize];
};

// The template texts are all different, so a value written to the wrong field shows up.
InstallationSettings templateSettings() {
    InstallationSettings s = InstallationSettings::defaults();
    s.templateAdminName = QStringLiteral("chief");
    s.templateAdminPassword = QStringLiteral("s3cr3");
    s.templateReadCommunity = QStringLiteral("reader");
    s.templateWriteCommunity = QStringLiteral("writer1");
    s.templateTimeServer = QStringLiteral("10.20.30.40");
    return s;
}

const QDateTime kNow(QDate(2009, 3, 15), QTime(14, 27, 5));

// The rating comes as raw float bits, so the expectation does not depend on a float conversion:
// 0x41A00000 is stored as 00 00 A0 41.
Expected expectedNew(const char* model, quint8 inputs, quint8 modem, quint32 ratingBits) {
    Expected e;
    e.wholeText(0, 11, "1.60");
    e.le(11, ratingBits, 4);
    e.u8(15, inputs);
    e.u8(16, modem);
    e.u8(17, 1);  // userCount
    e.u8(18, 0);  // groupCount
    // 19..24 (firmware, reserved) untouched.
    e.wholeText(25, 21, model);
    e.u8(46, 10);
    e.u8(47, 1);
    e.u8(48, 181);
    e.u8(49, 1);
    e.le(50, 120, 2);
    e.le(52, 115200, 4);
    e.le(56, ratingBits, 4);
    e.le(60, ratingBits, 4);
    // 64..71 (low alarms) untouched.
    for (int n = 1; n <= 8; ++n) {
        const int base = 72 + 41 * (n - 1);
        const std::string name = "Outlet" + std::to_string(n);
        // Only the name and its zero are written: "Outlet1" takes bytes 0 to 7 of the field, and
        // bytes 8 to 20 keep kOld.
        e.text(base, name.c_str());
        e.u8(base + 21, 1);
        e.wholeText(base + 22, 16, "0.0.0.0");
        e.u8(base + 38, 0);
        e.u8(base + 39, 10);
        e.u8(base + 40, 3);
    }
    // The whole Users section is cleared first and user 0 filled in afterwards, so this order
    // matters. Byte 400, its slot, stays 0.
    e.zero(400, 1968);
    e.wholeText(401, 21, "chief");
    e.u8(422, 0xFF);
    e.u8(423, 0xFF);
    e.u8(424, 1);
    e.wholeText(425, 21, "s3cr3");
    e.zero(2368, 176);
    e.u8(2544, 2);
    e.wholeText(2545, 16, "192.168.0.254");
    e.wholeText(2561, 16, "255.255.255.0");
    e.wholeText(2577, 16, "0.0.0.0");
    e.u8(2593, 1);
    e.le(2594, 80, 2);
    e.u8(2596, 0);
    e.u8(2597, 1);
    e.le(2598, 23, 2);
    e.wholeText(2600, 33, "reader");
    e.wholeText(2633, 33, "writer1");
    for (int m = 0; m < 4; ++m) {
        e.wholeText(2666 + 17 * m, 16, "0.0.0.0");
        e.u8(2682 + 17 * m, 0);
    }
    // Clears the Email section, then sets the one value that is not zero, the retry pause of 10.
    e.zero(2734, 214);
    e.le(2945, 10, 2);
    e.u8(2947, 0);
    e.wholeText(2948, 16, "10.20.30.40");
    e.u8(2964, 1);
    // As a 16-bit number -4 is 65536 - 4 = 65532, or 0xFFFC.
    e.le(2965, 0xFFFC, 2);  // -4
    e.le(2967, 14, 2);
    e.le(2969, 27, 2);
    e.le(2971, 15, 2);
    e.le(2973, 3, 2);
    e.le(2975, 2009, 2);
    e.zero(2977, 17);
    e.zero(2994, 496);
    for (int a = 0; a < 16; ++a) {
        const int base = 3490 + 22 * a;
        const std::string address = "192.168.0." + std::to_string(a + 1);
        e.text(base, address.c_str());
        e.u8(base + 16, 0);
        e.le(base + 17, 2, 2);
        e.u8(base + 19, 3);
        // 0xFFFF is -1 in the signed 16-bit applyTo field.
        e.le(base + 20, 0xFFFF, 2);
    }
    return e;
}

void expectImage(const ConfigImage& image, const Expected& expected, const char* what) {
    // Stops at the first wrong byte, since one shifted field could otherwise report thousands. It
    // only leaves this helper, so the remaining models are still checked.
    for (int i = 0; i < ConfigImage::kSize; ++i)
        ASSERT_EQ(image.data()[i], expected.data()[i]) << what << " at offset " << i;
}

ConfigImage oldImage() {
    ConfigImage image;
    std::fill_n(image.data(), ConfigImage::kSize, kOld);
    return image;
}

}  // namespace

TEST(ModelCatalogue, NewWritesEveryDefaultAtItsOffsetAndNothingElse) {
    // The four cases cover one and two inputs, with and without a modem, and both ratings.
    const struct {
        const char* model;
        quint8 inputs;
        quint8 modem;
        quint32 ratingBits;
    } cases[] = {
        {"Vtr-2E20-M", 2, 1, 0x41A00000},  // 20.0f
        {"Vtr-E10", 1, 0, 0x41700000},     // 15.0f: the E10 models are rated 15
        {"Vtr-U15-M", 1, 1, 0x41700000},
        {"Vtr-2U20", 2, 0, 0x41A00000},
    };
    for (const auto& c : cases) {
        const ModelInfo* model = FindModel(QString::fromLatin1(c.model));
        ASSERT_NE(model, nullptr) << c.model;
        ConfigImage image = oldImage();
        MakeNewConfiguration(image, *model, templateSettings(), kNow);
        expectImage(image, expectedNew(c.model, c.inputs, c.modem, c.ratingBits), c.model);
    }
}

TEST(ModelCatalogue, TemplateTextsLongerThanTheirFieldAreCut) {
    InstallationSettings s = templateSettings();
    s.templateAdminName = QString(25, QLatin1Char('n'));
    s.templateReadCommunity = QString(40, QLatin1Char('r'));
    ConfigImage image = oldImage();
    MakeNewConfiguration(image, ModelByTag(0), s, kNow);
    // A text field keeps its last byte for the zero: 21 bytes hold 20 characters and 33 bytes hold
    // 32.
    EXPECT_EQ(image.user(0).name(), QString(20, QLatin1Char('n')));
    EXPECT_EQ(image.data()[401 + 20], 0);
    EXPECT_EQ(image.snmpAgent().communityRead(), QString(32, QLatin1Char('r')));
    EXPECT_EQ(image.data()[2600 + 32], 0);
    EXPECT_EQ(image.data()[2633], 'w');  // the next field is intact
}

TEST(ModelCatalogue, TwoNewConfigurationsDifferOnlyInTheClock) {
    ConfigImage first = oldImage();
    ConfigImage second = oldImage();
    MakeNewConfiguration(first, ModelByTag(15), templateSettings(), kNow);
    // Thirty hours later is 20:27 on the next day, so both the hour and the day differ.
    MakeNewConfiguration(second, ModelByTag(15), templateSettings(), kNow.addSecs(3600 * 30));
    EXPECT_FALSE(first.sectionEquals(second, kTimeSection));
    // With the Time section made equal, comparing the whole images proves that nothing else
    // depends on the clock. This works because both started from the same old bytes.
    second.copySectionFrom(first, kTimeSection);
    EXPECT_EQ(first, second);
}

TEST(ModelCatalogue, ModelsAreFoundByTheirExactText) {
    EXPECT_EQ(FindModel("Vtr-2E20-M"), &ModelByTag(15));
    EXPECT_EQ(FindModel("Vtr-U15"), &ModelByTag(0));
    // Wrong case, a trailing blank, a cut text, an empty text and an unknown model: none may
    // match, not even nearly.
    for (const char* wrong : {"vtr-2e20-m", "Vtr-2E20-M ", "Vtr-2E20-", "", "Vtr-E30"})
        EXPECT_EQ(FindModel(QString::fromLatin1(wrong)), nullptr) << wrong;
    EXPECT_THROW(ModelByTag(16), AssertionFailure);
    EXPECT_THROW(ModelByTag(-1), AssertionFailure);

    // Tags follow the menu order; a leading "2" means two inputs, a trailing "-M" a modem,
    // "20" a rating of 20 and everything else 15.
    for (int tag = 0; tag < kModelCount; ++tag) {
        const ModelInfo& m = ModelByTag(tag);
        const QString text = QString::fromLatin1(m.text);
        EXPECT_EQ(m.tag, tag);
        EXPECT_EQ(m.inputCount, text.startsWith("Vtr-2") ? 2 : 1) << m.text;
        EXPECT_EQ(m.modem, text.endsWith("-M")) << m.text;
        // The leading "2" is followed by a letter, so it cannot form a false "20": "Vtr-2U15-M"
        // contains none and is rated 15.
        EXPECT_EQ(m.rating, text.contains("20") ? 20.0f : 15.0f) << m.text;
    }
    // The loop checks each entry only against its own text. These two fix which text belongs to
    // which tag.
    EXPECT_STREQ(ModelByTag(8).text, "Vtr-E10");
    EXPECT_STREQ(ModelByTag(3).text, "Vtr-2U15-M");
}
