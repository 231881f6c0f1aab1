/*
 * Holds the table of the image's sections and the access to a field through its FieldDef. The
 * lookups by number, page and name all lead into this one constant table, so their results stay
 * valid while the program runs. A caller adds a section's recordBase to the image start and passes
 * the sum to ReadField or WriteField, which add the field's offset and convert by its type.
 * Neither can check that pointer: it must be the start of the image for single-record sections and
 * the start of the record for repeated ones.
 */
#include "config/ImageLayout.h"

#include "core/Bytes.h"
#include "core/VtrError.h"

namespace {

// N is deduced from the array, so the field count cannot drift from the field list. The result
// only points to `fields`, which must therefore have static lifetime, as the `all` arrays do.
template <int N>
constexpr RecordDef record(const char* name, int size, const FieldDef (&fields)[N]) {
    return RecordDef{name, size, fields, N};
}

// clang-format off
const SectionDef kSections[] = {
    {kHeaderSection,       "header",       "",        "Header",         11,  14,   14,  1, record("HeaderSection", 14, HeaderFields::all), -1},
    {kDeviceSection,       "device",       "device",  "Device",         25,  47,   47,  1, record("DeviceSection", 47, DeviceFields::all), 0},
    {kOutletsSection,      "outlets",      "outlets", "Outlets",        72,  328,  41,  8, record("OutletRecord", 41, OutletFields::all), 1},
    {kUsersSection,        "users",        "users",   "Users",          400, 1968, 123, 16, record("UserRecord", 123, UserFields::all), 2},
    {kGroupsSection,       "groups",       "groups",  "Groups",         2368, 176, 22,  8, record("GroupRecord", 22, GroupFields::all), 3},
    {kIpAddressSection,    "ipAddress",    "ip",      "IP Address",     2544, 49,  49,  1, record("IpAddressSection", 49, IpAddressFields::all), 4},
    {kWebServerSection,    "webServer",    "web",     "Web Server",     2593, 4,   4,   1, record("WebServerSection", 4, WebServerFields::all), 5},
    {kTelnetServerSection, "telnetServer", "telnet",  "Telnet Server",  2597, 3,   3,   1, record("TelnetServerSection", 3, TelnetServerFields::all), 6},
    {kSnmpAgentSection,    "snmpAgent",    "snmp",    "SNMP Agent",     2600, 134, 134, 1, record("SnmpAgentSection", 134, SnmpAgentFields::all), 7},
    {kEmailSection,        "email",        "email",   "Email",          2734, 214, 214, 1, record("EmailSection", 214, EmailFields::all), 8},
    {kTimeSection,         "time",         "time",    "Time",           2948, 29,  29,  1, record("TimeSection", 29, TimeFields::all), 9},
    {kSyslogSection,       "syslog",       "syslog",  "Syslog",         2977, 17,  17,  1, record("SyslogSection", 17, SyslogFields::all), 10},
    {kTimedEventsSection,  "timedEvents",  "events",  "Timed Events",   2994, 496, 31,  16, record("TimedEventRecord", 31, TimedEventFields::all), 11},
    {kAutoPingSection,     "autoPing",     "autoping", "AutoPing",      3490, 352, 22,  16, record("AutoPingRecord", 22, AutoPingFields::all), 12},
};
// clang-format on

}  // namespace

const SectionDef& Section(int number) {
    // kRebootSection (15) is refused too, since it has no row in the table.
    if (number < kFirstSection || number > kLastSection)
        throw AssertionFailure(QStringLiteral("No configuration section %1.").arg(number));
    // The number serves as an index, so the rows must stay in section order without gaps:
    // Section(4) is row 3, the users at offset 400.
    return kSections[number - kFirstSection];
}

const SectionDef& SectionOfPage(int page) {
    if (page < 0 || page >= kPageCount)
        throw AssertionFailure(QStringLiteral("No setup page %1.").arg(page));
    // The Header, section 1, has no page, so page 0 is section 2 (Device) and page 12 is section
    // 14 (AutoPing). The table's page column has to agree with this sum.
    return Section(page + 2);
}

const SectionDef* FindSection(const QString& name) {
    for (const SectionDef& s : kSections) {
        // Names must match exactly, including case. Testing the first character of shortName keeps
        // an empty search text from matching a section that has no short name.
        if (name == QLatin1String(s.codeName) ||
            (*s.shortName && name == QLatin1String(s.shortName)))
            return &s;
    }
    return nullptr;
}

// The variant's type follows the field's type, so callers can convert it without looking at the
// bytes. Multi-byte fields may start at odd offsets, such as the time zone at 2965, so `p` must
// not be dereferenced as a wider type.
QVariant ReadField(const quint8* recordBase, const FieldDef& field) {
    const quint8* p = recordBase + field.offset;
    switch (field.type) {
        case FieldType::UInt8:
            return QVariant(static_cast<uint>(*p));
        case FieldType::UInt16:
            return QVariant(static_cast<uint>(Bytes::get<quint16>(p)));
        case FieldType::Int16:
            return QVariant(static_cast<int>(Bytes::get<qint16>(p)));
        case FieldType::UInt32:
            return QVariant(static_cast<qulonglong>(Bytes::get<quint32>(p)));
        case FieldType::Float32:
            return QVariant(static_cast<double>(Bytes::get<float>(p)));
        case FieldType::Text:
            return QVariant(Bytes::readText(p, field.size));
        case FieldType::Bytes:
            // This constructor copies exactly `size` bytes, zeros included, so the value does not
            // depend on the image afterwards.
            return QVariant(QByteArray(reinterpret_cast<const char*>(p), field.size));
        case FieldType::Records:
            // Leaves the switch for the throw below: a nested record has no single value, and
            // callers have to walk field.records instead.
            break;
    }
    throw AssertionFailure(
        QStringLiteral("Field %1 holds records, not a value.").arg(QLatin1String(field.name)));
}

// Ranges are the caller's concern: 300 written to a UInt8 field stores 44 (300 - 256), and a value
// that does not convert to a number stores 0.
void WriteField(quint8* recordBase, const FieldDef& field, const QVariant& value) {
    quint8* p = recordBase + field.offset;
    switch (field.type) {
        case FieldType::UInt8:
            *p = static_cast<quint8>(value.toUInt());
            return;
        case FieldType::UInt16:
            Bytes::put<quint16>(p, static_cast<quint16>(value.toUInt()));
            return;
        case FieldType::Int16:
            Bytes::put<qint16>(p, static_cast<qint16>(value.toInt()));
            return;
        case FieldType::UInt32:
            Bytes::put<quint32>(p, static_cast<quint32>(value.toULongLong()));
            return;
        case FieldType::Float32:
            Bytes::put<float>(p, value.toFloat());
            return;
        case FieldType::Text:
            Bytes::writeText(p, field.size, value.toString());
            return;
        case FieldType::Bytes: {
            const QByteArray bytes = value.toByteArray();
            // Runs over the field's width, not the value's, so old bytes never survive and the
            // next field is not touched: two bytes written to a four-byte field are followed by
            // two zeros.
            for (int i = 0; i < field.size; ++i)
                p[i] = i < bytes.size() ? static_cast<quint8>(bytes[i]) : 0;
            return;
        }
        case FieldType::Records:
            break;
    }
    // Reached before anything is written, so the image is unchanged when this throws.
    throw AssertionFailure(
        QStringLiteral("Field %1 holds records, not a value.").arg(QLatin1String(field.name)));
}
