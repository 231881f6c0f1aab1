/*
 * Runs the jobs of one queue in turn. add arms a job's time limit, startNext gets a slot if a
 * limit is set, startFront starts the front job, and ended removes it and posts the next start to
 * the event loop. Finished and abandoned jobs both leave through ended.
 */
#include "service/BarQueue.h"

BarQueue::~BarQueue() {
    // Keeps a job that is being destroyed from calling back into a queue that is going away.
    for (Item& item : items_)
        item.job->disconnect(this);
    if (holdingSlot_)
        slots_->release();
}

void BarQueue::add(std::unique_ptr<DeviceJob> job, int boundMs, Done done) {
    DeviceJob* raw = job.get();
    Item item{std::move(job), std::move(done), std::make_unique<QTimer>(), boundMs};
    item.bound->setSingleShot(true);
    connect(item.bound.get(), &QTimer::timeout, this, [raw, boundMs] { raw->abandon(boundMs); });
    connect(raw, &FleetJob::done, this, [this, raw] { ended(raw); });
    item.bound->start(boundMs);
    items_.push_back(std::move(item));
    if (!running_)
        startNext();
}

void BarQueue::startNext() {
    if (running_ || waitingForSlot_ || items_.empty())
        return;
    if (!slots_ || holdingSlot_) {
        startFront();
        return;
    }
    // Set before acquire, which may run the callback at once; set afterwards, the flag would stay
    // true and block the queue.
    waitingForSlot_ = true;
    slots_->acquire(this, [this] {
        waitingForSlot_ = false;
        holdingSlot_ = true;
        startFront();
    });
}

void BarQueue::startFront() {
    // The jobs that waited for the slot may all have been abandoned meanwhile.
    if (items_.empty()) {
        if (holdingSlot_) {
            holdingSlot_ = false;
            slots_->release();
        }
        return;
    }
    // Set before start, so that ended recognises a job that finishes inside start as the running
    // one.
    running_ = true;
    items_.front().job->start();
}

void BarQueue::ended(DeviceJob* job) {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [job](const Item& item) { return item.job.get() == job; });
    if (it == items_.end())
        return;
    // A job abandoned while waiting must neither free the slot nor clear running_.
    const bool wasRunning = it == items_.begin() && running_;
    Item item = std::move(*it);
    items_.erase(it);
    item.bound->stop();
    if (wasRunning) {
        running_ = false;
        if (holdingSlot_) {
            holdingSlot_ = false;
            slots_->release();
        }
    }
    // The job may still be inside its own code: it goes once the event loop is back.
    job->disconnect(this);
    item.job.release()->deleteLater();
    if (item.done)
        item.done(*job);
    // If the done callback has added a job and so restarted the queue, this call finds it busy and
    // returns.
    if (wasRunning)
        QTimer::singleShot(0, this, &BarQueue::startNext);
    if (items_.empty())
        emit drained();
}

void BarQueue::abandonAll() {
    // Copied first, because ended erases from items_ as jobs are abandoned.
    std::vector<DeviceJob*> jobs;
    for (const Item& item : items_)
        jobs.push_back(item.job.get());
    for (DeviceJob* job : jobs)
        job->abandon(0);
}
