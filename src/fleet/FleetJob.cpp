#include "fleet/FleetJob.h"

#include <QSet>
#include <QTimer>
#include <algorithm>
#include <deque>

#include "fleet/Await.h"

bool FleetJob::finish() {
    if (finished_)
        return false;
    finished_ = true;
    emit done();
    return true;
}

void RunFleetJobs(const std::vector<FleetJob*>& jobs, const FleetRunLimits& limits,
                  const std::function<void(FleetJob*)>& onDone) {
    if (jobs.empty())
        return;
    Awaiter awaiter;
    QObject context;
    bool timedOut = false;
    QTimer bound;
    bound.setSingleShot(true);
    if (limits.boundMs > 0) {
        QObject::connect(&bound, &QTimer::timeout, &context, [&] {
            timedOut = true;
            for (FleetJob* job : jobs) {
                if (!job->isFinished())
                    job->abandon(limits.boundMs);
            }
        });
        bound.start(limits.boundMs);
    }
    std::deque<FleetJob*> waiting(jobs.begin(), jobs.end());
    QSet<QString> busy;
    const int maxRunning = std::max(1, limits.maxParallel);
    int running = 0;
    int remaining = static_cast<int>(jobs.size());

    const auto startMore = [&] {
        for (auto it = waiting.begin(); !timedOut && it != waiting.end() && running < maxRunning;) {
            FleetJob* job = *it;
            const QString key = job->queueKey();
            if (busy.contains(key)) {
                ++it;
                continue;
            }
            it = waiting.erase(it);
            busy.insert(key);
            ++running;
            // Started from the event loop, so a job that ends at once still ends after this.
            QTimer::singleShot(0, job, [job] { job->start(); });
        }
    };
    for (FleetJob* job : jobs) {
        QObject::connect(job, &FleetJob::done, &context, [&, job] {
            // A job abandoned while waiting never ran.
            const auto at = std::find(waiting.begin(), waiting.end(), job);
            if (at != waiting.end()) {
                waiting.erase(at);
            } else {
                busy.remove(job->queueKey());
                --running;
            }
            if (onDone)
                onDone(job);
            if (--remaining == 0)
                awaiter.finish();
            else
                startMore();
        });
    }
    startMore();
    awaiter.wait();
}
