#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <utility>

// How many bars the service talks to at once (FleetLimits::ParallelDevices): each conversation
// holds a socket. A queue takes a slot before its job starts and gives it back when the job
// ends; queues that find none wait in turn.
class ConversationSlots {
  public:
    explicit ConversationSlots(int capacity) : free_(capacity) {}

    // Runs `start` once a slot is the caller's: at once when one is free, else when one is given
    // back in turn. Nothing runs when `owner` is gone by then.
    void acquire(QObject* owner, std::function<void()> start);
    // Gives a slot back; the first waiting owner gets it.
    void release();
    int freeSlots() const { return free_; }

  private:
    int free_;
    std::deque<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;
};
