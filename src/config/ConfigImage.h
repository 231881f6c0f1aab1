#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <type_traits>

#include "config/ImageLayout.h"
#include "core/Bytes.h"

// A setter's parameter: numbers by value, texts and byte runs by reference.
template <typename T>
using FieldParam = std::conditional_t<std::is_arithmetic_v<T>, T, const T&>;

// Typed access to the fields of one record of an image. Byte is quint8 for a writable view and
// const quint8 for a read-only one; setters exist only on writable views.
template <typename Byte>
class RecordView {
  public:
    RecordView(Byte* image, int base) : image_(image), base_(base) {}

    Byte* bytes() const { return image_ + base_; }

  protected:
    template <typename T>
    T read(const FieldDef& f) const {
        const Byte* p = bytes() + f.offset;
        if constexpr (std::is_same_v<T, QString>)
            return Bytes::readText(p, f.size);
        else if constexpr (std::is_same_v<T, QByteArray>)
            return QByteArray(reinterpret_cast<const char*>(p), f.size);
        else
            return Bytes::get<T>(p);
    }
    // Byte runs shorter than the field are padded with zeros, longer ones cut.
    template <typename T>
    void write(const FieldDef& f, FieldParam<T> value) const {
        static_assert(!std::is_const_v<Byte>, "read-only view");
        Byte* p = bytes() + f.offset;
        if constexpr (std::is_same_v<T, QString>) {
            Bytes::writeText(p, f.size, value);
        } else if constexpr (std::is_same_v<T, QByteArray>) {
            for (int i = 0; i < f.size; ++i)
                p[i] = i < value.size() ? static_cast<quint8>(value[i]) : 0;
        } else {
            Bytes::put<T>(p, value);
        }
    }

    Byte* image_;
    int base_;
};

