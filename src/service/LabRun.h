#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

#include "fleet/OutletList.h"
#include "service/Bar.h"

// One request of the lab endpoint: outlets of one or more bars switched in phases ("off", then
// after the delay "on" for a reboot), each phase on every bar at once through the bar's queue.
// It ends once: when the last phase has ended on every bar, at the first failure of a phase, or
// when it is cancelled.
class LabRun : public QObject {
    Q_OBJECT

  public:
    struct Target {
        QPointer<Bar> bar;  // null once the bar has left the inventory
        OutletList outlets;
    };
    struct Phase {
        int waitMs;          // before the phase starts
        const char* action;  // "on" or "off"
    };
    // How it ended: ok, or the kind and the message of the first failure.
    using Ended =
        std::function<void(LabRun& run, bool ok, const QString& kind, const QString& message)>;

    // Each job is bounded by `jobBoundMs` from when it is queued, and waits at most `settleMs`
    // for its outlets to settle. The run deletes itself once it has ended.
    LabRun(std::vector<Target> targets, std::vector<Phase> phases, int jobBoundMs, int settleMs,
           Ended ended, QObject* parent = nullptr);

    void start() { next(); }
    // Ends the run now with kind `kind` unless it has ended; jobs already queued go on.
    void cancel(const QString& kind, const QString& message);
    qint64 elapsedMs() const { return took_.elapsed(); }

  private:
    void next();
    void runPhase(const Phase& phase);
    void end(bool ok, const QString& kind, const QString& message);

    std::vector<Target> targets_;
    std::vector<Phase> phases_;
    size_t phase_ = 0;
    int jobBoundMs_;
    int settleMs_;
    Ended ended_;
    QTimer wait_;
    QElapsedTimer took_;
    int running_ = 0;
    bool over_ = false;
};
