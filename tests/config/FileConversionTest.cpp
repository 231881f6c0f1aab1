/*
 * Tests the conversion of older plaintext layouts into the current image, working on byte buffers
 * without files or encryption. The version text selects a layout, the layout sets a minimum
 * length, and the matching converter writes into an image that the caller supplies. Bytes the old
 * layout cannot provide either get a default or keep what that image held before, and the 0xA5
 * marking tells these apart. The final test checks the offset mapping, which has to agree with
 * where the converters put the bytes.
 */
#include "config/FileConversion.h"

#include <gtest/gtest.h>

#include "config/FileFixtures.h"
#include "core/VtrError.h"

using namespace FileFixtures;

namespace {

quint8 at(const ConfigImage& image, int offset) {
    return image.data()[offset];
}

// A working copy with every byte 0xA5, so bytes a conversion must not write stand out.
ConfigImage markedImage() {
    ConfigImage image;
    std::fill_n(image.data(), ConfigImage::kSize, quint8{0xA5});
    return image;
}

}  // namespace

TEST(FileConversion, LayoutIsChosenByTheExactVersionText) {
    EXPECT_EQ(LayoutOfVersion("1.60"), FileLayout::Current);
    EXPECT_EQ(LayoutOfVersion("1.30"), FileLayout::Layout130);
    // Near misses such as "1.6" or "1.60 " with a space count as early too: the text is compared
    // exactly, not by prefix or as a number.
    for (const char* other : {"", "1.6", "1.60 ", "1.3", "1.20", "garbage"})
        EXPECT_EQ(LayoutOfVersion(QString::fromLatin1(other)), FileLayout::Early) << other;
    // The 1.30 layout is three bytes shorter than the image because it lacks retryPause (two
    // bytes) and enabled (one byte).
    EXPECT_EQ(RequiredPlaintextLength(FileLayout::Current), 3842);
    EXPECT_EQ(RequiredPlaintextLength(FileLayout::Layout130), 3839);
    EXPECT_EQ(RequiredPlaintextLength(FileLayout::Early), 3481);
}

TEST(FileConversion, From130MovesTheSectionsBehindEmailThreeBytesUp) {
    ConfigImage image = markedImage();
    ConvertFrom130(Plaintext130(), image);

    EXPECT_EQ(image.versionText(), "1.30");  // copied; a save writes "1.60"
    EXPECT_EQ(at(image, 14), 0x41);          // rating 20.0 unchanged in place
    EXPECT_EQ(image.device().name(), "Old Rack");
    EXPECT_EQ(image.email().account(), "mail");
    // The last byte in front of the gap. It stays in place, and everything from 2945 of the file
    // onwards moves up by three.
    EXPECT_EQ(at(image, 2944), 'Z');
    // The two fields layout 1.30 lacks: retryPause 10 (0A 00), enabled 0.
    EXPECT_EQ(at(image, 2945), 10);
    EXPECT_EQ(at(image, 2946), 0);
    EXPECT_EQ(at(image, 2947), 0);
    EXPECT_EQ(image.time().server(), "10.1.1.1");  // at 2948
    // 2009 is 0x07D9, stored as D9 07.
    EXPECT_EQ(at(image, 2975), 2009 & 0xFF);
    EXPECT_EQ(at(image, 2976), 2009 >> 8);
    EXPECT_EQ(at(image, 2993), 1);  // Syslog enabled
    EXPECT_EQ(image.timedEvent(0).name(), "Nightly");
    EXPECT_EQ(image.autoPing(0).address(), "10.0.0.1");  // at 3490
    EXPECT_EQ(at(image, 3820 + 16), 5);                  // AutoPing 15 action
    // Every other byte of the image came from the file.
    const QByteArray p = Plaintext130();
    // Image byte 2948 comes from file byte 2945, and image byte 3841 from file byte 3838. A wrong
    // shift in some section would fail here even if the named fields above happened to match.
    for (int i = 0; i < ConfigImage::kSize; ++i) {
        if (i < 2945 || i > 2947) {
            ASSERT_EQ(at(image, i), static_cast<quint8>(p[i < 2945 ? i : i - 3])) << i;
        }
    }
}

