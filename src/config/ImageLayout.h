#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

// The fixed 3842-byte layout of a configuration image. Each field's offset is written once,
// below, next to its name; the section table and the typed views are built from these entries.
//
// Fields of the single-record sections carry their offset from the start of the image; fields of
// repeated records carry their offset inside the record.

enum class FieldType { UInt8, UInt16, Int16, UInt32, Float32, Text, Bytes, Records };

struct RecordDef;

struct FieldDef {
    const char* name;
    int offset;
    int size;  // for Records: the size of one record
    FieldType type;
    const RecordDef* records = nullptr;  // for Records: the layout of one record
    int count = 0;                       // for Records: how many follow each other
};

struct RecordDef {
    const char* name;
    int size;
    const FieldDef* fields;
    int fieldCount;
};

namespace VersionField {
inline constexpr FieldDef text{"version", 0, 11, FieldType::Text};
}

namespace HeaderFields {
inline constexpr FieldDef currentRating{"currentRating", 11, 4, FieldType::Float32};
inline constexpr FieldDef inputCount{"inputCount", 15, 1, FieldType::UInt8};
inline constexpr FieldDef modemFitted{"modemFitted", 16, 1, FieldType::UInt8};
inline constexpr FieldDef userCount{"userCount", 17, 1, FieldType::UInt8};
inline constexpr FieldDef groupCount{"groupCount", 18, 1, FieldType::UInt8};
inline constexpr FieldDef firmwareMajor{"firmwareMajor", 19, 1, FieldType::UInt8};
inline constexpr FieldDef firmwareMinor{"firmwareMinor", 20, 1, FieldType::UInt8};
inline constexpr FieldDef reserved{"reserved", 21, 4, FieldType::Bytes};
}  // namespace HeaderFields

namespace DeviceFields {
inline constexpr FieldDef name{"name", 25, 21, FieldType::Text};
inline constexpr FieldDef cycleTime{"cycleTime", 46, 1, FieldType::UInt8};
inline constexpr FieldDef delayTime{"delayTime", 47, 1, FieldType::UInt8};
inline constexpr FieldDef countryCode{"countryCode", 48, 1, FieldType::UInt8};
inline constexpr FieldDef uploadEnable{"uploadEnable", 49, 1, FieldType::UInt8};
inline constexpr FieldDef consoleTimeout{"consoleTimeout", 50, 2, FieldType::Int16};
inline constexpr FieldDef baudRate{"baudRate", 52, 4, FieldType::UInt32};
inline constexpr FieldDef mainAHigh{"mainAHigh", 56, 4, FieldType::Float32};
inline constexpr FieldDef mainBHigh{"mainBHigh", 60, 4, FieldType::Float32};
inline constexpr FieldDef mainALow{"mainALow", 64, 4, FieldType::Float32};
inline constexpr FieldDef mainBLow{"mainBLow", 68, 4, FieldType::Float32};
}  // namespace DeviceFields

namespace OutletFields {
inline constexpr FieldDef name{"name", 0, 21, FieldType::Text};
inline constexpr FieldDef initialState{"initialState", 21, 1, FieldType::UInt8};
inline constexpr FieldDef pingAddress{"pingAddress", 22, 16, FieldType::Text};
inline constexpr FieldDef pingAction{"pingAction", 38, 1, FieldType::UInt8};
inline constexpr FieldDef pingFrequency{"pingFrequency", 39, 1, FieldType::UInt8};
inline constexpr FieldDef pingCount{"pingCount", 40, 1, FieldType::UInt8};
}  // namespace OutletFields

namespace UserFields {
inline constexpr FieldDef slot{"slot", 0, 1, FieldType::UInt8};
inline constexpr FieldDef name{"name", 1, 21, FieldType::Text};
inline constexpr FieldDef outletMask{"outletMask", 22, 1, FieldType::UInt8};
inline constexpr FieldDef groupMask{"groupMask", 23, 1, FieldType::UInt8};
inline constexpr FieldDef role{"role", 24, 1, FieldType::UInt8};
inline constexpr FieldDef password{"password", 25, 21, FieldType::Text};
inline constexpr FieldDef email{"email", 46, 65, FieldType::Text};
inline constexpr FieldDef sendMail{"sendMail", 111, 1, FieldType::UInt8};
inline constexpr FieldDef pin{"pin", 112, 11, FieldType::Text};
}  // namespace UserFields

