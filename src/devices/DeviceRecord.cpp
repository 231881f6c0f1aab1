/*
 * Implements the device identity and the fixed-layout device record as views over raw byte arrays.
 * Nothing is decoded in advance: each getter reads its field from the array and each setter
 * overwrites only that field, so bytes nobody sets survive a round trip. Text fields go through
 * the Bytes helpers with the field's offset and width, and the two marks are single bytes.
 */
#include "devices/DeviceRecord.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"

namespace {

// Each offset is the previous one plus that field's width, for example 10 + 21 = 31 and 31 + 16 =
// 47. They describe stored data, so moving one makes existing lists unreadable.
constexpr int kIndexOffset = 0;
constexpr int kIdentityOffset = 4;
constexpr int kNameOffset = 10;
constexpr int kIpTextOffset = 31;
constexpr int kUserNameOffset = 47;
constexpr int kPasswordOffset = 68;
constexpr int kIsNewOffset = 89;
constexpr int kRebootPendingOffset = 90;

// The last field is one byte wide, so 90 + 1 must give the record size of 91.
static_assert(kRebootPendingOffset + 1 == DeviceRecord::kSize);

}  // namespace

DeviceIdentity DeviceIdentity::fromBytes(const quint8* p) {
    DeviceIdentity id;
    std::memcpy(id.bytes.data(), p, kSize);
    return id;
}

DeviceIdentity DeviceIdentity::fromByteArray(const QByteArray& raw) {
    DeviceIdentity id;
    // The smaller size keeps the copy inside both buffers; a 4-byte input leaves the last two
    // identity bytes zero.
    std::memcpy(id.bytes.data(), raw.constData(),
                static_cast<size_t>(std::min<qsizetype>(raw.size(), kSize)));
    return id;
}

QByteArray DeviceIdentity::toByteArray() const {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), kSize);
}

QString DeviceIdentity::toHex() const {
    return QString::fromLatin1(toByteArray().toHex());
}

bool DeviceIdentity::isZero() const {
    return std::all_of(bytes.begin(), bytes.end(), [](quint8 b) { return b == 0; });
}

DeviceRecord DeviceRecord::fromBytes(const quint8* p) {
    DeviceRecord record;
    std::memcpy(record.bytes_.data(), p, kSize);
    return record;
}

DeviceRecord DeviceRecord::fromBytes(const QByteArray& raw) {
    DeviceRecord record;
    // Input beyond 91 bytes is ignored, and a short input leaves the remaining fields zero.
    std::memcpy(record.bytes_.data(), raw.constData(),
                static_cast<size_t>(std::min<qsizetype>(raw.size(), kSize)));
    return record;
}

QByteArray DeviceRecord::toBytes() const {
    return QByteArray(reinterpret_cast<const char*>(bytes_.data()), kSize);
}

qint32 DeviceRecord::index() const {
    return Bytes::get<qint32>(bytes_.data() + kIndexOffset);
}

void DeviceRecord::setIndex(qint32 index) {
    Bytes::put<qint32>(bytes_.data() + kIndexOffset, index);
}

DeviceIdentity DeviceRecord::identity() const {
    return DeviceIdentity::fromBytes(bytes_.data() + kIdentityOffset);
}

void DeviceRecord::setIdentity(const DeviceIdentity& identity) {
    std::memcpy(bytes_.data() + kIdentityOffset, identity.bytes.data(), DeviceIdentity::kSize);
}

QString DeviceRecord::name() const {
    return Bytes::readText(bytes_.data() + kNameOffset, kNameWidth);
}

void DeviceRecord::setName(const QString& name) {
    Bytes::writeText(bytes_.data() + kNameOffset, kNameWidth, name);
}

QString DeviceRecord::ipText() const {
    return Bytes::readText(bytes_.data() + kIpTextOffset, kIpTextWidth);
}

void DeviceRecord::setIpText(const QString& ipText) {
    Bytes::writeText(bytes_.data() + kIpTextOffset, kIpTextWidth, ipText);
}

QString DeviceRecord::userName() const {
    return Bytes::readText(bytes_.data() + kUserNameOffset, kUserNameWidth);
}

void DeviceRecord::setUserName(const QString& userName) {
    Bytes::writeText(bytes_.data() + kUserNameOffset, kUserNameWidth, userName);
}

QString DeviceRecord::password() const {
    return Bytes::readText(bytes_.data() + kPasswordOffset, kPasswordWidth);
}

void DeviceRecord::setPassword(const QString& password) {
    Bytes::writeText(bytes_.data() + kPasswordOffset, kPasswordWidth, password);
}

bool DeviceRecord::isNew() const {
    // Any other value, such as 2, reads as false but is kept in the record until the setter runs,
    // and operator== still sees the difference.
    return bytes_[kIsNewOffset] == 1;
}

void DeviceRecord::setIsNew(bool value) {
    bytes_[kIsNewOffset] = value ? 1 : 0;
}

bool DeviceRecord::rebootPending() const {
    return bytes_[kRebootPendingOffset] == 1;
}

void DeviceRecord::setRebootPending(bool value) {
    bytes_[kRebootPendingOffset] = value ? 1 : 0;
}

bool DeviceRecord::hasSavedCredentials() const {
    // Both texts are decoded on each call; a user name without a password counts as nothing saved.
    return !userName().isEmpty() && !password().isEmpty();
}
