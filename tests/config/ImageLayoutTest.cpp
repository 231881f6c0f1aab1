/*
 * Pins the byte layout of the configuration image to literal numbers, so that a change in the
 * layout tables cannot silently move data in stored files. Expected tables are compared with the
 * section and field definitions, a recursive walk proves that the fields fill their records
 * without gap or overlap, and the last test checks how offsets of layout 1.30 map to the current
 * image.
 */
#include "config/ImageLayout.h"

#include <gtest/gtest.h>

#include <set>

#include "config/ConfigImage.h"
#include "config/FileConversion.h"
#include "core/VtrError.h"

TEST(ImageLayout, SectionTableAsWrittenOut) {
    struct Row {
        int number, offset, length, recordSize, count, page;
        const char* title;
    };
    // Single sections have a count of 1 and a record size equal to their length. The Header has
    // page -1 because no page belongs to it, so pages run one behind the section numbers, less one
    // more: section 2 is page 0 and section 14 is page 12.
    const Row rows[] = {
        {1, 11, 14, 14, 1, -1, "Header"},
        {2, 25, 47, 47, 1, 0, "Device"},
        {3, 72, 328, 41, 8, 1, "Outlets"},
        {4, 400, 1968, 123, 16, 2, "Users"},
        {5, 2368, 176, 22, 8, 3, "Groups"},
        {6, 2544, 49, 49, 1, 4, "IP Address"},
        {7, 2593, 4, 4, 1, 5, "Web Server"},
        {8, 2597, 3, 3, 1, 6, "Telnet Server"},
        {9, 2600, 134, 134, 1, 7, "SNMP Agent"},
        {10, 2734, 214, 214, 1, 8, "Email"},
        {11, 2948, 29, 29, 1, 9, "Time"},
        {12, 2977, 17, 17, 1, 10, "Syslog"},
        {13, 2994, 496, 31, 16, 11, "Timed Events"},
        {14, 3490, 352, 22, 16, 12, "AutoPing"},
    };
    // The version text fills bytes 0 to 10, so the first section starts at 11.
    int expectedOffset = 11;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title);
        const SectionDef& s = Section(r.number);
        EXPECT_EQ(s.number, r.number);
        EXPECT_EQ(s.offset, r.offset);
        EXPECT_EQ(s.length, r.length);
        EXPECT_EQ(s.recordSize, r.recordSize);
        EXPECT_EQ(s.recordCount, r.count);
        // For the outlets this is 41 * 8 = 328.
        EXPECT_EQ(s.recordSize * s.recordCount, s.length);
        EXPECT_EQ(s.page, r.page);
        EXPECT_STREQ(s.title, r.title);
        EXPECT_EQ(s.offset, expectedOffset) << "gap or overlap before this section";
        // Each section must start where the one before ends: Header 11 + 14 = 25, which is the
        // Device offset.
        expectedOffset = s.offset + s.length;
        if (r.page >= 0) {
            // Comparing addresses proves that both lookups return the same table entry, not an
            // equal copy.
            EXPECT_EQ(&SectionOfPage(r.page), &s);
        }
    }
    // The last section ends at 3490 + 352 = 3842, which must also be the image size.
    EXPECT_EQ(expectedOffset, 3842);
    EXPECT_EQ(ConfigImage::kSize, 3842);
    // Sections are numbered 1 to 14 and pages 0 to 12. The values just outside must throw instead
    // of reading past a table.
    for (int bad : {0, 15, -1})
        EXPECT_THROW(Section(bad), AssertionFailure);
    for (int bad : {-1, 13})
        EXPECT_THROW(SectionOfPage(bad), AssertionFailure);
    // The search goes by code name, "ip", not by the title "IP Address". An unknown name gives a
    // null pointer and does not throw, so callers have to check the result.
    EXPECT_EQ(FindSection(QStringLiteral("ip"))->number, 6);
    EXPECT_EQ(FindSection(QStringLiteral("timedEvents"))->number, 13);
    EXPECT_EQ(FindSection(QStringLiteral("nothing")), nullptr);
}

