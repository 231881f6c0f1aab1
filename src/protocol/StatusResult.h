#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>
#include <vector>

#include "devices/DeviceRecord.h"
#include "devices/StoreUpdates.h"
#include "protocol/Protocol.h"

// The two settled outlet state codes; the others pass into one of them.
constexpr quint8 kOutletStateOff = 0;
constexpr quint8 kOutletStateOn = 1;

// How an outlet state code is shown: its text, its panel colour (0xRRGGBB), whether it is a
// passing state that keeps the auto-refresh running, and whether the outlet has power meanwhile
// (On and Cycle; a pending outlet is still off). Codes without an entry leave the panel as it was.
struct OutletStateLook {
    quint8 code;
    const char* text;
    quint32 rgb;
    bool passing;
    bool powered;
};

constexpr quint32 kColourSilver = 0xC0C0C0;   // RGB(192, 192, 192)
constexpr quint32 kColourOnGreen = 0x95D178;  // RGB(149, 209, 120)

// The look of a state code; nullptr for a code without one.
const OutletStateLook* LookOfOutletState(quint8 code);

// One present outlet, in the row it takes in the control panel.
struct OutletRow {
    int outlet = 0;  // 1..8
    int row = 0;     // 0-based, counting present outlets only
    QString name;
    quint8 stateCode = 0;
    // The look of the state, or nullptr: leave the panel's text and colour as they were.
    const OutletStateLook* look = nullptr;
};

// What a status reply says, in the form the control panel and the command line show it.
struct StatusResult {
    static constexpr const char* kRefusedMessage = "Invalid User Name or Password";
    static constexpr const char* kLabelOneInput = "Current 1-8";
    static constexpr const char* kLabelTwoInputs = "Current 1-4";

    // The reply as parsed (shorter replies zero-filled, longer ones cut at 222 bytes).
    Protocol::StatusReply reply;

    // Too short to show (Protocol::IsIncompleteStatusReply): never accepted, adds no device.
    bool incomplete = false;
    bool accepted = false;
    std::vector<OutletRow> rows;  // present outlets (present byte exactly 1) in outlet order
    float currentA = 0.0f;
    float currentB = 0.0f;
    bool hasInputB = false;  // input B's current is not exactly 9999.0
    int delaySeconds = 0;
    int cycleSeconds = 0;
    QString deviceName;  // at most 20 characters
    DeviceIdentity identity;
    // A present outlet is in a passing state: the auto-refresh must run.
    bool needsAutoRefresh = false;

    static StatusResult FromReply(const QByteArray& reply);

    // True when outlet k (1..8) is present.
    bool outletPresent(int k) const;
    // "%4.1f" with the user's decimal separator: " 0.0", "12.5", "9999.0".
    static QString FormatCurrent(float amperes);
    QString currentAText() const { return FormatCurrent(currentA); }
    QString currentBText() const { return FormatCurrent(currentB); }
    // The label of the first current display.
    QString firstCurrentLabel() const;
};

// Who started a status exchange. Only a login-type exchange (Login, Control, the add dialog, a
// device selected with saved credentials) may add a device to the store.
enum class ExchangeKind { Login, Command };

// What the store step needs besides the reply.
struct StatusStoreStep {
    ExchangeKind kind = ExchangeKind::Command;
    QString address;  // the address the exchange used
    // Save the credentials with a new record (the add dialog's "Save User Name and Password").
    bool saveCredentials = false;
    Protocol::Credentials credentials;
};

// What an exchange offers the device list store: after an accepted login-type exchange, the
// device the reply names at the exchange's address, with the credentials when asked to save
// them. Nothing after a refusal or an outlet command. AddUnknownDevice adds it when its identity
// is not known yet.
struct DeviceToAdd {
    SeenDevice device;
    std::optional<SavedCredentials> credentials;
};
std::optional<DeviceToAdd> DeviceToAddAfter(const StatusResult& status,
                                            const StatusStoreStep& step);
