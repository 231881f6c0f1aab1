#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>

// Host names looked up without blocking the event loop and within a real bound. The system's
// resolver blocks and cannot be cancelled (a silent DNS server holds it for the resolver's own
// time-outs and attempts), so each lookup runs on a worker thread of its own and is abandoned
// at its bound: the caller hears of the time-out then, and the worker ends whenever the resolver
// returns, without holding up the program's exit. At most kMaxThreads workers exist at once,
// abandoned ones included; further lookups wait for one (their bound runs meanwhile).
namespace NameLookup {

inline constexpr int kMaxThreads = 8;

// What a lookup found: the first IPv4 address, or why there is none.
struct Answer {
    QHostAddress address;  // null when the lookup failed
    bool timedOut = false;
    QString error;  // "the name lookup failed: no answer within 2000 ms", ...

    bool ok() const { return !address.isNull(); }
};

// The answer of a lookup that did not end within `timeoutMs`.
Answer TimedOutAnswer(int timeoutMs);

// A blocking lookup as the workers run it.
using Resolver = std::function<Answer(const QString& name)>;

// Looks `name` up; `done` runs exactly once, from `context`'s event loop, at the latest
// `timeoutMs` after this call. Nothing runs when `context` is destroyed first.
void Lookup(const QString& name, int timeoutMs, QObject* context,
            std::function<void(const Answer&)> done);

// The system's resolver (getaddrinfo, IPv4 only).
Answer SystemResolver(const QString& name);

// Replaces the resolver the workers use (tests: a slow or scripted one); an empty function
// restores the system's.
void SetResolver(Resolver resolver);

// The workers that exist now, abandoned ones included (for tests).
int ThreadsInUse();

}  // namespace NameLookup
