#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <vector>

// The 6 bytes by which a device names itself in status and discovery replies.
struct DeviceIdentity {
    static constexpr int kSize = 6;
    std::array<quint8, kSize> bytes{};

    // Copies the first 6 bytes at `p`.
    static DeviceIdentity fromBytes(const quint8* p);
    // The first 6 bytes of `raw`, zero-filled when it is shorter.
    static DeviceIdentity fromByteArray(const QByteArray& raw);

    QByteArray toByteArray() const;
    // Twelve lower-case hex digits, e.g. "0012ab34cd56".
    QString toHex() const;
    // All zero: a record added by hand.
    bool isZero() const;

    friend bool operator==(const DeviceIdentity& a, const DeviceIdentity& b) {
        return a.bytes == b.bytes;
    }
    friend bool operator!=(const DeviceIdentity& a, const DeviceIdentity& b) { return !(a == b); }
};

// One known device as stored in the device list: 91 bytes, kept as they are so that a record
// read from the store and written back unchanged is byte-identical (bytes behind a text's
// terminating zero included).
//
//   offset  width  field
//        0      4  index          slot number in memory; meaningless on disk
//        4      6  identity
//       10     21  name           may fill all 21 bytes without a terminator
//       31     16  ipText         at most 15 characters
//       47     21  userName       at most 20 characters, empty when none is saved
//       68     21  password       at most 20 characters, empty when none is saved
//       89      1  isNew          1 until the user first selects the device
//       90      1  rebootPending  1 from an upload that needs a reboot until the reboot is sent
class DeviceRecord {
  public:
    static constexpr int kSize = 91;
    static constexpr int kNameWidth = 21;
    static constexpr int kIpTextWidth = 16;
    static constexpr int kUserNameWidth = 21;
    static constexpr int kPasswordWidth = 21;

    // Zero throughout.
    DeviceRecord() = default;

    // The first 91 bytes at `p`.
    static DeviceRecord fromBytes(const quint8* p);
    // The first 91 bytes of `raw`, zero-filled when it is shorter.
    static DeviceRecord fromBytes(const QByteArray& raw);
    QByteArray toBytes() const;
    const std::array<quint8, kSize>& bytes() const { return bytes_; }

    qint32 index() const;
    void setIndex(qint32 index);

    DeviceIdentity identity() const;
    void setIdentity(const DeviceIdentity& identity);

    // Texts keep at most width - 1 characters on writing; longer ones are cut.
    QString name() const;
    void setName(const QString& name);
    QString ipText() const;
    void setIpText(const QString& ipText);
    QString userName() const;
    void setUserName(const QString& userName);
    QString password() const;
    void setPassword(const QString& password);

    // True when the stored byte is exactly 1; the setters store 1 or 0.
    bool isNew() const;
    void setIsNew(bool value);
    bool rebootPending() const;
    void setRebootPending(bool value);

    // A user name and a password are both saved, so selecting the device logs in at once.
    bool hasSavedCredentials() const;

    friend bool operator==(const DeviceRecord& a, const DeviceRecord& b) {
        return a.bytes_ == b.bytes_;
    }
    friend bool operator!=(const DeviceRecord& a, const DeviceRecord& b) { return !(a == b); }

  private:
    std::array<quint8, kSize> bytes_{};
};

// The device list in memory: one record per store slot, in slot order.
using TVtrArray = std::vector<DeviceRecord>;