namespace GroupFields {
inline constexpr FieldDef name{"name", 0, 21, FieldType::Text};
inline constexpr FieldDef outletMask{"outletMask", 21, 1, FieldType::UInt8};
}  // namespace GroupFields

namespace IpAddressFields {
inline constexpr FieldDef mode{"mode", 2544, 1, FieldType::UInt8};
inline constexpr FieldDef address{"address", 2545, 16, FieldType::Text};
inline constexpr FieldDef netmask{"netmask", 2561, 16, FieldType::Text};
inline constexpr FieldDef gatewayAddress{"gatewayAddress", 2577, 16, FieldType::Text};
}  // namespace IpAddressFields

namespace WebServerFields {
inline constexpr FieldDef enabled{"enabled", 2593, 1, FieldType::UInt8};
inline constexpr FieldDef port{"port", 2594, 2, FieldType::UInt16};
inline constexpr FieldDef ssl{"ssl", 2596, 1, FieldType::UInt8};
}  // namespace WebServerFields

namespace TelnetServerFields {
inline constexpr FieldDef enabled{"enabled", 2597, 1, FieldType::UInt8};
inline constexpr FieldDef port{"port", 2598, 2, FieldType::UInt16};
}  // namespace TelnetServerFields

namespace SnmpManagerFields {
inline constexpr FieldDef address{"address", 0, 16, FieldType::Text};
inline constexpr FieldDef enabled{"enabled", 16, 1, FieldType::UInt8};
inline constexpr FieldDef all[] = {address, enabled};
inline constexpr RecordDef record{"SnmpManagerRecord", 17, all, 2};
}  // namespace SnmpManagerFields

namespace SnmpAgentFields {
inline constexpr FieldDef communityRead{"communityRead", 2600, 33, FieldType::Text};
inline constexpr FieldDef communityWrite{"communityWrite", 2633, 33, FieldType::Text};
inline constexpr FieldDef managers{
    "managers", 2666, 17, FieldType::Records, &SnmpManagerFields::record, 4};
}  // namespace SnmpAgentFields

namespace EmailFields {
inline constexpr FieldDef server{"server", 2734, 16, FieldType::Text};
inline constexpr FieldDef account{"account", 2750, 65, FieldType::Text};
inline constexpr FieldDef password{"password", 2815, 65, FieldType::Text};
inline constexpr FieldDef address{"address", 2880, 65, FieldType::Text};
inline constexpr FieldDef retryPause{"retryPause", 2945, 2, FieldType::UInt16};
inline constexpr FieldDef enabled{"enabled", 2947, 1, FieldType::UInt8};
}  // namespace EmailFields

namespace TimeFields {
inline constexpr FieldDef server{"server", 2948, 16, FieldType::Text};
inline constexpr FieldDef enabled{"enabled", 2964, 1, FieldType::UInt8};
inline constexpr FieldDef zone{"zone", 2965, 2, FieldType::Int16};
inline constexpr FieldDef hour{"hour", 2967, 2, FieldType::UInt16};
inline constexpr FieldDef minute{"minute", 2969, 2, FieldType::UInt16};
inline constexpr FieldDef day{"day", 2971, 2, FieldType::UInt16};
inline constexpr FieldDef month{"month", 2973, 2, FieldType::UInt16};
inline constexpr FieldDef year{"year", 2975, 2, FieldType::UInt16};
}  // namespace TimeFields

namespace SyslogFields {
inline constexpr FieldDef server{"server", 2977, 16, FieldType::Text};
inline constexpr FieldDef enabled{"enabled", 2993, 1, FieldType::UInt8};
}  // namespace SyslogFields

