/*
 * Renders a device's status in three forms: JSON fields for scripts, a single line and a table for
 * people. All three look up each outlet's state code in the same table, and a code missing from it
 * is still reported rather than dropped. Names from the device pass through Bytes::printable() in
 * the two text forms, while the JSON form takes them as they are.
 */
#include "fleet/StatusReport.h"

#include <QTextStream>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/Bytes.h"

namespace StatusReport {

// JSON has no NaN or infinity, so those become null. Widening a float directly would show its
// rounding: 0.1f becomes 0.10000000149. Writing the shortest text that identifies the float,
// "0.1", and reading that back as a double gives 0.1.
JsonOut CurrentValue(float amperes) {
    if (!std::isfinite(amperes))
        return JsonOut();
    char text[32] = {};
    // to_chars() writes no terminator. The buffer starts zeroed and its last byte is held back, so
    // strtod() finds an end.
    const std::to_chars_result r = std::to_chars(std::begin(text), std::end(text) - 1, amperes);
    if (r.ec != std::errc())
        return JsonOut(static_cast<double>(amperes));
    return JsonOut(std::strtod(text, nullptr));
}

QString StateText(quint8 code) {
    if (const OutletStateLook* look = LookOfOutletState(code))
        return QString::fromLatin1(look->text);
    return QStringLiteral("code %1").arg(code);
}

namespace {

// Powered: the outlet has power in this state.
bool IsOn(const OutletStateLook* look) {
    return look && look->powered;
}

bool IsPending(const OutletStateLook* look) {
    return look && look->passing;
}

}  // namespace

bool Powered(quint8 code) {
    return IsOn(LookOfOutletState(code));
}

void Describe(JsonOut& entry, const StatusResult& status) {
    JsonOut outlets = JsonOut::Array();
    for (const OutletRow& row : status.rows) {
        const OutletStateLook* look = LookOfOutletState(row.stateCode);
        // For an unknown code "state" is null and "on" and "pending" are false; "code" lets a
        // reader tell that from an outlet that is really off.
        outlets.append(JsonOut::Object({
            {"outlet", row.outlet},
            {"name", row.name},
            {"state", look ? JsonOut(QString::fromLatin1(look->text)) : JsonOut()},
            {"code", row.stateCode},
            {"on", IsOn(look)},
            {"pending", IsPending(look)},
        }));
    }
    entry.insert("device", status.deviceName);
    entry.insert("identity", status.identity.toHex());
    entry.insert("currentA", CurrentValue(status.currentA));
    // The key stays present as null on a device without a second input, so readers find the same
    // fields either way.
    entry.insert("currentB", status.hasInputB ? CurrentValue(status.currentB) : JsonOut());
    entry.insert("delay", status.delaySeconds);
    entry.insert("cycle", status.cycleSeconds);
    entry.insert("outlets", std::move(outlets));
}

QString Line(const StatusResult& status) {
    QStringList on, off, pending, unknown;
    for (const OutletRow& row : status.rows) {
        const OutletStateLook* look = LookOfOutletState(row.stateCode);
        // The order of the tests matters: an outlet that is powered but still changing counts as
        // pending, not as on, so each outlet lands in exactly one group.
        QStringList& group = !look ? unknown : IsPending(look) ? pending : IsOn(look) ? on : off;
        group << QString::number(row.outlet);
    }
    QStringList states;
    const std::pair<const char*, const QStringList*> groups[] = {
        {"on", &on}, {"off", &off}, {"pending", &pending}, {"unknown", &unknown}};
    // Empty groups are left out: outlets 1 and 3 on and 2 off give "on:1,3 off:2".
    for (const auto& [name, list] : groups) {
        if (!list->isEmpty())
            states << QStringLiteral("%1:%2").arg(QLatin1String(name),
                                                  list->join(QLatin1Char(',')));
    }
    if (states.isEmpty())
        states << QStringLiteral("no outlets");
    QString current = StatusResult::FormatCurrent(status.currentA).trimmed() + QStringLiteral(" A");
    if (status.hasInputB)
        current += QStringLiteral(" / ") + StatusResult::FormatCurrent(status.currentB).trimmed() +
                   QStringLiteral(" A");
    return QStringLiteral("%1  %2  %3")
        .arg(Bytes::printable(status.deviceName), states.join(QLatin1Char(' ')), current);
}

QString Text(const FleetHost& host, const StatusResult& status) {
    QString text;
    QTextStream s(&text);
    s << HostLabel(host) << ": \"" << Bytes::printable(status.deviceName) << "\", identity "
      << status.identity.toHex() << "\n";
    s << "  Current A: " << StatusResult::FormatCurrent(status.currentA).trimmed() << " A";
    if (status.hasInputB)
        s << "   Current B: " << StatusResult::FormatCurrent(status.currentB).trimmed() << " A";
    s << "\n  Delay: " << status.delaySeconds << " s   Cycle: " << status.cycleSeconds << " s\n";
    if (status.rows.empty()) {
        s << "  No outlets present.\n";
        return text;
    }
    // The widths match the rows below: "OUTLET" and two blanks make 8 characters, and names are
    // padded to 22. leftJustified() does not cut, so a longer name pushes its state to the right.
    s << "  OUTLET  " << QStringLiteral("NAME").leftJustified(22) << "STATE\n";
    for (const OutletRow& row : status.rows) {
        s << "  " << QString::number(row.outlet).leftJustified(8)
          << Bytes::printable(row.name).leftJustified(22) << StateText(row.stateCode) << "\n";
    }
    return text;
}

}  // namespace StatusReport