namespace {

// Gives the fixed byte size of a number type. The other types take their size from the field
// definition, so they yield -1 and the caller skips the size check.
int sizeOf(FieldType t) {
    switch (t) {
        case FieldType::UInt8:
            return 1;
        case FieldType::UInt16:
        case FieldType::Int16:
            return 2;
        case FieldType::UInt32:
        case FieldType::Float32:
            return 4;
        default:
            return -1;
    }
}

// Every byte of a record belongs to exactly one field, and each number field has its type's size.
void expectRecordCovered(const RecordDef& record, int base, int end) {
    // One counter per byte of the record. `base` is the offset at which the record's own fields
    // start counting, and is subtracted to get the index.
    std::vector<int> owners(static_cast<size_t>(end - base), 0);
    for (int i = 0; i < record.fieldCount; ++i) {
        const FieldDef& f = record.fields[i];
        SCOPED_TRACE(f.name);
        // For nested records `size` is that of one record, so the whole field takes size times
        // count: the SNMP managers fill 17 * 4 = 68 bytes, 2666 to 2733.
        const int size = f.type == FieldType::Records ? f.size * f.count : f.size;
        if (sizeOf(f.type) > 0) {
            EXPECT_EQ(f.size, sizeOf(f.type));
        }
        if (f.type == FieldType::Records) {
            EXPECT_EQ(f.records->size, f.size);
        }
        // These two must be assertions that leave the function, because the loop below would
        // otherwise write outside `owners`.
        ASSERT_GE(f.offset, base);
        ASSERT_LE(f.offset + size, end);
        for (int b = f.offset; b < f.offset + size; ++b)
            owners[b - base]++;
        // Fields of a nested record are counted from the record's start, so the inner walk begins
        // at 0 whatever the outer base is.
        if (f.type == FieldType::Records)
            expectRecordCovered(*f.records, 0, f.size);
    }
    // A count of 0 is a gap between fields and a count of 2 or more an overlap.
    for (size_t b = 0; b < owners.size(); ++b)
        EXPECT_EQ(owners[b], 1) << record.name << " +" << b;
}

}  // namespace

TEST(ImageLayout, EveryFieldOwnsItsBytesExactlyOnce) {
    for (int n = kFirstSection; n <= kLastSection; ++n) {
        const SectionDef& s = Section(n);
        SCOPED_TRACE(s.title);
        // Repeated sections describe one record with offsets from 0, while single sections use
        // offsets in the whole image. A new section has to follow the same convention or the
        // bounds checks fail.
        if (s.repeated())
            expectRecordCovered(s.layout, 0, s.recordSize);
        else
            expectRecordCovered(s.layout, s.offset, s.offset + s.length);
    }
}

