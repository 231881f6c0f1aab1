#include "service/LabRun.h"

#include <QPointer>

#include "fleet/ErrorKind.h"
#include "fleet/OutletJob.h"

LabRun::LabRun(std::vector<Target> targets, std::vector<Phase> phases, int jobBoundMs, int settleMs,
               Ended ended, QObject* parent)
    : QObject(parent),
      targets_(std::move(targets)),
      phases_(std::move(phases)),
      jobBoundMs_(jobBoundMs),
      settleMs_(settleMs),
      ended_(std::move(ended)) {
    took_.start();
    wait_.setSingleShot(true);
    // A coarse timer may end a little early; the delay between off and on is a promise.
    wait_.setTimerType(Qt::PreciseTimer);
    connect(&wait_, &QTimer::timeout, this, [this] { runPhase(phases_[phase_ - 1]); });
}

void LabRun::next() {
    if (over_)
        return;
    if (phase_ == phases_.size()) {
        end(true, QString(), QString());
        return;
    }
    ++phase_;
    wait_.start(phases_[phase_ - 1].waitMs);
}

void LabRun::runPhase(const Phase& phase) {
    const OutletAction* action = FindOutletAction(QLatin1String(phase.action));
    for (const Target& target : targets_) {
        if (!target.bar) {
            end(false, QString::fromLatin1(ErrorKind::kNotFound),
                QStringLiteral("a bar of the request has left the inventory"));
            return;
        }
    }
    running_ = static_cast<int>(targets_.size());
    for (const Target& target : targets_) {
        OutletRequest request;
        request.action = *action;
        request.outlets = target.outlets;
        // The lab's own delay has passed; the outlets switch now, and the phase ends when they
        // have, so that "on" never overtakes "off".
        request.delaySeconds = 0;
        request.wait = true;
        request.deadline = QDeadlineTimer(settleMs_);
        target.bar->run(
            std::make_unique<OutletJob>(target.bar->host(), request), jobBoundMs_,
            [self = QPointer<LabRun>(this), name = target.bar->name()](const DeviceJob& job) {
                // A run that ended at another bar's failure is gone.
                if (!self)
                    return;
                --self->running_;
                if (!job.outcome().ok()) {
                    self->end(false, job.outcome().kind,
                              QStringLiteral("%1: %2").arg(name, job.outcome().error));
                    return;
                }
                if (self->running_ == 0)
                    self->next();
            });
    }
}

void LabRun::cancel(const QString& kind, const QString& message) {
    wait_.stop();
    end(false, kind, message);
}

void LabRun::end(bool ok, const QString& kind, const QString& message) {
    if (over_)
        return;
    over_ = true;
    ended_(*this, ok, kind, message);
    deleteLater();
}