TEST(FileConversion, FromEarlyPlacesEverySectionAndDerivesAutoPingFromTheOutlets) {
    ConfigImage image = markedImage();
    ConvertFromEarly(PlaintextEarly(), image);

    // Bytes 0..13 zeroed, then the header's first eight bytes copied over 11..18.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(at(image, i), 0) << i;
    EXPECT_EQ(image.versionText(), "");
    // The float occupies bytes 11 to 14. Bytes 11 to 13 are zeroed first and then overwritten by
    // the header copy, so the rating would be damaged if the two steps were swapped.
    EXPECT_FLOAT_EQ(image.header().currentRating(), 20.0f);
    EXPECT_EQ(at(image, 15), 2);
    EXPECT_EQ(at(image, 16), 1);
    EXPECT_EQ(at(image, 17), 3);
    EXPECT_EQ(at(image, 18), 1);
    // What the early layout lacks keeps the working copy's bytes: firmware and reserved.
    for (int i = 19; i < 25; ++i)
        EXPECT_EQ(at(image, i), 0xA5) << i;
    EXPECT_EQ(image.device().name(), "Early Bar");
    EXPECT_EQ(at(image, 46), 7);
    EXPECT_EQ(image.outlet(3).pingAddress(), "10.0.0.9");
    EXPECT_EQ(image.user(0).name(), "boss");  // at 401
    EXPECT_EQ(image.email().account(), "mail");
    EXPECT_EQ(image.email().retryPause(), 10);
    EXPECT_EQ(image.email().enabled(), 0);
    EXPECT_EQ(at(image, 2975), 2008 & 0xFF);
    EXPECT_EQ(at(image, 2993), 1);
    EXPECT_EQ(image.timedEvent(0).name(), "Nightly");
    EXPECT_EQ(image.timedEvent(15).name(), "Last");

    // Outlet 3 (record 2) with pingAction 2: a full entry that applies to it.
    const auto entry2 = image.autoPing(2);
    EXPECT_EQ(entry2.address(), "10.0.0.9");
    EXPECT_EQ(entry2.action(), 2);
    EXPECT_EQ(entry2.frequency(), 5);
    EXPECT_EQ(entry2.failCount(), 4);
    EXPECT_EQ(entry2.applyTo(), 2);
    // All 16 address bytes are the outlet's, zeros behind the text included.
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(at(image, 3490 + 2 * 22 + i), 0) << i;
    // Outlet 1 with pingAction 0: its values, but applyTo is not written.
    const auto entry0 = image.autoPing(0);
    EXPECT_EQ(entry0.address(), "1.2.3.4");
    EXPECT_EQ(entry0.action(), 0);
    EXPECT_EQ(entry0.frequency(), 7);
    EXPECT_EQ(entry0.failCount(), 8);
    // A pingAction of 0 leaves the previous applyTo of the working copy in place, so the result
    // depends on the image passed in.
    EXPECT_EQ(at(image, 3490 + 20), 0xA5);
    EXPECT_EQ(at(image, 3490 + 21), 0xA5);
    // The frequency is widened without sign: 200 stays 200.
    EXPECT_EQ(image.autoPing(7).frequency(), 200);
    EXPECT_EQ(image.autoPing(7).applyTo(), 7);

    // Entries 8..15: frequency 10 and failCount 3; address, action, applyTo untouched.
    for (int e = 8; e < 16; ++e) {
        // Within an entry the address is bytes 0 to 15, action 16, frequency 17 and 18, failCount
        // 19 and applyTo 20 and 21. Just the middle two values are set for entries without an
        // outlet.
        const int base = 3490 + 22 * e;
        EXPECT_EQ(image.autoPing(e).frequency(), 10) << e;
        EXPECT_EQ(image.autoPing(e).failCount(), 3) << e;
        EXPECT_EQ(at(image, base), 0xA5) << e;
        EXPECT_EQ(at(image, base + 15), 0xA5) << e;
        EXPECT_EQ(at(image, base + 16), 0xA5) << e;
        EXPECT_EQ(at(image, base + 20), 0xA5) << e;
    }
}

