#pragma once

#include <QAbstractEventDispatcher>
#include <atomic>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QSocketNotifier;

// An event dispatcher for a thread that holds thousands of sockets and timers: the kernel keeps
// the set of watched descriptors (epoll), so a pass of the event loop costs what is ready, not
// what is registered, and timers wait in a heap by due time. Qt's own dispatchers poll every
// registered descriptor on every pass and keep timers in a sorted list.
//
// Behaves as Qt's Unix dispatcher does: posted events first, then ready socket notifiers (read
// also on hang-up and error), then due timers, each at most once per pass; a repeating timer is
// not fired again from a nested loop while its own event runs. Install it for the main thread
// before the application object exists: QCoreApplication::setEventDispatcher(new ...).
class EpollEventDispatcher : public QAbstractEventDispatcher {
  public:
    explicit EpollEventDispatcher(QObject* parent = nullptr);
    ~EpollEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                       QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

  private:
    // The notifiers of one descriptor: read, write, exception (QSocketNotifier::Type).
    struct Watch {
        QSocketNotifier* notifiers[3] = {nullptr, nullptr, nullptr};
        quint32 generation = 0;    // tells a stale ready event from one of a newer registration
        bool alwaysReady = false;  // a file the kernel cannot watch: ready on every pass
    };
    struct Timer {
        qint64 intervalMs = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        QObject* object = nullptr;
        qint64 dueNs = 0;
        quint64 serial = 0;  // tells this registration from an earlier one of the same id
        bool inEvent = false;
    };
    struct Due {
        qint64 dueNs;
        int timerId;
        quint64 serial;
        bool operator>(const Due& other) const { return dueNs > other.dueNs; }
    };

    void updateWatch(int fd, Watch& watch, bool wasWatched);
    void markPending(const Watch& watch, quint32 events);
    // A set holding the wake-up descriptor alone, for passes that leave the notifiers out.
    int wakeEpollFd();
    bool isCurrent(const Due& due) const;
    // Milliseconds until the first timer is due, rounded up; -1 without timers.
    int timeToFirstTimerMs();
    int activateTimers();

    int epollFd_ = -1;
    int wakeFd_ = -1;
    int wakeOnlyFd_ = -1;
    std::atomic<bool> wakePending_{false};
    std::atomic<bool> interrupted_{false};
    quint32 nextGeneration_ = 1;
    quint64 nextSerial_ = 1;
    int alwaysReadyCount_ = 0;
    std::unordered_map<int, Watch> watches_;
    // Notifiers found ready in this pass and not yet told; one unregistered meanwhile is dropped.
    std::vector<QSocketNotifier*> pending_;
    std::unordered_set<QSocketNotifier*> pendingSet_;
    std::unordered_map<int, Timer> timers_;
    // Due times, oldest first; an entry whose timer has gone or moved is skipped when reached.
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> dueQueue_;
};
