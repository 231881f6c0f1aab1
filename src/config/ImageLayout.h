#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <type_traits>

// The fixed 3842-byte layout of a configuration image. Each field's offset is written once,
// below, next to its name; the section table and the typed views are built from these entries.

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

// The field type that holds values of the C++ type T in the typed views.
template <typename T>
constexpr FieldType FieldTypeOf() {
    if constexpr (std::is_same_v<T, quint8>)
        return FieldType::UInt8;
    else if constexpr (std::is_same_v<T, quint16>)
        return FieldType::UInt16;
    else if constexpr (std::is_same_v<T, qint16>)
        return FieldType::Int16;
    else if constexpr (std::is_same_v<T, quint32>)
        return FieldType::UInt32;
    else if constexpr (std::is_same_v<T, float>)
        return FieldType::Float32;
    else if constexpr (std::is_same_v<T, QString>)
        return FieldType::Text;
    else if constexpr (std::is_same_v<T, QByteArray>)
        return FieldType::Bytes;
    else
        static_assert(sizeof(T) == 0, "no field type holds this C++ type");
}

// True when a typed view of C++ type T may read and write `field`: texts and byte runs take any
// width, a number exactly the size of its type.
template <typename T>
constexpr bool ViewFits(const FieldDef& field) {
    return field.type == FieldTypeOf<T>() &&
           (!std::is_arithmetic_v<T> || field.size == static_cast<int>(sizeof(T)));
}

// The fields of each record in byte order, one row per field:
//     X(C++ type, name, setter, offset, width)
// Each row makes the field's FieldDef (DeviceFields::cycleTime, in DeviceFields::all) and the
// getter and setter of its typed view in ConfigImage.h, which checks the type against the width.
// Fields of the single-record sections count their offset from the start of the image; fields of
// repeated records count it from the start of the record.

#define VTR_HEADER_FIELDS(X)                          \
    X(float, currentRating, setCurrentRating, 11, 4)  \
    X(quint8, inputCount, setInputCount, 15, 1)       \
    X(quint8, modemFitted, setModemFitted, 16, 1)     \
    X(quint8, userCount, setUserCount, 17, 1)         \
    X(quint8, groupCount, setGroupCount, 18, 1)       \
    X(quint8, firmwareMajor, setFirmwareMajor, 19, 1) \
    X(quint8, firmwareMinor, setFirmwareMinor, 20, 1) \
    X(QByteArray, reserved, setReserved, 21, 4)

#define VTR_DEVICE_FIELDS(X)                            \
    X(QString, name, setName, 25, 21)                   \
    X(quint8, cycleTime, setCycleTime, 46, 1)           \
    X(quint8, delayTime, setDelayTime, 47, 1)           \
    X(quint8, countryCode, setCountryCode, 48, 1)       \
    X(quint8, uploadEnable, setUploadEnable, 49, 1)     \
    X(qint16, consoleTimeout, setConsoleTimeout, 50, 2) \
    X(quint32, baudRate, setBaudRate, 52, 4)            \
    X(float, mainAHigh, setMainAHigh, 56, 4)            \
    X(float, mainBHigh, setMainBHigh, 60, 4)            \
    X(float, mainALow, setMainALow, 64, 4)              \
    X(float, mainBLow, setMainBLow, 68, 4)

#define VTR_OUTLET_FIELDS(X)                          \
    X(QString, name, setName, 0, 21)                  \
    X(quint8, initialState, setInitialState, 21, 1)   \
    X(QString, pingAddress, setPingAddress, 22, 16)   \
    X(quint8, pingAction, setPingAction, 38, 1)       \
    X(quint8, pingFrequency, setPingFrequency, 39, 1) \
    X(quint8, pingCount, setPingCount, 40, 1)

#define VTR_USER_FIELDS(X)                      \
    X(quint8, slot, setSlot, 0, 1)              \
    X(QString, name, setName, 1, 21)            \
    X(quint8, outletMask, setOutletMask, 22, 1) \
    X(quint8, groupMask, setGroupMask, 23, 1)   \
    X(quint8, role, setRole, 24, 1)             \
    X(QString, password, setPassword, 25, 21)   \
    X(QString, email, setEmail, 46, 65)         \
    X(quint8, sendMail, setSendMail, 111, 1)    \
    X(QString, pin, setPin, 112, 11)

#define VTR_GROUP_FIELDS(X)          \
    X(QString, name, setName, 0, 21) \
    X(quint8, outletMask, setOutletMask, 21, 1)

#define VTR_IP_ADDRESS_FIELDS(X)              \
    X(quint8, mode, setMode, 2544, 1)         \
    X(QString, address, setAddress, 2545, 16) \
    X(QString, netmask, setNetmask, 2561, 16) \
    X(QString, gatewayAddress, setGatewayAddress, 2577, 16)

#define VTR_WEB_SERVER_FIELDS(X)            \
    X(quint8, enabled, setEnabled, 2593, 1) \
    X(quint16, port, setPort, 2594, 2)      \
    X(quint8, ssl, setSsl, 2596, 1)

#define VTR_TELNET_SERVER_FIELDS(X)         \
    X(quint8, enabled, setEnabled, 2597, 1) \
    X(quint16, port, setPort, 2598, 2)

#define VTR_SNMP_MANAGER_FIELDS(X)         \
    X(QString, address, setAddress, 0, 16) \
    X(quint8, enabled, setEnabled, 16, 1)

// The agent's managers follow these, as a field of four SnmpManager records.
#define VTR_SNMP_AGENT_FIELDS(X)                          \
    X(QString, communityRead, setCommunityRead, 2600, 33) \
    X(QString, communityWrite, setCommunityWrite, 2633, 33)

