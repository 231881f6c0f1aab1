#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>
#include <optional>

#include "fleet/OutletList.h"
#include "fleet/StatusJob.h"
#include "protocol/OutletControl.h"
#include "protocol/Protocol.h"

// An outlet action by its name: "on", "off", "cycle", with the caption people read ("On").
struct OutletAction {
    const char* name;
    const char* caption;
    Protocol::Action action;
};

// The outlet actions, in the order they are listed.
inline constexpr OutletAction kOutletActions[] = {
    {"on", "On", Protocol::kActionOn},
    {"off", "Off", Protocol::kActionOff},
    {"cycle", "Cycle", Protocol::kActionCycle},
};

// The action named `name`; null for no action of that name.
const OutletAction* FindOutletAction(const QString& name);

// What an outlet job is asked to do.
struct OutletRequest {
    static constexpr int kMaxDelaySeconds = 99;
    static constexpr int kMinCycleSeconds = 1;
    static constexpr int kMaxCycleSeconds = 99;

    OutletAction action = kOutletActions[0];
    std::optional<OutletList> outlets;  // an alias brings its own
    std::optional<int> delaySeconds;
    std::optional<int> cycleSeconds;
    bool wait = false;  // until every present outlet has settled
    // The wait ends with the last query that can end before it.
    QDeadlineTimer deadline{QDeadlineTimer::Forever};
};

// A number of seconds from `low` to `high`; false for anything else.
bool ParseSeconds(const QString& text, int low, int high, int* value);

// "On", "Off" or "Cycle", the states waited for until they settle. Unless every outlet is
// meant, a status query comes first: an outlet the device does not have (by number or name)
// fails the job before anything is switched, and the times the request does not name stay the
// device's.
class OutletJob : public StatusJob {
    Q_OBJECT

  public:
    // How often a wait asks again, and how long it waits at most beyond three times the
    // device's delay and cycle times.
    static constexpr int kPollIntervalMs = OutletControl::kInitialRefreshIntervalMs;
    static constexpr int kWaitSlackMs = 30000;

    OutletJob(FleetHost host, const OutletRequest& request);

    void start() override;
    // "action": {"name", "outlets", "delay", "cycle"} (null when nothing was sent), "settled"
    // (null without a wait), beside the status.
    void describe(JsonOut& entry) const override;
    QString line() const override;
    QString details() const override;

  private:
    QString heading() const;
    void sendCommand(int delaySeconds, int cycleSeconds);
    void check(const StatusResult& status);

    OutletRequest request_;
    OutletList outlets_;
    quint8 mask_ = 0;
    QElapsedTimer waited_;
    int waitLimitMs_ = kWaitSlackMs;
    bool settled_ = false;
    bool sent_ = false;
    int sentDelay_ = 0;
    int sentCycle_ = 0;
};