TEST(ImageLayout, FieldOffsetsAsWrittenOut) {
    struct Row {
        // A reference, so each row checks the definition itself and not a copy.
        const FieldDef& field;
        int offset, size;
    };
    // Rows of Outlet, User, Group, SnmpManager, TimedEvent and AutoPing fields are relative to
    // their record; the others are image offsets.
    const Row rows[] = {
        {VersionField::text, 0, 11},
        {HeaderFields::currentRating, 11, 4},
        {HeaderFields::inputCount, 15, 1},
        {HeaderFields::modemFitted, 16, 1},
        {HeaderFields::userCount, 17, 1},
        {HeaderFields::groupCount, 18, 1},
        {HeaderFields::firmwareMajor, 19, 1},
        {HeaderFields::firmwareMinor, 20, 1},
        {HeaderFields::reserved, 21, 4},
        {DeviceFields::name, 25, 21},
        {DeviceFields::cycleTime, 46, 1},
        {DeviceFields::delayTime, 47, 1},
        {DeviceFields::countryCode, 48, 1},
        {DeviceFields::uploadEnable, 49, 1},
        {DeviceFields::consoleTimeout, 50, 2},
        {DeviceFields::baudRate, 52, 4},
        {DeviceFields::mainAHigh, 56, 4},
        {DeviceFields::mainBHigh, 60, 4},
        {DeviceFields::mainALow, 64, 4},
        {DeviceFields::mainBLow, 68, 4},
        {OutletFields::name, 0, 21},
        {OutletFields::initialState, 21, 1},
        {OutletFields::pingAddress, 22, 16},
        {OutletFields::pingAction, 38, 1},
        {OutletFields::pingFrequency, 39, 1},
        {OutletFields::pingCount, 40, 1},
        {UserFields::slot, 0, 1},
        {UserFields::name, 1, 21},
        {UserFields::outletMask, 22, 1},
        {UserFields::groupMask, 23, 1},
        {UserFields::role, 24, 1},
        {UserFields::password, 25, 21},
        {UserFields::email, 46, 65},
        {UserFields::sendMail, 111, 1},
        {UserFields::pin, 112, 11},
        {GroupFields::name, 0, 21},
        {GroupFields::outletMask, 21, 1},
        {IpAddressFields::mode, 2544, 1},
        {IpAddressFields::address, 2545, 16},
        {IpAddressFields::netmask, 2561, 16},
        {IpAddressFields::gatewayAddress, 2577, 16},
        {WebServerFields::enabled, 2593, 1},
        {WebServerFields::port, 2594, 2},
        {WebServerFields::ssl, 2596, 1},
        {TelnetServerFields::enabled, 2597, 1},
        {TelnetServerFields::port, 2598, 2},
        {SnmpAgentFields::communityRead, 2600, 33},
        {SnmpAgentFields::communityWrite, 2633, 33},
        {SnmpAgentFields::managers, 2666, 17},
        {SnmpManagerFields::address, 0, 16},
        {SnmpManagerFields::enabled, 16, 1},
        {EmailFields::server, 2734, 16},
        {EmailFields::account, 2750, 65},
        {EmailFields::password, 2815, 65},
        {EmailFields::address, 2880, 65},
        {EmailFields::retryPause, 2945, 2},
        {EmailFields::enabled, 2947, 1},
        {TimeFields::server, 2948, 16},
        {TimeFields::enabled, 2964, 1},
        {TimeFields::zone, 2965, 2},
        {TimeFields::hour, 2967, 2},
        {TimeFields::minute, 2969, 2},
        {TimeFields::day, 2971, 2},
        {TimeFields::month, 2973, 2},
        {TimeFields::year, 2975, 2},
        {SyslogFields::server, 2977, 16},
        {SyslogFields::enabled, 2993, 1},
        {TimedEventFields::name, 0, 21},
        {TimedEventFields::reserved1, 21, 1},
        {TimedEventFields::minute, 22, 1},
        {TimedEventFields::hour, 23, 1},
        {TimedEventFields::day, 24, 1},
        {TimedEventFields::month, 25, 1},
        {TimedEventFields::year, 26, 1},
        {TimedEventFields::reserved2, 27, 1},
        {TimedEventFields::repeat, 28, 1},
        {TimedEventFields::action, 29, 1},
        {TimedEventFields::applyTo, 30, 1},
        {AutoPingFields::address, 0, 16},
        {AutoPingFields::action, 16, 1},
        {AutoPingFields::frequency, 17, 2},
        {AutoPingFields::failCount, 19, 1},
        {AutoPingFields::applyTo, 20, 2},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.field.offset, r.offset) << r.field.name;
        EXPECT_EQ(r.field.size, r.size) << r.field.name;
    }
    // The table holds only the size of one manager, 17, so the count is checked apart.
    EXPECT_EQ(SnmpAgentFields::managers.count, 4);
}

TEST(ImageLayout, Layout130IsThreeBytesShorterFromTheEmailEnd) {
    EXPECT_EQ(Layout130::kImageSize, ConfigImage::kSize - 3);
    // The first 211 bytes of the Email section keep their place; what follows moves three on.
    const int emailEnd130 = Section(kEmailSection).offset + 211;
    // The last byte that keeps its place is 2734 + 211 - 1 = 2944. The current Email section is
    // 214 bytes long, and its last three, retryPause and enabled, are what pushes the rest back.
    EXPECT_EQ(ImageOffsetOf(FileLayout::Layout130, emailEnd130 - 1), emailEnd130 - 1);
    struct Row {
        int offset130;
        int section;
    };
    // Section starts in layout 1.30. Each must land three bytes higher, for example 2945 on 2948
    // for Time and 3487 on 3490 for AutoPing.
    const Row rows[] = {
        {2945, kTimeSection},
        {2974, kSyslogSection},
        {2991, kTimedEventsSection},
        {3487, kAutoPingSection},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ImageOffsetOf(FileLayout::Layout130, r.offset130), Section(r.section).offset)
            << Section(r.section).title;
    // The end must fit as well: 3838 maps to 3841, the last byte of the image.
    EXPECT_EQ(ImageOffsetOf(FileLayout::Layout130, Layout130::kImageSize - 1),
              ConfigImage::kSize - 1);
}
