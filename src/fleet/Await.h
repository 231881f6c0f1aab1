#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <optional>
#include <type_traits>
#include <utility>

// The one way a program without windows waits for asynchronous work: the event loop runs, so
// engines, timers and other conversations go on, and a wait costs no CPU. Waits nest.
class Awaiter {
  public:
    // `timeoutMs` bounds the wait; negative: no bound.
    explicit Awaiter(int timeoutMs = -1);
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;

    // Ends the wait (also before it has begun: wait() then returns at once).
    void finish();
    // Runs the event loop until finish() or the bound. True when finished, false at the bound.
    bool wait();

  private:
    QEventLoop loop_;
    QTimer bound_;
    int timeoutMs_;
    bool finished_ = false;
};

// Waits for one emission of `signal`, a signal with one argument, after `start()` has run
// (connected first, so that an emission from start() itself counts). Returns its argument, or
// nullopt when start() returned false (nothing was started) or the bound passed first.
template <typename Sender, typename Arg, typename Start>
std::optional<std::decay_t<Arg>> AwaitSignal(Sender& sender, void (Sender::*signal)(Arg),
                                             Start&& start, int timeoutMs = -1) {
    std::optional<std::decay_t<Arg>> value;
    Awaiter awaiter(timeoutMs);
    QObject context;
    QObject::connect(&sender, signal, &context, [&](Arg arg) {
        if (!value)
            value.emplace(arg);
        awaiter.finish();
    });
    if (!start())
        return std::nullopt;
    awaiter.wait();
    return value;
}

// Lets the event loop run for `ms`.
void AwaitPause(int ms);
