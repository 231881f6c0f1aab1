/*
 * Counts free slots: acquire runs the callback at once or queues it, and release passes the slot
 * to the first waiter whose owner still exists.
 */
#include "service/ConversationSlots.h"

void ConversationSlots::acquire(QObject* owner, std::function<void()> start) {
    if (free_ > 0 && waiting_.empty()) {
        --free_;
        start();
        return;
    }
    waiting_.emplace_back(owner, std::move(start));
}

void ConversationSlots::release() {
    ++free_;
    while (free_ > 0 && !waiting_.empty()) {
        auto [owner, start] = std::move(waiting_.front());
        waiting_.pop_front();
        if (!owner)
            continue;
        --free_;
        start();
    }
}
