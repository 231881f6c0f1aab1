/*
 * Switches outlets on one device and, when asked, polls until they settle. start() sends the
 * command at once or after a status query that settles which outlets are meant and which times
 * apply. sendCommand() builds the request, and check() judges the reply to it and to each later
 * poll. The steps are callbacks chained through StatusJob, so mask_ must be final before
 * sendCommand() runs.
 */
#include "fleet/OutletJob.h"

const OutletAction* FindOutletAction(const QString& name) {
    for (const OutletAction& action : kOutletActions) {
        if (name == QLatin1String(action.name))
            return &action;
    }
    return nullptr;
}

// *value is written only on success, so a default the caller put there survives bad text. Text
// such as "5s" or a number too large for an int fails in toInt().
bool ParseSeconds(const QString& text, int low, int high, int* value) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < low || n > high)
        return false;
    *value = n;
    return true;
}

OutletJob::OutletJob(FleetHost host, const OutletRequest& request)
    : StatusJob(std::move(host)),
      request_(request),
      outlets_(host_.outlets ? *host_.outlets : *request.outlets),
      mask_(outlets_.numbers()) {}

void OutletJob::start() {
    // With both times given and "all" meant, the device has nothing to add: no names to resolve,
    // no numbers to check, no times to keep.
    if (request_.delaySeconds && request_.cycleSeconds && outlets_.all()) {
        sendCommand(*request_.delaySeconds, *request_.cycleSeconds);
        return;
    }
    query([this](const StatusResult& status) {
        QString problem;
        const std::optional<quint8> mask = outlets_.resolve(status.rows, &problem);
        QStringList present;
        for (const OutletRow& row : status.rows)
            present << QString::number(row.outlet);
        const QString presentText =
            present.isEmpty() ? QStringLiteral("none") : present.join(QLatin1Char(','));
        if (!mask) {
            fail(kExitRefused,
                 QStringLiteral("%1 (the device has outlets %2); nothing was sent")
                     .arg(problem, presentText),
                 QString::fromLatin1(ErrorKind::kOutlet));
            return;
        }
        mask_ = *mask;
        quint8 absent = 0;
        // Names were matched against the present rows, so only outlets given by number can be
        // missing here. For outlets 1 and 3 on a device with 1 and 2, mask_ is binary 101 and
        // absent becomes binary 100, reported as outlet 3. "all" skips the test, as its mask has
        // every bit set whatever the device has.
        for (int k = 1; k <= Protocol::kOutletCount; ++k) {
            if (!outlets_.all() && (mask_ & (1u << (k - 1))) && !status.outletPresent(k))
                absent = static_cast<quint8>(absent | (1u << (k - 1)));
        }
        if (absent != 0) {
            fail(kExitRefused,
                 QStringLiteral("the device has no outlet %1 (it has %2); nothing was sent")
                     .arg(OutletNumbers(absent), presentText),
                 QString::fromLatin1(ErrorKind::kOutlet));
            return;
        }
        sendCommand(request_.delaySeconds.value_or(status.delaySeconds),
                    request_.cycleSeconds.value_or(status.cycleSeconds));
    });
}

void OutletJob::describe(JsonOut& entry) const {
    StatusJob::describe(entry);
    JsonOut outlets = JsonOut::Array();
    for (int k = 1; k <= Protocol::kOutletCount; ++k) {
        if (mask_ & (1u << (k - 1)))
            outlets.append(k);
    }
    // sent_ stays true when a later poll fails or the wait runs out, so the entry still shows what
    // was switched.
    entry.insert("action",
                 sent_ ? JsonOut::Object({{"name", QString::fromLatin1(request_.action.name)},
                                          {"outlets", outlets},
                                          {"delay", sentDelay_},
                                          {"cycle", sentCycle_}})
                       : JsonOut());
    entry.insert("settled", request_.wait && sent_ ? JsonOut(settled_) : JsonOut());
}

QString OutletJob::line() const {
    return heading() + QStringLiteral("  ") + StatusJob::line();
}

QString OutletJob::details() const {
    return HostLabel(host_) + QStringLiteral(": ") + heading() + QLatin1Char('\n') +
           StatusJob::details();
}

QString OutletJob::heading() const {
    QString text = QStringLiteral("%1 sent to outlets %2")
                       .arg(QString::fromLatin1(request_.action.caption),
                            outlets_.all() ? QStringLiteral("all") : OutletNumbers(mask_));
    if (request_.wait)
        text += settled_ ? QStringLiteral(", settled") : QStringLiteral(", not settled");
    return text;
}

void OutletJob::sendCommand(int delaySeconds, int cycleSeconds) {
    // A delay of 2 s and a cycle of 10 s allow 3 * 12 * 1000 + 30000 = 66000 ms.
    waitLimitMs_ = 3 * (delaySeconds + cycleSeconds) * 1000 + kWaitSlackMs;
    send(Protocol::BuildOutletCommand(host_.credentials, request_.action.action, mask_,
                                      delaySeconds, cycleSeconds),
         [this, delaySeconds, cycleSeconds](const StatusResult& status) {
             sent_ = true;
             sentDelay_ = delaySeconds;
             sentCycle_ = cycleSeconds;
             waited_.start();
             check(status);
         });
}

void OutletJob::check(const StatusResult& status) {
    settled_ = !status.needsAutoRefresh;
    if (!request_.wait || settled_) {
        succeed();
        return;
    }
    // The request's deadline bounds the wait as well: the last query must end within it.
    const bool deadlineNear =
        !request_.deadline.isForever() && request_.deadline.remainingTime() < kPollIntervalMs;
    // Gives up one interval early: a poll that would start past the limit is not scheduled.
    if (waited_.elapsed() + kPollIntervalMs > waitLimitMs_ || deadlineNear) {
        fail(kExitConnection,
             QStringLiteral("outlets still changing after %1 s")
                 .arg(QString::number(waited_.elapsed() / 1000.0, 'f', 1)),
             QString::fromLatin1(ErrorKind::kTimeout));
        return;
    }
    later(kPollIntervalMs, [this] { query([this](const StatusResult& s) { check(s); }); });
}
