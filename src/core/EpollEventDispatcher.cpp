#include "core/EpollEventDispatcher.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>
#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

// Ready descriptors taken from the kernel in one pass; more wait for the next pass.
constexpr int kEventsPerPass = 1024;
// The wake-up descriptor's tag in a ready event (a watch's tag is never 0: its generation is).
constexpr quint64 kWakeTag = 0;
constexpr qint64 kNsPerMs = 1000000;

qint64 nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

quint64 tagOf(int fd, quint32 generation) {
    return (static_cast<quint64>(generation) << 32) | static_cast<quint32>(fd);
}

// The ready events that activate a notifier of each type, as Qt's poll()-based dispatcher has
// them: a hang-up or an error wakes every notifier of the descriptor.
constexpr quint32 kActivatingEvents[3] = {
    EPOLLIN | EPOLLHUP | EPOLLERR, EPOLLOUT | EPOLLHUP | EPOLLERR, EPOLLPRI | EPOLLHUP | EPOLLERR};
constexpr quint32 kWatchedEvents[3] = {EPOLLIN, EPOLLOUT, EPOLLPRI};

}  // namespace

EpollEventDispatcher::EpollEventDispatcher(QObject* parent) : QAbstractEventDispatcher(parent) {
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epollFd_ < 0 || wakeFd_ < 0)
        throw std::runtime_error("cannot create the event loop's descriptors");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeTag;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event) != 0)
        throw std::runtime_error("cannot watch the event loop's wake-up descriptor");
}

EpollEventDispatcher::~EpollEventDispatcher() {
    if (wakeOnlyFd_ >= 0)
        ::close(wakeOnlyFd_);
    ::close(wakeFd_);
    ::close(epollFd_);
}

// ---- socket notifiers ---------------------------------------------------------------------

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
    const int fd = static_cast<int>(notifier->socket());
    const auto [it, inserted] = watches_.try_emplace(fd);
    Watch& watch = it->second;
    if (inserted) {
        watch.generation = nextGeneration_++;
        if (nextGeneration_ == 0)
            nextGeneration_ = 1;
    }
    watch.notifiers[notifier->type()] = notifier;
    updateWatch(fd, watch, !inserted);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
    pendingSet_.erase(notifier);
    const int fd = static_cast<int>(notifier->socket());
    const auto it = watches_.find(fd);
    if (it == watches_.end() || it->second.notifiers[notifier->type()] != notifier)
        return;
    it->second.notifiers[notifier->type()] = nullptr;
    updateWatch(fd, it->second, true);
}

void EpollEventDispatcher::updateWatch(int fd, Watch& watch, bool wasWatched) {
    quint32 events = 0;
    for (int type = 0; type < 3; ++type)
        events |= watch.notifiers[type] ? kWatchedEvents[type] : 0;
    if (events == 0) {
        // The descriptor may be closed already, which removed it from the set by itself.
        if (!watch.alwaysReady)
            epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
        if (watch.alwaysReady)
            --alwaysReadyCount_;
        watches_.erase(fd);
        return;
    }
    if (watch.alwaysReady)
        return;
    epoll_event event{};
    event.events = events;
    event.data.u64 = tagOf(fd, watch.generation);
    int op = wasWatched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    int result = epoll_ctl(epollFd_, op, fd, &event);
    // A descriptor closed and opened again under the same number has left the set; one added
    // by an earlier registration is there already.
    if (result != 0 &&
        ((op == EPOLL_CTL_MOD && errno == ENOENT) || (op == EPOLL_CTL_ADD && errno == EEXIST))) {
        op = op == EPOLL_CTL_MOD ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        result = epoll_ctl(epollFd_, op, fd, &event);
    }
    if (result == 0)
        return;
    if (errno == EPERM) {
        // A regular file or a directory: poll() reports it ready at all times, and so do we.
        watch.alwaysReady = true;
        ++alwaysReadyCount_;
        return;
    }
    qWarning("EpollEventDispatcher: cannot watch descriptor %d: %s", fd, strerror(errno));
}

// ---- timers -------------------------------------------------------------------------------

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                         QObject* object) {
    Timer timer;
    timer.intervalMs = std::max<qint64>(interval, 0);
    timer.type = timerType;
    timer.object = object;
    timer.dueNs = nowNs() + timer.intervalMs * kNsPerMs;
    timer.serial = nextSerial_++;
    timers_[timerId] = timer;
    dueQueue_.push({timer.dueNs, timerId, timer.serial});
    // Restarted timers leave their old due times behind; rebuild before they pile up.
    if (dueQueue_.size() > 2 * timers_.size() + 1024) {
        std::vector<Due> live;
        live.reserve(timers_.size());
        for (const auto& [id, t] : timers_)
            live.push_back({t.dueNs, id, t.serial});
        dueQueue_ = decltype(dueQueue_)(std::greater<Due>(), std::move(live));
    }
}

bool EpollEventDispatcher::unregisterTimer(int timerId) {
    return timers_.erase(timerId) > 0;
}

