/*
 * Turns the raw bytes of a status reply into rows and readings ready for display, and decides
 * whether the device may be offered to the store. FromReply parses through Protocol, keeps the
 * present outlets and ties each to its look in a constant table. DeviceToAddAfter works on that
 * result, so the accepted flag set in FromReply also decides there.
 */
#include "protocol/StatusResult.h"

#include <QLocale>

namespace {

// Searched by code, not indexed. Rows keep pointers to these entries, which stay valid because the
// table lives as long as the program.
constexpr OutletStateLook kLooks[] = {
    {kOutletStateOff, "Off", kColourSilver, false, false},
    {kOutletStateOn, "On", kColourOnGreen, false, true},
    {2, "Reboot", kColourSilver, true, false},
    {3, "Cycle", kColourOnGreen, true, true},
    {4, "Pend On", kColourSilver, true, false},
    {5, "Pend Cycle", kColourSilver, true, false},
};

}  // namespace

const OutletStateLook* LookOfOutletState(quint8 code) {
    for (const OutletStateLook& look : kLooks) {
        if (look.code == code)
            return &look;
    }
    return nullptr;
}

StatusResult StatusResult::FromReply(const QByteArray& bytes) {
    StatusResult status;
    status.reply = Protocol::ParseStatusReply(bytes);
    const Protocol::StatusReply& r = status.reply;
    status.incomplete = Protocol::IsIncompleteStatusReply(bytes);
    // An empty reply is zero-filled and so parses with result 0, which alone would read as
    // accepted; the length test has to be joined in.
    status.accepted = r.accepted() && !status.incomplete;
    status.currentA = r.currentA;
    status.currentB = r.currentB;
    status.hasInputB = r.hasInputB();
    status.delaySeconds = r.delaySeconds;
    status.cycleSeconds = r.cycleSeconds;
    status.deviceName = r.deviceName;
    status.identity = r.identity;
    for (int i = 0; i < Protocol::kOutletCount; ++i) {
        if (!r.outletPresent(i))
            continue;
        OutletRow row;
        row.outlet = i + 1;
        // Taken before the push_back, so the size is this row's own index: with outlets 2 and 5
        // present, outlet 5 gets row 1.
        row.row = static_cast<int>(status.rows.size());
        row.name = r.outletNames[static_cast<size_t>(i)];
        row.stateCode = r.state[static_cast<size_t>(i)];
        row.look = LookOfOutletState(row.stateCode);
        if (row.look && row.look->passing)
            status.needsAutoRefresh = true;
        status.rows.push_back(row);
    }
    return status;
}

bool StatusResult::outletPresent(int k) const {
    for (const OutletRow& row : rows) {
        if (row.outlet == k)
            return true;
    }
    return false;
}

QString StatusResult::FormatCurrent(float amperes) {
    QString text = QString::asprintf("%4.1f", static_cast<double>(amperes));
    // asprintf writes a point whatever the locale, so 12.5 becomes "12,5" only through this
    // replacement.
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

QString StatusResult::firstCurrentLabel() const {
    return QString::fromLatin1(hasInputB ? kLabelTwoInputs : kLabelOneInput);
}

std::optional<DeviceToAdd> DeviceToAddAfter(const StatusResult& status,
                                            const StatusStoreStep& step) {
    if (!status.accepted || step.kind != ExchangeKind::Login)
        return std::nullopt;
    DeviceToAdd add;
    add.device = {status.identity, status.deviceName, step.address};
    if (step.saveCredentials)
        add.credentials = SavedCredentials{step.credentials.userName, step.credentials.password};
    return add;
}