#define VTR_EMAIL_FIELDS(X)                        \
    X(QString, server, setServer, 2734, 16)        \
    X(QString, account, setAccount, 2750, 65)      \
    X(QString, password, setPassword, 2815, 65)    \
    X(QString, address, setAddress, 2880, 65)      \
    X(quint16, retryPause, setRetryPause, 2945, 2) \
    X(quint8, enabled, setEnabled, 2947, 1)

#define VTR_TIME_FIELDS(X)                  \
    X(QString, server, setServer, 2948, 16) \
    X(quint8, enabled, setEnabled, 2964, 1) \
    X(qint16, zone, setZone, 2965, 2)       \
    X(quint16, hour, setHour, 2967, 2)      \
    X(quint16, minute, setMinute, 2969, 2)  \
    X(quint16, day, setDay, 2971, 2)        \
    X(quint16, month, setMonth, 2973, 2)    \
    X(quint16, year, setYear, 2975, 2)

#define VTR_SYSLOG_FIELDS(X)                \
    X(QString, server, setServer, 2977, 16) \
    X(quint8, enabled, setEnabled, 2993, 1)

#define VTR_TIMED_EVENT_FIELDS(X)                 \
    X(QString, name, setName, 0, 21)              \
    X(QByteArray, reserved1, setReserved1, 21, 1) \
    X(quint8, minute, setMinute, 22, 1)           \
    X(quint8, hour, setHour, 23, 1)               \
    X(quint8, day, setDay, 24, 1)                 \
    X(quint8, month, setMonth, 25, 1)             \
    X(quint8, year, setYear, 26, 1)               \
    X(QByteArray, reserved2, setReserved2, 27, 1) \
    X(quint8, repeat, setRepeat, 28, 1)           \
    X(quint8, action, setAction, 29, 1)           \
    X(quint8, applyTo, setApplyTo, 30, 1)

#define VTR_AUTO_PING_FIELDS(X)               \
    X(QString, address, setAddress, 0, 16)    \
    X(quint8, action, setAction, 16, 1)       \
    X(qint16, frequency, setFrequency, 17, 2) \
    X(quint8, failCount, setFailCount, 19, 1) \
    X(qint16, applyTo, setApplyTo, 20, 2)

#define VTR_FIELD_DEF(Type, name, setter, offset, width) \
    static constexpr FieldDef name{#name, offset, width, FieldTypeOf<Type>()};
#define VTR_FIELD_ENTRY(Type, name, setter, offset, width) name,
// A record's fields as constants and, in byte order, as `all`.
#define VTR_RECORD_FIELDS(LIST) \
    LIST(VTR_FIELD_DEF)         \
    static constexpr FieldDef all[] = {LIST(VTR_FIELD_ENTRY)};

namespace VersionField {
inline constexpr FieldDef text{"version", 0, 11, FieldType::Text};
}

struct HeaderFields {
    VTR_RECORD_FIELDS(VTR_HEADER_FIELDS)
};
struct DeviceFields {
    VTR_RECORD_FIELDS(VTR_DEVICE_FIELDS)
};
struct OutletFields {
    VTR_RECORD_FIELDS(VTR_OUTLET_FIELDS)
};
struct UserFields {
    VTR_RECORD_FIELDS(VTR_USER_FIELDS)
};
struct GroupFields {
    VTR_RECORD_FIELDS(VTR_GROUP_FIELDS)
};
struct IpAddressFields {
    VTR_RECORD_FIELDS(VTR_IP_ADDRESS_FIELDS)
};
struct WebServerFields {
    VTR_RECORD_FIELDS(VTR_WEB_SERVER_FIELDS)
};
struct TelnetServerFields {
    VTR_RECORD_FIELDS(VTR_TELNET_SERVER_FIELDS)
};
struct SnmpManagerFields {
    VTR_RECORD_FIELDS(VTR_SNMP_MANAGER_FIELDS)
    static constexpr RecordDef record{"SnmpManagerRecord", 17, all, std::extent_v<decltype(all)>};
};
struct SnmpAgentFields {
    VTR_SNMP_AGENT_FIELDS(VTR_FIELD_DEF)
    static constexpr FieldDef managers{
        "managers", 2666, 17, FieldType::Records, &SnmpManagerFields::record, 4};
    static constexpr FieldDef all[] = {VTR_SNMP_AGENT_FIELDS(VTR_FIELD_ENTRY) managers};
};
struct EmailFields {
    VTR_RECORD_FIELDS(VTR_EMAIL_FIELDS)
};
struct TimeFields {
    VTR_RECORD_FIELDS(VTR_TIME_FIELDS)
};
struct SyslogFields {
    VTR_RECORD_FIELDS(VTR_SYSLOG_FIELDS)
};
struct TimedEventFields {
    VTR_RECORD_FIELDS(VTR_TIMED_EVENT_FIELDS)
};
struct AutoPingFields {
    VTR_RECORD_FIELDS(VTR_AUTO_PING_FIELDS)
};

#undef VTR_RECORD_FIELDS
#undef VTR_FIELD_ENTRY
#undef VTR_FIELD_DEF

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
    const char* title;      // "IP Address": as the pages and the upload boxes name it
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
// Writes `value` into a field as its typed view's setter does: a number converted to the
// field's type, a text as at most size - 1 Latin-1 characters and a zero, bytes padded with
// zeros or cut. Not for Records fields.
void WriteField(quint8* recordBase, const FieldDef& field, const QVariant& value);

// The earlier layout 1.30: identical up to offset 2944, a 211-byte Email section without
// retryPause and enabled, and everything after it three bytes earlier.
namespace Layout130 {
constexpr int kImageSize = 3839;
}  // namespace Layout130
