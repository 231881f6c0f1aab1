#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <optional>

#include "fleet/DeviceJob.h"
#include "fleet/JsonOut.h"
#include "protocol/StatusResult.h"
#include "service/BarQueue.h"

// One bar of the inventory: its queue, its last status and how old it is, and its poller.
class Bar : public QObject {
    Q_OBJECT

  public:
    // The longest back-off of an unreachable bar, in poll intervals.
    static constexpr int kMaxBackoffIntervals = 16;

    Bar(FleetHost host, QString name, QObject* parent = nullptr);

    // The bar's store name (its address when it has none).
    const QString& name() const { return name_; }
    const FleetHost& host() const { return host_; }
    // The same bar read again (its login may have changed): used by the jobs from now on.
    void setHost(FleetHost host);
    BarQueue& queue() { return queue_; }

    // Adds a job to the bar's queue; what it learns of the bar is kept (last status, age,
    // reachable) before `done` runs.
    void run(std::unique_ptr<DeviceJob> job, int boundMs, BarQueue::Done done = {});

    // Asks for the status every `intervalMs`, the first time after `firstMs`; an unreachable bar
    // is asked less and less often, up to kMaxBackoffIntervals intervals apart. A poll that
    // comes while work is queued for the bar is left out: that work brings the status.
    void startPolling(int intervalMs, int firstMs, int boundMs);
    void stopPolling() { poll_.stop(); }

    // The bar as GET /api/v1/bars shows it: the keys of `vtrctl status --json` for its last
    // status (host being its name), "age" (seconds since its last answer, null when it never
    // answered), "reachable", "rating" (the model's rating in amperes, null until it is read)
    // and "rebootPending" (the store record's reboot mark).
    JsonOut entry() const;
    bool reachable() const { return reachable_; }
    // The last status the bar gave, if it ever gave one.
    const std::optional<StatusResult>& status() const { return status_; }
    // Seconds since the bar last answered; nullopt when it never did.
    std::optional<double> answerAgeSeconds() const;
    // The rating of the bar's model in amperes, read from its Header section once it answers.
    std::optional<float> rating() const { return rating_; }
    // The reboot mark of the bar's store record; a reboot through the service clears it.
    bool rebootPending() const { return host_.record && host_.record->rebootPending(); }

  signals:
    // A job on the bar's queue has ended, and what it learnt of the bar is kept.
    void jobEnded(const DeviceJob& job);
    // A poll has ended after `seconds`, answered or not.
    void polled(double seconds);

  private:
    void record(const DeviceJob& job);
    void pollNow();
    void scheduleNext();
    void readRating();

    FleetHost host_;
    QString name_;
    BarQueue queue_;
    std::optional<StatusResult> status_;
    HostOutcome outcome_;
    QElapsedTimer answered_;
    bool reachable_ = false;
    int failures_ = 0;
    QTimer poll_;
    int intervalMs_ = 0;
    int pollBoundMs_ = 0;
    std::optional<float> rating_;
    bool ratingAsked_ = false;
};
