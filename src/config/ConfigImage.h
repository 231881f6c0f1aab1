#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <type_traits>

#include "config/ImageLayout.h"
#include "core/Bytes.h"

// Typed access to the fields of one record of an image. Byte is quint8 for a writable view and
// const quint8 for a read-only one; setters exist only on writable views.
template <typename Byte>
class RecordView {
  public:
    RecordView(Byte* image, int base) : image_(image), base_(base) {}

    Byte* bytes() const { return image_ + base_; }

  protected:
    template <typename T>
    T number(const FieldDef& f) const {
        static_assert(std::is_arithmetic_v<T>);
        return Bytes::get<T>(image_ + base_ + f.offset);
    }
    template <typename T>
    void setNumber(const FieldDef& f, T value) const {
        static_assert(!std::is_const_v<Byte>, "read-only view");
        Bytes::put<T>(image_ + base_ + f.offset, value);
    }
    QString text(const FieldDef& f) const {
        return Bytes::readText(image_ + base_ + f.offset, f.size);
    }
    void setText(const FieldDef& f, const QString& value) const {
        static_assert(!std::is_const_v<Byte>, "read-only view");
        Bytes::writeText(image_ + base_ + f.offset, f.size, value);
    }
    QByteArray raw(const FieldDef& f) const {
        return QByteArray(reinterpret_cast<const char*>(image_ + base_ + f.offset), f.size);
    }
    void setRaw(const FieldDef& f, const QByteArray& value) const {
        static_assert(!std::is_const_v<Byte>, "read-only view");
        for (int i = 0; i < f.size; ++i)
            image_[base_ + f.offset + i] = i < value.size() ? static_cast<quint8>(value[i]) : 0;
    }

    Byte* image_;
    int base_;
};

#define VTR_NUMBER_FIELD(Type, getter, setter, def) \
    Type getter() const {                           \
        return this->template number<Type>(def);    \
    }                                               \
    void setter(Type value) const {                 \
        this->template setNumber<Type>(def, value); \
    }

#define VTR_TEXT_FIELD(getter, setter, def)   \
    QString getter() const {                  \
        return this->text(def);               \
    }                                         \
    void setter(const QString& value) const { \
        this->setText(def, value);            \
    }

#define VTR_RAW_FIELD(getter, setter, def)       \
    QByteArray getter() const {                  \
        return this->raw(def);                   \
    }                                            \
    void setter(const QByteArray& value) const { \
        this->setRaw(def, value);                \
    }

#define VTR_VIEW(Name) \
  public:              \
    using RecordView<Byte>::RecordView;

template <typename Byte>
class HeaderViewT : public RecordView<Byte> {
    VTR_VIEW(HeaderViewT)
    VTR_NUMBER_FIELD(float, currentRating, setCurrentRating, HeaderFields::currentRating)
    VTR_NUMBER_FIELD(quint8, inputCount, setInputCount, HeaderFields::inputCount)
    VTR_NUMBER_FIELD(quint8, modemFitted, setModemFitted, HeaderFields::modemFitted)
    VTR_NUMBER_FIELD(quint8, userCount, setUserCount, HeaderFields::userCount)
    VTR_NUMBER_FIELD(quint8, groupCount, setGroupCount, HeaderFields::groupCount)
    VTR_NUMBER_FIELD(quint8, firmwareMajor, setFirmwareMajor, HeaderFields::firmwareMajor)
    VTR_NUMBER_FIELD(quint8, firmwareMinor, setFirmwareMinor, HeaderFields::firmwareMinor)
    VTR_RAW_FIELD(reserved, setReserved, HeaderFields::reserved)
};

template <typename Byte>
class DeviceViewT : public RecordView<Byte> {
    VTR_VIEW(DeviceViewT)
    VTR_TEXT_FIELD(name, setName, DeviceFields::name)
    VTR_NUMBER_FIELD(quint8, cycleTime, setCycleTime, DeviceFields::cycleTime)
    VTR_NUMBER_FIELD(quint8, delayTime, setDelayTime, DeviceFields::delayTime)
    VTR_NUMBER_FIELD(quint8, countryCode, setCountryCode, DeviceFields::countryCode)
    VTR_NUMBER_FIELD(quint8, uploadEnable, setUploadEnable, DeviceFields::uploadEnable)
    VTR_NUMBER_FIELD(qint16, consoleTimeout, setConsoleTimeout, DeviceFields::consoleTimeout)
    VTR_NUMBER_FIELD(quint32, baudRate, setBaudRate, DeviceFields::baudRate)
    VTR_NUMBER_FIELD(float, mainAHigh, setMainAHigh, DeviceFields::mainAHigh)
    VTR_NUMBER_FIELD(float, mainBHigh, setMainBHigh, DeviceFields::mainBHigh)
    VTR_NUMBER_FIELD(float, mainALow, setMainALow, DeviceFields::mainALow)
    VTR_NUMBER_FIELD(float, mainBLow, setMainBLow, DeviceFields::mainBLow)
};

