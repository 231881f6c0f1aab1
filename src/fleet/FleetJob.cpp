/*
 * Ends jobs and schedules runs of them. A run keeps the indices still waiting, the queue keys in
 * use and the number of running jobs. startMore() fills the free places, and each job's callback
 * gives back its place and key and calls startMore() again, until none remain and the awaiter is
 * released.
 */
#include "fleet/FleetJob.h"

#include <QSet>
#include <QTimer>
#include <algorithm>
#include <deque>

#include "fleet/Await.h"

bool FleetJob::finish() {
    if (finished_)
        return false;
    // Set before anyone is told, so a second finish() from within the callback or a slot returns
    // false instead of reporting the end twice.
    finished_ = true;
    if (onDone_)
        onDone_();
    emit done();
    return true;
}

void RunFleetJobs(const std::vector<FleetJob*>& jobs, const FleetRunLimits& limits,
                  const std::function<void(FleetJob*)>& onDone) {
    FleetJobList source(jobs);
    RunFleetJobs(source, limits, [&](size_t, FleetJob* job) {
        if (onDone)
            onDone(job);
    });
}

void RunFleetJobs(FleetJobSource& source, const FleetRunLimits& limits,
                  const std::function<void(size_t, FleetJob*)>& onDone) {
    const size_t count = source.count();
    if (count == 0)
        return;
    Awaiter awaiter;
    QObject context;
    bool timedOut = false;
    std::deque<size_t> waiting;
    for (size_t i = 0; i < count; ++i)
        waiting.push_back(i);
    // The jobs made so far, running or ended (null: not made yet).
    std::vector<FleetJob*> made(count, nullptr);
    std::vector<QString> keys(count);
    QSet<QString> busy;
    const int maxRunning = std::max(1, limits.maxParallel);
    int running = 0;
    size_t remaining = count;

    // Declared ahead of makeJob because the two refer to each other: the callback made there calls
    // startMore, which is assigned only further down.
    std::function<void()> startMore;
    const auto makeJob = [&](size_t index) {
        FleetJob* job = source.make(index);
        made[index] = job;
        job->setOnDone([&, index, job] {
            // A job abandoned while waiting never ran.
            if (!keys[index].isNull()) {
                busy.remove(keys[index]);
                // A null key marks a job that holds no place, so running goes down only for jobs
                // that were counted. A source must therefore not return a null string as a key.
                keys[index] = QString();
                --running;
            }
            if (onDone)
                onDone(index, job);
            if (--remaining == 0)
                awaiter.finish();
            else
                startMore();
        });
        return job;
    };
    startMore = [&] {
        // A job whose key is busy is stepped over without holding up those behind it. With keys A,
        // A, B and two places, the first and third start, and the second follows once the first
        // has ended.
        for (auto it = waiting.begin(); !timedOut && it != waiting.end() && running < maxRunning;) {
            const size_t index = *it;
            QString key = source.queueKey(index);
            if (busy.contains(key)) {
                ++it;
                continue;
            }
            it = waiting.erase(it);
            busy.insert(key);
            keys[index] = std::move(key);
            ++running;
            FleetJob* job = makeJob(index);
            // Started from the event loop, so a job that ends at once still ends after this.
            QTimer::singleShot(0, job, [job] { job->start(); });
        }
    };

    QTimer bound;
    bound.setSingleShot(true);
    if (limits.boundMs > 0) {
        QObject::connect(&bound, &QTimer::timeout, &context, [&] {
            // Both steps come before the first abandon(): a job that ends calls startMore(), which
            // must find nothing left to start.
            timedOut = true;
            waiting.clear();
            // In the order given; a job still waiting is made only to be abandoned.
            for (size_t index = 0; index < count; ++index) {
                // Jobs made earlier are taken from the list, as source.make() may be called only
                // once per index.
                FleetJob* job = made[index] ? made[index] : makeJob(index);
                if (!job->isFinished())
                    job->abandon(limits.boundMs);
            }
        });
        bound.start(limits.boundMs);
    }
    startMore();
    awaiter.wait();
    // The callbacks refer to local variables of this function, and the jobs may outlive it, so
    // they are taken off before it returns.
    for (FleetJob* job : made) {
        if (job)
            job->setOnDone({});
    }
}
