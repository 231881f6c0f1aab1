// The event dispatcher of vtrsim and vtrctl, run on a thread of its own: timers in the order they
// are due, notifiers while enabled and on hang-up, wake-ups for events posted from elsewhere, and
// no timer entered twice from a nested loop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <vector>

#include "core/EpollEventDispatcher.h"

namespace {

constexpr int kThreadLimitMs = 10000;

// Runs `body` on a thread whose event loop is the dispatcher's; the body quits the loop.
void RunOnDispatcherThread(const std::function<void(QEventLoop&)>& body) {
    QThread* thread = QThread::create([&] {
        QEventLoop loop;
        body(loop);
        loop.exec();
    });
    thread->setEventDispatcher(new EpollEventDispatcher);
    thread->start();
    ASSERT_TRUE(thread->wait(QDeadlineTimer(kThreadLimitMs)));
    delete thread;
}

TEST(EpollEventDispatcher, FiresTimersInOrderAndNeverReentersOneFromANestedLoop) {
    std::vector<int> fired;
    int repeats = 0;
    int inside = 0;
    int mostInside = 0;
    RunOnDispatcherThread([&](QEventLoop& loop) {
        for (int ms : {30, 10, 20})
            QTimer::singleShot(ms, [&fired, ms] { fired.push_back(ms); });
        auto* repeating = new QTimer(&loop);
        repeating->setInterval(5);
        QObject::connect(repeating, &QTimer::timeout, [&, repeating] {
            mostInside = std::max(mostInside, ++inside);
            if (++repeats == 3) {
                // Later than every single shot: they have all fired by now.
                repeating->stop();
                loop.quit();
            } else {
                // A nested loop longer than the interval: the timer is due again meanwhile.
                QEventLoop nested;
                QTimer::singleShot(25, &nested, &QEventLoop::quit);
                nested.exec();
            }
            --inside;
        });
        repeating->start();
    });
    EXPECT_EQ(fired, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(mostInside, 1);
}

TEST(EpollEventDispatcher, ActivatesNotifiersWhileEnabledAndOnHangUp) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    std::vector<int> reads;  // bytes read per activation; 0 is the peer's end
    RunOnDispatcherThread([&](QEventLoop& loop) {
        auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, &loop);
        QObject::connect(notifier, &QSocketNotifier::activated, [&, notifier] {
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            reads.push_back(static_cast<int>(n));
            if (n == 0) {
                notifier->setEnabled(false);
                loop.quit();
            }
        });
        ASSERT_EQ(::write(fds[1], "a", 1), 1);
        QTimer::singleShot(20, [&, notifier] {
            // Disabled, a readable socket is left alone; enabled again, it is reported.
            notifier->setEnabled(false);
            ASSERT_EQ(::write(fds[1], "bc", 2), 2);
            QTimer::singleShot(30, [&, notifier] {
                EXPECT_EQ(reads.size(), 1u);
                notifier->setEnabled(true);
                QTimer::singleShot(30, [&] { ::close(fds[1]); });
            });
        });
    });
    ::close(fds[0]);
    EXPECT_EQ(reads, (std::vector<int>{1, 2, 0}));
}

TEST(EpollEventDispatcher, WakesForEventsPostedFromAnotherThread) {
    std::atomic<bool> waiting{false};
    std::atomic<int> ran{0};
    QEventLoop* receiver = nullptr;
    QThread* thread = QThread::create([&] {
        QEventLoop loop;
        receiver = &loop;
        waiting = true;
        loop.exec();  // no timer, no notifier: it waits in the kernel
    });
    thread->setEventDispatcher(new EpollEventDispatcher);
    thread->start();
    QDeadlineTimer started(kThreadLimitMs);
    while (!waiting && !started.hasExpired())
        QThread::msleep(5);
    QThread::msleep(50);
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(
            receiver, [&] { ++ran; }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(receiver, &QEventLoop::quit, Qt::QueuedConnection);
    EXPECT_TRUE(thread->wait(QDeadlineTimer(kThreadLimitMs)));
    EXPECT_EQ(ran, 3);
    delete thread;
}

}  // namespace
