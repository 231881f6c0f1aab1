#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "fleet/DeviceJob.h"
#include "service/ConversationSlots.h"

// The work for one bar: one conversation at a time, jobs in the order they were added. Every job
// is bounded from the moment it is added, waiting included: one that has not ended by then is
// abandoned (it fails with kind timeout) and the next one goes on, so a silent bar holds up only
// its own queue.
class BarQueue : public QObject {
    Q_OBJECT

  public:
    using Done = std::function<void(const DeviceJob& job)>;

    explicit BarQueue(QObject* parent = nullptr) : QObject(parent) {}
    ~BarQueue() override;

    // Takes a slot of `limit` for each job it runs (none: no limit); `limit` must outlive the
    // queue.
    void setConversationSlots(ConversationSlots* limit) { slots_ = limit; }

    // Adds a job; `done` runs once, from the event loop, when it has ended.
    void add(std::unique_ptr<DeviceJob> job, int boundMs, Done done);
    // Jobs waiting or running.
    int pending() const { return static_cast<int>(items_.size()); }
    // Abandons every job (the service is ending); their `done` runs.
    void abandonAll();

  signals:
    // The last job waiting or running has ended.
    void drained();

  private:
    struct Item {
        std::unique_ptr<DeviceJob> job;
        Done done;
        std::unique_ptr<QTimer> bound;
        int boundMs = 0;
    };

    void startNext();
    void startFront();
    void ended(DeviceJob* job);

    std::deque<Item> items_;
    bool running_ = false;
    ConversationSlots* slots_ = nullptr;
    bool waitingForSlot_ = false;
    bool holdingSlot_ = false;
};
