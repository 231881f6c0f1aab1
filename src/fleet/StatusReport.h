#pragma once

#include <QString>

#include "fleet/FleetHost.h"
#include "fleet/JsonOut.h"
#include "protocol/StatusResult.h"

// How the status verbs show what a device reported, for people and as JSON.
namespace StatusReport {

// Adds what a status reply says to a host's JSON entry: "device", "identity", "currentA",
// "currentB" (null without input B), "delay", "cycle", "outlets": [{"outlet", "name", "state"
// (null for a code without a meaning), "code", "on", "pending"}, ...].
void Describe(JsonOut& entry, const StatusResult& status);

// A current as JSON: the shortest decimal that reads back as the same single-precision value
// (3.2, not 3.2000000476837), null when the device sent no finite number.
JsonOut CurrentValue(float amperes);

// Whether an outlet in state `code` has power (false for a code without a meaning).
bool Powered(quint8 code);

// The state text of a code ("On", "Pend Cycle"), or "code 7" for one without a meaning.
QString StateText(quint8 code);

// One line: "Rack 2  on:1,3 off:2 pending:4  2.5 A" (both currents for two inputs).
QString Line(const StatusResult& status);

// A block of lines: device name and identity, currents, delay and cycle, one line per outlet.
QString Text(const FleetHost& host, const StatusResult& status);

}  // namespace StatusReport