namespace TimedEventFields {
inline constexpr FieldDef name{"name", 0, 21, FieldType::Text};
inline constexpr FieldDef reserved1{"reserved1", 21, 1, FieldType::Bytes};
inline constexpr FieldDef minute{"minute", 22, 1, FieldType::UInt8};
inline constexpr FieldDef hour{"hour", 23, 1, FieldType::UInt8};
inline constexpr FieldDef day{"day", 24, 1, FieldType::UInt8};
inline constexpr FieldDef month{"month", 25, 1, FieldType::UInt8};
inline constexpr FieldDef year{"year", 26, 1, FieldType::UInt8};
inline constexpr FieldDef reserved2{"reserved2", 27, 1, FieldType::Bytes};
inline constexpr FieldDef repeat{"repeat", 28, 1, FieldType::UInt8};
inline constexpr FieldDef action{"action", 29, 1, FieldType::UInt8};
inline constexpr FieldDef applyTo{"applyTo", 30, 1, FieldType::UInt8};
}  // namespace TimedEventFields

namespace AutoPingFields {
inline constexpr FieldDef address{"address", 0, 16, FieldType::Text};
inline constexpr FieldDef action{"action", 16, 1, FieldType::UInt8};
inline constexpr FieldDef frequency{"frequency", 17, 2, FieldType::Int16};
inline constexpr FieldDef failCount{"failCount", 19, 1, FieldType::UInt8};
inline constexpr FieldDef applyTo{"applyTo", 20, 2, FieldType::Int16};
}  // namespace AutoPingFields

// Section numbers as they name the regions in download and upload requests.
enum SectionNumber : int {
    kHeaderSection = 1,
    kDeviceSection = 2,
    kOutletsSection = 3,
    kUsersSection = 4,
    kGroupsSection = 5,
    kIpAddressSection = 6,
    kWebServerSection = 7,
    kTelnetServerSection = 8,
    kSnmpAgentSection = 9,
    kEmailSection = 10,
    kTimeSection = 11,
    kSyslogSection = 12,
    kTimedEventsSection = 13,
    kAutoPingSection = 14,
    kRebootSection = 15,  // names no region: the reboot request
};

constexpr int kFirstSection = kHeaderSection;
constexpr int kLastSection = kAutoPingSection;
constexpr int kPageCount = 13;

struct SectionDef {
    int number;
    const char* codeName;   // "ipAddress": names in code, JSON and the command line's output
    const char* shortName;  // "ip": the command line's section list; empty for the Header
    const char* title;      // "IP Address": as the pages and the upload dialog name it
    int offset;
    int length;
    int recordSize;   // equals length for a single-record section
    int recordCount;  // 1 for a single-record section
    RecordDef layout;
    int page;  // -1 for the Header

    bool repeated() const { return recordCount > 1; }
    // Where record `index` starts, the base its field offsets count from.
    int recordBase(int index) const { return repeated() ? offset + index * recordSize : 0; }
};

// Section 1..14; throws AssertionFailure for any other number.
const SectionDef& Section(int number);
// The section a setup page (0..12) edits; throws AssertionFailure for any other index.
const SectionDef& SectionOfPage(int page);
// The section whose codeName or shortName is `name`; nullptr when there is none.
const SectionDef* FindSection(const QString& name);

// A field's value as a QVariant: numbers as int/uint/double, texts as QString, bytes as
// QByteArray. Not for Records fields.
QVariant ReadField(const quint8* recordBase, const FieldDef& field);

// The earlier layout 1.30: identical up to offset 2944, a 211-byte Email section without
// retryPause and enabled, and everything after it three bytes earlier.
namespace Layout130 {
constexpr int kImageSize = 3839;
constexpr int kEmailLength = 211;
constexpr int kTimeOffset = 2945;
constexpr int kSyslogOffset = 2974;
constexpr int kTimedEventsOffset = 2991;
constexpr int kAutoPingOffset = 3487;
}  // namespace Layout130