bool EpollEventDispatcher::unregisterTimers(QObject* object) {
    bool found = false;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.object == object) {
            it = timers_.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(
    QObject* object) const {
    QList<TimerInfo> list;
    for (const auto& [id, timer] : timers_) {
        if (timer.object == object)
            list.append(TimerInfo(id, static_cast<int>(timer.intervalMs), timer.type));
    }
    return list;
}

int EpollEventDispatcher::remainingTime(int timerId) {
    const auto it = timers_.find(timerId);
    if (it == timers_.end())
        return -1;
    const qint64 left = it->second.dueNs - nowNs();
    return left <= 0 ? 0 : static_cast<int>((left + kNsPerMs - 1) / kNsPerMs);
}

bool EpollEventDispatcher::isCurrent(const Due& due) const {
    const auto it = timers_.find(due.timerId);
    return it != timers_.end() && it->second.serial == due.serial && it->second.dueNs == due.dueNs;
}

int EpollEventDispatcher::timeToFirstTimerMs() {
    while (!dueQueue_.empty() && !isCurrent(dueQueue_.top()))
        dueQueue_.pop();
    if (dueQueue_.empty())
        return -1;
    const qint64 left = dueQueue_.top().dueNs - nowNs();
    return left <= 0
               ? 0
               : static_cast<int>(std::min<qint64>((left + kNsPerMs - 1) / kNsPerMs, INT_MAX));
}

int EpollEventDispatcher::activateTimers() {
    const qint64 now = nowNs();
    struct Firing {
        int timerId;
        quint64 serial;
    };
    std::vector<Firing> firing;
    std::vector<Due> rearmed;
    while (!dueQueue_.empty() && dueQueue_.top().dueNs <= now) {
        const Due due = dueQueue_.top();
        dueQueue_.pop();
        if (!isCurrent(due))
            continue;
        Timer& timer = timers_[due.timerId];
        // The next due time, as Qt's timers keep it: a whole interval on, or from now when late.
        timer.dueNs += timer.intervalMs * kNsPerMs;
        if (timer.dueNs < now)
            timer.dueNs = now + timer.intervalMs * kNsPerMs;
        rearmed.push_back({timer.dueNs, due.timerId, timer.serial});
        // A timer whose own event is still running (a nested loop) skips this turn.
        if (!timer.inEvent)
            firing.push_back({due.timerId, timer.serial});
    }
    for (const Due& due : rearmed)
        dueQueue_.push(due);
    int fired = 0;
    for (const Firing& f : firing) {
        auto it = timers_.find(f.timerId);
        // Stopped, or stopped and started again, by an earlier timer of this pass.
        if (it == timers_.end() || it->second.serial != f.serial)
            continue;
        it->second.inEvent = true;
        QTimerEvent event(f.timerId);
        QCoreApplication::sendEvent(it->second.object, &event);
        ++fired;
        it = timers_.find(f.timerId);
        if (it != timers_.end() && it->second.serial == f.serial)
            it->second.inEvent = false;
    }
    return fired;
}

// ---- the pass -----------------------------------------------------------------------------

void EpollEventDispatcher::markPending(const Watch& watch, quint32 events) {
    for (int type = 0; type < 3; ++type) {
        QSocketNotifier* notifier = watch.notifiers[type];
        if (notifier && (events & kActivatingEvents[type]) && pendingSet_.insert(notifier).second)
            pending_.push_back(notifier);
    }
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    interrupted_ = false;
    emit awake();
    QCoreApplication::sendPostedEvents();

    const bool includeTimers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool includeNotifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    const bool canWait = (flags & QEventLoop::WaitForMoreEvents) && !interrupted_;
    if (canWait)
        emit aboutToBlock();
    if (interrupted_)
        return false;

    int timeoutMs = 0;
    if (canWait && !(includeNotifiers && alwaysReadyCount_ > 0))
        timeoutMs = includeTimers ? timeToFirstTimerMs() : -1;

    epoll_event events[kEventsPerPass];
    int ready = 0;
    // Without the notifiers only the wake-up counts, so the kernel is asked for it alone.
    do {
        ready = epoll_wait(includeNotifiers ? epollFd_ : wakeEpollFd(), events, kEventsPerPass,
                           timeoutMs);
    } while (ready < 0 && errno == EINTR && !interrupted_);

    int handled = 0;
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.u64 == kWakeTag) {
            quint64 count = 0;
            // Read before the flag is cleared: an event posted in between is sent at the start
            // of the next pass, before it may wait.
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
            wakePending_ = false;
            ++handled;
            continue;
        }
        const int fd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
        const quint32 generation = static_cast<quint32>(events[i].data.u64 >> 32);
        const auto it = watches_.find(fd);
        if (it == watches_.end() || it->second.generation != generation)
            continue;
        markPending(it->second, events[i].events);
    }
    if (includeNotifiers && alwaysReadyCount_ > 0) {
        for (const auto& [fd, watch] : watches_) {
            if (watch.alwaysReady)
                markPending(watch, EPOLLIN | EPOLLOUT);
        }
    }
    if (includeNotifiers) {
        QEvent event(QEvent::SockAct);
        // A nested loop in a handler may take the rest of the list; the index follows it.
        for (size_t i = 0; i < pending_.size(); ++i) {
            QSocketNotifier* notifier = pending_[i];
            if (pendingSet_.erase(notifier) == 0)
                continue;  // unregistered since it was found ready
            QCoreApplication::sendEvent(notifier, &event);
            ++handled;
        }
        pending_.clear();
    }
    if (includeTimers)
        handled += activateTimers();
    return handled > 0;
}

int EpollEventDispatcher::wakeEpollFd() {
    if (wakeOnlyFd_ < 0) {
        wakeOnlyFd_ = epoll_create1(EPOLL_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kWakeTag;
        epoll_ctl(wakeOnlyFd_, EPOLL_CTL_ADD, wakeFd_, &event);
    }
    return wakeOnlyFd_;
}

void EpollEventDispatcher::wakeUp() {
    if (wakePending_.exchange(true))
        return;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void EpollEventDispatcher::interrupt() {
    interrupted_ = true;
    wakeUp();
}
