// The lab endpoint: the plain HTTP requests that lab automation already sends to switch outlets,
// "GET /power/control/ACTION?hostname=BAR&port=OUTLET[&delay=SECONDS]" or "?alias=ALIAS".
#include <algorithm>

#include "core/Bytes.h"
#include "fleet/ErrorKind.h"
#include "fleet/OutletJob.h"
#include "service/Service.h"

namespace {

// Adds the closing newline itself, so callers pass their text without one.
ApiReply TextReply(int status, const QByteArray& text) {
    return ApiReply{status, "text/plain; charset=utf-8", text + '\n'};
}

// The first value of a query item; nullopt when the request has none.
std::optional<QString> QueryValue(const QUrlQuery& query, const QString& key) {
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

bool AllowedClient(const std::vector<ClientRange>& ranges, const QHostAddress& client) {
    bool ipv4 = false;
    const quint32 address = client.toIPv4Address(&ipv4);
    return ipv4 && std::any_of(ranges.begin(), ranges.end(),
                               [&](const ClientRange& r) { return r.contains(address); });
}

}  // namespace

// Checks path, method, client and parameters in that order, then hands the switching to a LabRun
// and returns. The answer comes later from the run's end callback. A wrong path or method is
// answered without an audit entry; refusals after that are audited with a duration of 0.
void Service::powerControl(const ApiRequest& request, const AnswerPtr& answer) {
    const QStringList& s = request.segments;
    static const QStringList kActions{QStringLiteral("on"), QStringLiteral("off"),
                                      QStringLiteral("reboot")};
    // handle() has already matched the first segment, "power". Actions are compared with regard to
    // case, so "ON" gets the 404.
    if (s.size() != 3 || s.at(1) != QLatin1String("control") || !kActions.contains(s.at(2))) {
        answer->send(TextReply(404, "404: Not Found"));
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        answer->send(TextReply(405, "405: Method Not Allowed"));
        return;
    }
    const QString& action = s.at(2);
    const QString lab = QStringLiteral("pdudaemon");
    if (!AllowedClient(labClients_, request.client)) {
        audit(request, lab, QString(), QString(), action,
              QString::fromLatin1(ErrorKind::kForbidden), 0);
        answer->send(TextReply(403, "403: Forbidden (this client is not in pdudaemonClients)"));
        return;
    }
    // Audits and answers in one step, so a caller only has to return afterwards. The status is 500
    // even for a malformed request.
    const auto invalid = [&](const QString& bar, const QString& why) {
        audit(request, lab, bar, QString(), action, QString::fromLatin1(ErrorKind::kUsage), 0);
        answer->send(TextReply(500, "Invalid request: " + Bytes::printable(why).toUtf8()));
    };

    // An optional keeps a missing item apart from an empty one: "alias=" counts as an alias given,
    // and "delay=" goes to ParseSeconds() instead of falling back to the default.
    const std::optional<QString> alias = QueryValue(request.query, QStringLiteral("alias"));
    const std::optional<QString> hostname = QueryValue(request.query, QStringLiteral("hostname"));
    const std::optional<QString> port = QueryValue(request.query, QStringLiteral("port"));
    const std::optional<QString> delayText = QueryValue(request.query, QStringLiteral("delay"));
    // For a reboot this is the pause between off and on; for on and off it is the wait before the
    // switch.
    int delay = action == QLatin1String("reboot") ? kDefaultLabRebootDelaySeconds : 0;
    if (delayText && !ParseSeconds(*delayText, 0, kMaxLabDelaySeconds, &delay))
        return invalid(
            QString(),
            QStringLiteral("delay must be whole seconds from 0 to %1").arg(kMaxLabDelaySeconds));

    std::vector<LabRun::Target> targets;
    // Finds the bars before anything is switched: if the second bar of an alias is unknown, the
    // first is left alone too. On false the request has already been answered.
    const auto addTarget = [&](const QString& barText, const OutletList& outlets) {
        QString problem;
        Bar* bar = findBar(barText, &problem);
        if (!bar) {
            invalid(barText, problem);
            return false;
        }
        targets.push_back(LabRun::Target{bar, outlets});
        return true;
    };
    if (alias) {
        if (hostname || port)
            return invalid(QString(), QStringLiteral("give alias or hostname and port, not both"));
        QString problem;
        const std::optional<OutletAlias> found = directory_.aliases.find(*alias, &problem);
        if (!found)
            return invalid(*alias, problem.isEmpty() ? QStringLiteral("no alias \"%1\"").arg(*alias)
                                                     : problem);
        for (const AliasTarget& target : found->targets) {
            if (!addTarget(target.bar, target.outlets))
                return;
        }
    } else {
        if (!hostname || !port || hostname->isEmpty())
            return invalid(QString(), QStringLiteral("hostname and port are needed"));
        QString problem;
        const std::optional<OutletList> outlets = OutletList::parse(*port, &problem);
        if (!outlets)
            return invalid(*hostname, problem);
        // The hostname may be whatever findBar() accepts, even an alias of one bar; the outlets
        // still come from the port item.
        if (!addTarget(*hostname, *outlets))
            return;
    }

    // Names and outlets are joined for the audit entry now, because the targets move into the run
    // and a bar may leave the inventory before the run ends.
    QStringList bars;
    QStringList outlets;
    for (const LabRun::Target& target : targets) {
        bars << target.bar->name();
        outlets << target.outlets.text();
    }
    // With a delay of 5, a reboot becomes {0, "off"}, {5000, "on"}, while a plain "off" becomes
    // {5000, "off"}.
    std::vector<LabRun::Phase> phases;
    if (action == QLatin1String("reboot"))
        phases = {{0, "off"}, {delay * 1000, "on"}};
    else
        phases = {{delay * 1000, action == QLatin1String("on") ? "on" : "off"}};
    // With an exchange bound of 11000 ms, outlets get 22000 ms to settle and the job 33000 ms in
    // all, which leaves one exchange bound beyond the settling.
    const int settleMs = exchangeBoundMs() * 2;
    auto* run = new LabRun(
        std::move(targets), std::move(phases), settleMs + exchangeBoundMs(), settleMs,
        [this, request, lab, action, answer, bar = bars.join(QStringLiteral(" + ")),
         outlet = outlets.join(QStringLiteral(" + "))](LabRun& ended, bool ok, const QString& kind,
                                                       const QString& message) {
            audit(request, lab, bar, outlet, action, ok ? QStringLiteral("ok") : kind,
                  ended.elapsedMs());
            if (ok) {
                answer->send(TextReply(200, "OK - accepted request"));
                return;
            }
            // Every failure is a server error to the lab's clients, which take any 2xx as done.
            const int status = std::max(500, HttpStatusOfKind(kind));
            // A time-out keeps its 504 and a lost connection its 502, while an unknown outlet's
            // 404 is raised to 500.
            answer->send(TextReply(status, "Failed: " + Bytes::printable(message).toUtf8()));
        },
        this);
    // A run deletes itself when it ends, which turns its entry here null. Sweeping at each new
    // request keeps the list from growing with ended runs.
    labRuns_.erase(std::remove(labRuns_.begin(), labRuns_.end(), nullptr), labRuns_.end());
    labRuns_.emplace_back(run);
    // Started only once it is listed, so that shutdown() can find and cancel it. Even a wait of 0
    // goes through the run's timer, so nothing is switched before this call returns.
    run->start();
}
