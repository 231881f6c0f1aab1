/*
 * Checks how config image fields change on their way from and to the device. The download
 * conversions alter the image in place, the timed event upload returns a converted copy of one
 * record, and the user upload writes the slot into the image first. The tests read raw bytes as
 * well as accessors, so offsets and byte order are fixed too.
 */
#include "config/WireMapping.h"

#include <gtest/gtest.h>

TEST(WireMapping, TimeYearCountsFrom1900OnTheDevice) {
    ConfigImage image;
    image.time().setYear(109);
    WireMapping::TimeAfterDownload(image);
    EXPECT_EQ(image.time().year(), 2009);
    EXPECT_EQ(image.data()[2975], 2009 & 0xFF);
    EXPECT_EQ(image.data()[2976], 2009 >> 8);
    image.time().setYear(65535);
    WireMapping::TimeAfterDownload(image);
    EXPECT_EQ(image.time().year(), 1899) << "16-bit addition wraps";
}

TEST(WireMapping, TimedEventApplyToOnDownload) {
    // Received 0 and 6 move up by one, 7 to 254 stay as they are in these samples, and 255 becomes
    // 0. So 6 and 7 both end as 7.
    const std::pair<int, int> cases[] = {{0, 1},     {6, 7},     {7, 7},  {8, 8},
                                         {100, 100}, {254, 254}, {255, 0}};
    for (auto [received, stored] : cases) {
        ConfigImage image;
        image.timedEvent(4).setApplyTo(static_cast<quint8>(received));
        WireMapping::TimedEventAfterDownload(image, 4);
        EXPECT_EQ(image.timedEvent(4).applyTo(), stored) << received;
    }
}

TEST(WireMapping, TimedEventUploadSendsYearsSince2000WithoutChangingTheImage) {
    ConfigImage image;
    auto event = image.timedEvent(2);
    event.setName(QStringLiteral("Spring"));
    event.setDay(15);
    event.setMonth(3);
    event.setYear(109);
    event.setApplyTo(5);
    const QByteArray before = image.toByteArray();

    const QByteArray sent = WireMapping::TimedEventForUpload(image, 2);
    ASSERT_EQ(sent.size(), 31);
    EXPECT_EQ(sent.left(7), QByteArray("Spring\0", 7));
    EXPECT_EQ(static_cast<quint8>(sent[24]), 15);
    EXPECT_EQ(static_cast<quint8>(sent[25]), 3);
    // 109 means 2009, sent as 109 - 100 = 9.
    EXPECT_EQ(static_cast<quint8>(sent[26]), 9);
    EXPECT_EQ(static_cast<quint8>(sent[30]), 5);
    EXPECT_EQ(image.toByteArray(), before);

    image.timedEvent(2).setYear(50);
    // 50 - 100 is -50, which wraps to 206 in a byte.
    EXPECT_EQ(static_cast<quint8>(WireMapping::TimedEventForUpload(image, 2)[26]), 206);
}

TEST(WireMapping, UserRecordCarriesItsSlot) {
    ConfigImage image;
    WireMapping::UserBeforeUpload(image, 11);
    EXPECT_EQ(image.data()[400 + 11 * 123], 11);
    EXPECT_EQ(image.user(11).slot(), 11);
}