template <typename Byte>
class OutletViewT : public RecordView<Byte> {
    VTR_VIEW(OutletViewT)
    VTR_TEXT_FIELD(name, setName, OutletFields::name)
    VTR_NUMBER_FIELD(quint8, initialState, setInitialState, OutletFields::initialState)
    VTR_TEXT_FIELD(pingAddress, setPingAddress, OutletFields::pingAddress)
    VTR_NUMBER_FIELD(quint8, pingAction, setPingAction, OutletFields::pingAction)
    VTR_NUMBER_FIELD(quint8, pingFrequency, setPingFrequency, OutletFields::pingFrequency)
    VTR_NUMBER_FIELD(quint8, pingCount, setPingCount, OutletFields::pingCount)
};

template <typename Byte>
class UserViewT : public RecordView<Byte> {
    VTR_VIEW(UserViewT)
    VTR_NUMBER_FIELD(quint8, slot, setSlot, UserFields::slot)
    VTR_TEXT_FIELD(name, setName, UserFields::name)
    VTR_NUMBER_FIELD(quint8, outletMask, setOutletMask, UserFields::outletMask)
    VTR_NUMBER_FIELD(quint8, groupMask, setGroupMask, UserFields::groupMask)
    VTR_NUMBER_FIELD(quint8, role, setRole, UserFields::role)
    VTR_TEXT_FIELD(password, setPassword, UserFields::password)
    VTR_TEXT_FIELD(email, setEmail, UserFields::email)
    VTR_NUMBER_FIELD(quint8, sendMail, setSendMail, UserFields::sendMail)
    VTR_TEXT_FIELD(pin, setPin, UserFields::pin)
};

template <typename Byte>
class GroupViewT : public RecordView<Byte> {
    VTR_VIEW(GroupViewT)
    VTR_TEXT_FIELD(name, setName, GroupFields::name)
    VTR_NUMBER_FIELD(quint8, outletMask, setOutletMask, GroupFields::outletMask)
};

template <typename Byte>
class IpAddressViewT : public RecordView<Byte> {
    VTR_VIEW(IpAddressViewT)
    VTR_NUMBER_FIELD(quint8, mode, setMode, IpAddressFields::mode)
    VTR_TEXT_FIELD(address, setAddress, IpAddressFields::address)
    VTR_TEXT_FIELD(netmask, setNetmask, IpAddressFields::netmask)
    VTR_TEXT_FIELD(gatewayAddress, setGatewayAddress, IpAddressFields::gatewayAddress)
};

template <typename Byte>
class WebServerViewT : public RecordView<Byte> {
    VTR_VIEW(WebServerViewT)
    VTR_NUMBER_FIELD(quint8, enabled, setEnabled, WebServerFields::enabled)
    VTR_NUMBER_FIELD(quint16, port, setPort, WebServerFields::port)
    VTR_NUMBER_FIELD(quint8, ssl, setSsl, WebServerFields::ssl)
};

template <typename Byte>
class TelnetServerViewT : public RecordView<Byte> {
    VTR_VIEW(TelnetServerViewT)
    VTR_NUMBER_FIELD(quint8, enabled, setEnabled, TelnetServerFields::enabled)
    VTR_NUMBER_FIELD(quint16, port, setPort, TelnetServerFields::port)
};

template <typename Byte>
class SnmpManagerViewT : public RecordView<Byte> {
    VTR_VIEW(SnmpManagerViewT)
    VTR_TEXT_FIELD(address, setAddress, SnmpManagerFields::address)
    VTR_NUMBER_FIELD(quint8, enabled, setEnabled, SnmpManagerFields::enabled)
};

// Throws AssertionFailure unless 0 <= index < count.
void CheckRecordIndex(const char* what, int index, int count);