TEST(FileConversion, AnyOtherVersionTextIsTreatedAsEarly) {
    ConfigImage image;
    // The converter does not check the version text; choosing the layout is the caller's step. The
    // odd bytes are dropped and the image gets a blank version.
    ConvertFromEarly(PlaintextEarly("\x7f\x01junk"), image);
    EXPECT_EQ(image.versionText(), "");
    EXPECT_EQ(image.device().name(), "Early Bar");
}

TEST(FileConversion, ShortPlaintextIsRefusedBeforeAnythingChanges) {
    struct Case {
        const char* what;
        QByteArray plaintext;
        void (*convert)(const QByteArray&, ConfigImage&);
    };
    // 3838 and 3480 are one below the required 3839 and 3481. The very short inputs would also
    // fail on the header, but must give the same message.
    const Case cases[] = {
        {"1.30 one byte short", Plaintext130().left(3838), &ConvertFrom130},
        {"1.30 empty", QByteArray(), &ConvertFrom130},
        {"early one byte short", PlaintextEarly().left(3480), &ConvertFromEarly},
        {"early of 11 bytes", PlaintextEarly().left(11), &ConvertFromEarly},
    };
    for (const Case& c : cases) {
        ConfigImage image = markedImage();
        try {
            c.convert(c.plaintext, image);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FileError& e) {
            EXPECT_EQ(e.message(), "Read beyond end of file") << c.what;
        }
        // Equality with a freshly marked image shows that the length is checked before the first
        // write, so a caller can keep using its image after the error.
        EXPECT_EQ(image, markedImage()) << c.what;
    }
}

TEST(FileConversion, LongerPlaintextUsesOnlyItsLayoutsBytes) {
    QByteArray p = Plaintext130();
    // 3839 and 17 bytes give 3856, the length of a saved file. Image byte 3841 takes file byte
    // 3838, a zero; 0x77 there would mean the filler was read.
    p.append(QByteArray(17, '\x77'));
    ConfigImage image;
    ConvertFrom130(p, image);
    EXPECT_EQ(at(image, 3841), 0);
}

TEST(FileConversion, PlaintextOffsetsMapToTheirImagePlaces) {
    EXPECT_EQ(ImageOffsetOf(FileLayout::Current, 3841), 3841);
    EXPECT_EQ(ImageOffsetOf(FileLayout::Current, 3842), -1);
    EXPECT_EQ(ImageOffsetOf(FileLayout::Layout130, 2944), 2944);
    EXPECT_EQ(ImageOffsetOf(FileLayout::Layout130, 2945), 2948);
    EXPECT_EQ(ImageOffsetOf(FileLayout::Layout130, 3838), 3841);
    EXPECT_EQ(ImageOffsetOf(FileLayout::Early, 5), -1);  // the version text goes nowhere
    EXPECT_EQ(ImageOffsetOf(FileLayout::Early, 18), 18);
    // The early layout lacks six bytes at 19 to 24, so the shift is 6 from here on. It grows to 9
    // at 2939, behind the three missing email bytes. The last early byte, 3480, thus lands at
    // 3489, right before the AutoPing table, which has no source bytes of its own.
    EXPECT_EQ(ImageOffsetOf(FileLayout::Early, 19), 25);
    EXPECT_EQ(ImageOffsetOf(FileLayout::Early, 2938), 2944);
    EXPECT_EQ(ImageOffsetOf(FileLayout::Early, 2939), 2948);
    EXPECT_EQ(ImageOffsetOf(FileLayout::Early, 3480), 3489);
    EXPECT_EQ(ImageOffsetOf(FileLayout::Early, 3481), -1);
}