// A getter and a setter from one row of a field list in ImageLayout.h.
#define VTR_ACCESSORS(Type, name, setter, offset, width)                                     \
    static_assert(ViewFits<Type>(Fields::name), #name ": " #Type " does not fit the field"); \
    Type name() const {                                                                      \
        return this->template read<Type>(Fields::name);                                      \
    }                                                                                        \
    void setter(FieldParam<Type> value) const {                                              \
        this->template write<Type>(Fields::name, value);                                     \
    }

// The body of a view: its constructors and the accessors of every field in LIST.
#define VTR_VIEW(FieldsOfRecord, LIST)  \
  public:                               \
    using RecordView<Byte>::RecordView; \
    using Fields = FieldsOfRecord;      \
    LIST(VTR_ACCESSORS)

template <typename Byte>
class HeaderViewT : public RecordView<Byte> {
    VTR_VIEW(HeaderFields, VTR_HEADER_FIELDS)
};

template <typename Byte>
class DeviceViewT : public RecordView<Byte> {
    VTR_VIEW(DeviceFields, VTR_DEVICE_FIELDS)
};

template <typename Byte>
class OutletViewT : public RecordView<Byte> {
    VTR_VIEW(OutletFields, VTR_OUTLET_FIELDS)
};

template <typename Byte>
class UserViewT : public RecordView<Byte> {
    VTR_VIEW(UserFields, VTR_USER_FIELDS)
};

template <typename Byte>
class GroupViewT : public RecordView<Byte> {
    VTR_VIEW(GroupFields, VTR_GROUP_FIELDS)
};

template <typename Byte>
class IpAddressViewT : public RecordView<Byte> {
    VTR_VIEW(IpAddressFields, VTR_IP_ADDRESS_FIELDS)
};

template <typename Byte>
class WebServerViewT : public RecordView<Byte> {
    VTR_VIEW(WebServerFields, VTR_WEB_SERVER_FIELDS)
};

template <typename Byte>
class TelnetServerViewT : public RecordView<Byte> {
    VTR_VIEW(TelnetServerFields, VTR_TELNET_SERVER_FIELDS)
};

template <typename Byte>
class SnmpManagerViewT : public RecordView<Byte> {
    VTR_VIEW(SnmpManagerFields, VTR_SNMP_MANAGER_FIELDS)
};

// Throws AssertionFailure unless 0 <= index < count.
void CheckRecordIndex(const char* what, int index, int count);

template <typename Byte>
class SnmpAgentViewT : public RecordView<Byte> {
    VTR_VIEW(SnmpAgentFields, VTR_SNMP_AGENT_FIELDS)
    // Manager m = 0..3.
    SnmpManagerViewT<Byte> manager(int m) const {
        const FieldDef& f = SnmpAgentFields::managers;
        CheckRecordIndex("SNMP manager", m, f.count);
        return SnmpManagerViewT<Byte>(this->image_, f.offset + f.size * m);
    }
};

template <typename Byte>
class EmailViewT : public RecordView<Byte> {
    VTR_VIEW(EmailFields, VTR_EMAIL_FIELDS)
};

template <typename Byte>
class TimeViewT : public RecordView<Byte> {
    VTR_VIEW(TimeFields, VTR_TIME_FIELDS)
};

template <typename Byte>
class SyslogViewT : public RecordView<Byte> {
    VTR_VIEW(SyslogFields, VTR_SYSLOG_FIELDS)
};

template <typename Byte>
class TimedEventViewT : public RecordView<Byte> {
    VTR_VIEW(TimedEventFields, VTR_TIMED_EVENT_FIELDS)
};

template <typename Byte>
class AutoPingViewT : public RecordView<Byte> {
    VTR_VIEW(AutoPingFields, VTR_AUTO_PING_FIELDS)
};

#undef VTR_ACCESSORS
#undef VTR_VIEW

// One whole configuration in its fixed 3842-byte layout: a plain value, zero when made.
class ConfigImage {
  public:
    static constexpr int kSize = 3842;
    static constexpr const char* kCurrentVersion = "1.60";

    ConfigImage() = default;
    // The first kSize bytes of `bytes`, zero-filled when shorter.
    static ConfigImage fromBytes(const QByteArray& bytes);

    const quint8* data() const { return bytes_.data(); }
    quint8* data() { return bytes_.data(); }
    QByteArray toByteArray() const;

    QString versionText() const { return Bytes::readText(data(), VersionField::text.size); }
    void setVersionText(const QString& v) { Bytes::writeText(data(), VersionField::text.size, v); }

    // The bytes of a whole section (1..14), or of one record of it.
    QByteArray section(int number) const;
    QByteArray record(int number, int index) const;
    // Stores bytes into a section or record; shorter input leaves the rest of it as it was,
    // longer input is cut at its end.
    void setSection(int number, const QByteArray& bytes);
    void setRecord(int number, int index, const QByteArray& bytes);

    // True when the section's bytes are equal in both images.
    bool sectionEquals(const ConfigImage& other, int number) const;
    // This image's section := the other image's section.
    void copySectionFrom(const ConfigImage& other, int number);

    bool operator==(const ConfigImage& other) const { return bytes_ == other.bytes_; }
    bool operator!=(const ConfigImage& other) const { return bytes_ != other.bytes_; }

    using HeaderView = HeaderViewT<quint8>;
    using DeviceView = DeviceViewT<quint8>;
    using OutletView = OutletViewT<quint8>;
    using UserView = UserViewT<quint8>;
    using GroupView = GroupViewT<quint8>;
    using IpAddressView = IpAddressViewT<quint8>;
    using WebServerView = WebServerViewT<quint8>;
    using TelnetServerView = TelnetServerViewT<quint8>;
    using SnmpAgentView = SnmpAgentViewT<quint8>;
    using EmailView = EmailViewT<quint8>;
    using TimeView = TimeViewT<quint8>;
    using SyslogView = SyslogViewT<quint8>;
    using TimedEventView = TimedEventViewT<quint8>;
    using AutoPingView = AutoPingViewT<quint8>;

    HeaderView header() { return {data(), 0}; }
    HeaderViewT<const quint8> header() const { return {data(), 0}; }
    DeviceView device() { return {data(), 0}; }
    DeviceViewT<const quint8> device() const { return {data(), 0}; }
    // Outlet k = 1..8.
    OutletView outlet(int k) { return {data(), recordBase(kOutletsSection, k - 1)}; }
    OutletViewT<const quint8> outlet(int k) const {
        return {data(), recordBase(kOutletsSection, k - 1)};
    }
    // User slot s = 0..15.
    UserView user(int s) { return {data(), recordBase(kUsersSection, s)}; }
    UserViewT<const quint8> user(int s) const { return {data(), recordBase(kUsersSection, s)}; }
    // Group slot g = 0..7.
    GroupView group(int g) { return {data(), recordBase(kGroupsSection, g)}; }
    GroupViewT<const quint8> group(int g) const { return {data(), recordBase(kGroupsSection, g)}; }
    IpAddressView ipAddress() { return {data(), 0}; }
    IpAddressViewT<const quint8> ipAddress() const { return {data(), 0}; }
    WebServerView webServer() { return {data(), 0}; }
    WebServerViewT<const quint8> webServer() const { return {data(), 0}; }
    TelnetServerView telnetServer() { return {data(), 0}; }
    TelnetServerViewT<const quint8> telnetServer() const { return {data(), 0}; }
    SnmpAgentView snmpAgent() { return {data(), 0}; }
    SnmpAgentViewT<const quint8> snmpAgent() const { return {data(), 0}; }
    EmailView email() { return {data(), 0}; }
    EmailViewT<const quint8> email() const { return {data(), 0}; }
    TimeView time() { return {data(), 0}; }
    TimeViewT<const quint8> time() const { return {data(), 0}; }
    SyslogView syslog() { return {data(), 0}; }
    SyslogViewT<const quint8> syslog() const { return {data(), 0}; }
    // Timed event slot e = 0..15.
    TimedEventView timedEvent(int e) { return {data(), recordBase(kTimedEventsSection, e)}; }
    TimedEventViewT<const quint8> timedEvent(int e) const {
        return {data(), recordBase(kTimedEventsSection, e)};
    }
    // AutoPing entry a = 0..15.
    AutoPingView autoPing(int a) { return {data(), recordBase(kAutoPingSection, a)}; }
    AutoPingViewT<const quint8> autoPing(int a) const {
        return {data(), recordBase(kAutoPingSection, a)};
    }

  private:
    // Checks the index and returns where the record starts.
    static int recordBase(int section, int index);

    std::array<quint8, kSize> bytes_{};
};