template <typename Byte>
class SnmpAgentViewT : public RecordView<Byte> {
    VTR_VIEW(SnmpAgentViewT)
    VTR_TEXT_FIELD(communityRead, setCommunityRead, SnmpAgentFields::communityRead)
    VTR_TEXT_FIELD(communityWrite, setCommunityWrite, SnmpAgentFields::communityWrite)
    // Manager m = 0..3.
    SnmpManagerViewT<Byte> manager(int m) const {
        const FieldDef& f = SnmpAgentFields::managers;
        CheckRecordIndex("SNMP manager", m, f.count);
        return SnmpManagerViewT<Byte>(this->image_, f.offset + f.size * m);
    }
};

template <typename Byte>
class EmailViewT : public RecordView<Byte> {
    VTR_VIEW(EmailViewT)
    VTR_TEXT_FIELD(server, setServer, EmailFields::server)
    VTR_TEXT_FIELD(account, setAccount, EmailFields::account)
    VTR_TEXT_FIELD(password, setPassword, EmailFields::password)
    VTR_TEXT_FIELD(address, setAddress, EmailFields::address)
    VTR_NUMBER_FIELD(quint16, retryPause, setRetryPause, EmailFields::retryPause)
    VTR_NUMBER_FIELD(quint8, enabled, setEnabled, EmailFields::enabled)
};

template <typename Byte>
class TimeViewT : public RecordView<Byte> {
    VTR_VIEW(TimeViewT)
    VTR_TEXT_FIELD(server, setServer, TimeFields::server)
    VTR_NUMBER_FIELD(quint8, enabled, setEnabled, TimeFields::enabled)
    VTR_NUMBER_FIELD(qint16, zone, setZone, TimeFields::zone)
    VTR_NUMBER_FIELD(quint16, hour, setHour, TimeFields::hour)
    VTR_NUMBER_FIELD(quint16, minute, setMinute, TimeFields::minute)
    VTR_NUMBER_FIELD(quint16, day, setDay, TimeFields::day)
    VTR_NUMBER_FIELD(quint16, month, setMonth, TimeFields::month)
    VTR_NUMBER_FIELD(quint16, year, setYear, TimeFields::year)
};

template <typename Byte>
class SyslogViewT : public RecordView<Byte> {
    VTR_VIEW(SyslogViewT)
    VTR_TEXT_FIELD(server, setServer, SyslogFields::server)
    VTR_NUMBER_FIELD(quint8, enabled, setEnabled, SyslogFields::enabled)
};

template <typename Byte>
class TimedEventViewT : public RecordView<Byte> {
    VTR_VIEW(TimedEventViewT)
    VTR_TEXT_FIELD(name, setName, TimedEventFields::name)
    VTR_RAW_FIELD(reserved1, setReserved1, TimedEventFields::reserved1)
    VTR_NUMBER_FIELD(quint8, minute, setMinute, TimedEventFields::minute)
    VTR_NUMBER_FIELD(quint8, hour, setHour, TimedEventFields::hour)
    VTR_NUMBER_FIELD(quint8, day, setDay, TimedEventFields::day)
    VTR_NUMBER_FIELD(quint8, month, setMonth, TimedEventFields::month)
    VTR_NUMBER_FIELD(quint8, year, setYear, TimedEventFields::year)
    VTR_RAW_FIELD(reserved2, setReserved2, TimedEventFields::reserved2)
    VTR_NUMBER_FIELD(quint8, repeat, setRepeat, TimedEventFields::repeat)
    VTR_NUMBER_FIELD(quint8, action, setAction, TimedEventFields::action)
    VTR_NUMBER_FIELD(quint8, applyTo, setApplyTo, TimedEventFields::applyTo)
};

template <typename Byte>
class AutoPingViewT : public RecordView<Byte> {
    VTR_VIEW(AutoPingViewT)
    VTR_TEXT_FIELD(address, setAddress, AutoPingFields::address)
    VTR_NUMBER_FIELD(quint8, action, setAction, AutoPingFields::action)
    VTR_NUMBER_FIELD(qint16, frequency, setFrequency, AutoPingFields::frequency)
    VTR_NUMBER_FIELD(quint8, failCount, setFailCount, AutoPingFields::failCount)
    VTR_NUMBER_FIELD(qint16, applyTo, setApplyTo, AutoPingFields::applyTo)
};

#undef VTR_NUMBER_FIELD
#undef VTR_TEXT_FIELD
#undef VTR_RAW_FIELD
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
