#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <vector>

#include "DeviceVerbSupport.h"
#include "protocol/StatusResult.h"

class StatusJob;

// How the status verbs show what a device reported, for people and as JSON.
namespace StatusReport {

// {"host", "address", "device", "identity", "currentA", "currentB" (null without input B),
//  "delay", "cycle", "outlets": [{"outlet", "name", "state", "code"}, ...]}
QJsonObject Json(const DeviceVerbs::Host& host, const StatusResult& status);
// {"host", "address", "error"}
QJsonObject ErrorJson(const DeviceVerbs::Host& host, const QString& error);

// A current as JSON: the shortest decimal that reads back as the same single-precision value
// (3.2, not 3.2000000476837), null when the device sent no finite number.
QJsonValue CurrentValue(float amperes);

// The state text of a code ("On", "Pend Cycle"), or "code 7" for one without a meaning.
QString StateText(quint8 code);

// A block of lines: device name and identity, currents, delay and cycle, one line per outlet.
QString Text(const DeviceVerbs::Host& host, const StatusResult& status);

// Prints the results of status jobs in the order the hosts were given: with `json` one object
// for a single host and an array for several (an "error" entry for a failed host); otherwise a
// block per device and "HOST: failed: reason" for a failed one. Every failure also goes to
// standard error. Returns the combined exit code.
int PrintResults(CliContext& ctx, const std::vector<StatusJob*>& jobs, bool json,
                 const QString& heading = QString());

}  // namespace StatusReport
