#pragma once

#include <QHostAddress>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "config/ConfigImage.h"
#include "devices/DeviceRecord.h"

// How a simulated device misbehaves. The reply faults (delay, no reply, close, short or long
// reply) touch only the requests picked by the filter at the end; refused credentials touch all.
struct SimFaults {
    enum class Reply {
        Normal,  // answer as a device does
        None,    // read the request, ignore it and keep the connection open
        Close,   // read the request, ignore it and close the connection
        Reset,   // read the request, ignore it and reset the connection
    };

    int replyDelayMs = 0;  // wait this long before each answer
    Reply reply = Reply::Normal;
    int truncateReplyTo = -1;        // send only the first N bytes of each answer; -1: all of it
    int extraReplyBytes = 0;         // append this many filler bytes to each answer
    bool refuseCredentials = false;  // every user name and password is refused
    bool ignoreHello = false;        // no answer to the discovery hello

    // Which requests the reply faults touch.
    char onlyCommand = 0;  // 'C', 'G' or 'S'; 0: every command
    int onlySection = -1;  // the action or section byte; -1: any
    int skipRequests = 0;  // this many matching requests are answered normally first

    bool touchesReplies() const {
        return replyDelayMs > 0 || reply != Reply::Normal || truncateReplyTo >= 0 ||
               extraReplyBytes > 0;
    }
};

// Everything a simulated device is made of. The image is the device's configuration in the same
// form the program keeps it (full years, Apply To as the pages count it); the device converts
// at the wire as a real one does.
struct SimDeviceConfig {
    // Only loopback addresses are ever bound (127.0.0.0/8).
    QHostAddress address{QStringLiteral("127.0.0.1")};
    // 0: a free port, chosen when the device starts (see SimulatedDevice::port()).
    quint16 port = 0;

    ConfigImage image;
    // All zero: one is made from the address and port when the device starts.
    DeviceIdentity identity;

    quint8 presentOutlets = 0xFF;  // bit i set: outlet i + 1 exists
    quint8 outletsOn = 0;          // bit i set: outlet i + 1 is on at start

    // Fixed readings of the two inputs; without them each input reports loadPerOutlet for
    // every outlet it feeds that is on (input A feeds 1..8 on one-input models, 1..4 otherwise).
    // A one-input model always reports exactly 9999.0 for input B.
    std::optional<float> currentA;
    std::optional<float> currentB;
    float loadPerOutlet = 0.5f;

    int secondMs = 1000;  // how long one of the device's seconds lasts (tests shorten it)
    int rebootMs = 0;     // how long a reboot keeps the device from answering
    // A connection that brings no request for this long is closed, so silent or half-open peers
    // do not hold the device's connections for ever.
    int idleMs = 30000;
    // Whether the device keeps its requests in log(); a process that only prints them (vtrsim
    // --log) need not hold them as well.
    bool keepLog = true;

    SimFaults faults;

    QString name() const { return image.device().name(); }
    void setName(const QString& name) { image.device().setName(name); }
    void setFirmware(int major, int minor) {
        image.header().setFirmwareMajor(static_cast<quint8>(major));
        image.header().setFirmwareMinor(static_cast<quint8>(minor));
    }
};

// The firmware a simulated device reports unless told otherwise: the one the program accepts.
constexpr int kSimFirmwareMajor = 1;
constexpr int kSimFirmwareMinor = 3;
