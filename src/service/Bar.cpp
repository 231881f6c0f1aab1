/*
 * Keeps what is known of one bar up to date from the jobs that end on its queue. run wraps the
 * caller's callback so that record stores the result first, then jobEnded is emitted, then the
 * callback runs. Polling is a chain of single shots: pollNow queues a status query, and its end
 * schedules the next one. entry reports the kept state without asking the bar.
 */
#include "service/Bar.h"

#include <algorithm>

#include "core/Settings.h"
#include "devices/StoreUpdates.h"
#include "fleet/HeaderJob.h"
#include "fleet/RebootJob.h"
#include "fleet/StatusJob.h"
#include "fleet/StatusReport.h"
#include "protocol/LinkTimings.h"

Bar::Bar(FleetHost host, QString name, QObject* parent)
    : QObject(parent), host_(std::move(host)), name_(std::move(name)) {
    poll_.setSingleShot(true);
    connect(&poll_, &QTimer::timeout, this, &Bar::pollNow);
    outcome_ =
        host_.failed()
            ? HostOutcome{ExitCodeOfKind(host_.failureKind), host_.failureKind, host_.failure}
            : HostOutcome{kExitConnection, QString::fromLatin1(ErrorKind::kConnection),
                          QStringLiteral("not asked yet")};
}

void Bar::setHost(FleetHost host) {
    host_ = std::move(host);
    // Another login may read the rating the last one was refused.
    if (!rating_)
        ratingAsked_ = false;
}

void Bar::run(std::unique_ptr<DeviceJob> job, int boundMs, BarQueue::Done done) {
    queue_.add(std::move(job), boundMs, [this, done = std::move(done)](const DeviceJob& ended) {
        record(ended);
        emit jobEnded(ended);
        if (done)
            done(ended);
    });
}

void Bar::record(const DeviceJob& job) {
    const QString& kind = job.outcome().kind;
    // A refusal is an answer too: the bar is there.
    const bool answered = job.outcome().ok() || kind == QLatin1String(ErrorKind::kRefused) ||
                          kind == QLatin1String(ErrorKind::kOutlet);
    // A status job that brought no status leaves the last one in place.
    if (const auto* statusJob = qobject_cast<const StatusJob*>(&job);
        statusJob && statusJob->status())
        status_ = statusJob->status();
    // A failed job does not touch this clock, so the reported age keeps growing until the next
    // answer.
    if (answered)
        answered_.start();
    reachable_ = answered;
    failures_ = answered ? 0 : failures_ + 1;
    // The outcome of an outlet job that failed on its outlets says nothing of the bar's status.
    if (kind != QLatin1String(ErrorKind::kOutlet))
        outcome_ = job.outcome();
    if (job.outcome().ok() && host_.record && qobject_cast<const RebootJob*>(&job))
        ApplyRebootToRecord(*host_.record, host_.record->ipText());
    if (answered && status_ && !rating_)
        readRating();
}

void Bar::readRating() {
    if (ratingAsked_)
        return;
    // Set before the read is queued, so that other jobs ending meanwhile do not queue a second
    // one.
    ratingAsked_ = true;
    // Not a job of run(): its end says nothing of the bar's status. A refusal is final; other
    // failures are tried again after the next answer.
    const int connectTimeoutMs = InstallationSettings::current().exchangeTimeoutMs;
    // The bound runs from the moment of adding, so time spent behind other jobs in the queue
    // counts too.
    queue_.add(std::make_unique<HeaderJob>(host_, connectTimeoutMs),
               connectTimeoutMs + LinkTimings::kDownloadReplyMs + 1000,
               [this](const DeviceJob& ended) {
                   const auto& header = static_cast<const HeaderJob&>(ended);
                   rating_ = header.rating();
                   // Stays true only after a refusal, until setHost clears it. After a success it
                   // is rating_ that stops further reads.
                   ratingAsked_ = ended.outcome().kind == QLatin1String(ErrorKind::kRefused);
               });
}

void Bar::startPolling(int intervalMs, int firstMs, int boundMs) {
    intervalMs_ = intervalMs;
    pollBoundMs_ = boundMs;
    if (!host_.failed())
        poll_.start(firstMs);
}

void Bar::pollNow() {
    // Scheduling here keeps the chain alive: no other timer would bring the next poll.
    if (queue_.pending() > 0) {
        scheduleNext();
        return;
    }
    // Started before the job is queued, so the reported seconds include any wait for a
    // conversation slot.
    QElapsedTimer took;
    took.start();
    run(std::make_unique<StatusQueryJob>(host_), pollBoundMs_, [this, took](const DeviceJob&) {
        emit polled(took.nsecsElapsed() / 1e9);
        scheduleNext();
    });
}

void Bar::scheduleNext() {
    // The wait doubles with each failure in a row: none gives 1 interval, three give 8, four or
    // more give 16. The inner limit keeps the shift small however large failures_ grows. record
    // has already counted the poll that just ended.
    const int intervals = std::min(1 << std::min(failures_, 4), kMaxBackoffIntervals);
    poll_.start(intervalMs_ * intervals);
}

JsonOut Bar::entry() const {
    JsonOut entry = HostEntry(host_, outcome_);
    entry.insert("host", name_);
    if (status_)
        StatusReport::Describe(entry, *status_);
    const std::optional<double> age = answerAgeSeconds();
    entry.insert("age", age ? JsonOut(*age) : JsonOut());
    entry.insert("reachable", reachable_);
    entry.insert("rating", rating_ ? StatusReport::CurrentValue(*rating_) : JsonOut());
    entry.insert("rebootPending", rebootPending());
    return entry;
}

std::optional<double> Bar::answerAgeSeconds() const {
    if (!answered_.isValid())
        return std::nullopt;
    return answered_.elapsed() / 1000.0;
}
