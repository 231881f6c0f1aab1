#include "fleet/NameLookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Bytes.h"

namespace NameLookup {

Answer TimedOutAnswer(int timeoutMs) {
    Answer answer;
    answer.timedOut = true;
    answer.error = QStringLiteral("the name lookup failed: no answer within %1 ms")
                       .arg(QString::number(timeoutMs));
    return answer;
}

namespace {

class LookupWatch;

// One lookup, shared by the caller's side and the worker that runs it.
struct Task {
    QString name;
    Resolver resolver;
    std::mutex mutex;
    // The object the worker posts its answer to; null once the caller has its answer or is gone.
    LookupWatch* receiver = nullptr;
};

// Receives the answer in the caller's thread and ends the lookup: the first of the worker's
// answer and the bound wins.
class LookupWatch : public QObject {
  public:
    LookupWatch(std::shared_ptr<Task> task, int timeoutMs, QObject* context,
                std::function<void(const Answer&)> done)
        : QObject(context), task_(std::move(task)), timeoutMs_(timeoutMs), done_(std::move(done)) {
        bound_.setSingleShot(true);
        connect(&bound_, &QTimer::timeout, this, [this] { settle(TimedOutAnswer(timeoutMs_)); });
        bound_.start(timeoutMs);
    }
    ~LookupWatch() override { detach(); }

    void settle(const Answer& answer) {
        if (settled_)
            return;
        settled_ = true;
        bound_.stop();
        detach();
        const std::function<void(const Answer&)> done = std::move(done_);
        deleteLater();
        done(answer);
    }

  private:
    void detach() {
        const std::lock_guard<std::mutex> lock(task_->mutex);
        task_->receiver = nullptr;
    }

    std::shared_ptr<Task> task_;
    int timeoutMs_;
    std::function<void(const Answer&)> done_;
    QTimer bound_;
    bool settled_ = false;
};

// The workers and the lookups waiting for one. Never destroyed: a worker still blocked in the
// resolver when the program exits must find it intact.
struct Workers {
    std::mutex mutex;
    std::deque<std::shared_ptr<Task>> waiting;
    int threads = 0;
    Resolver resolver;
};

Workers& workers() {
    static Workers* instance = new Workers;
    return *instance;
}

bool Abandoned(Task& task) {
    const std::lock_guard<std::mutex> lock(task.mutex);
    return task.receiver == nullptr;
}

void Deliver(Task& task, const Answer& answer) {
    const std::lock_guard<std::mutex> lock(task.mutex);
    // The watch cannot be destroyed while the lock is held: its destructor takes it first.
    if (LookupWatch* watch = task.receiver) {
        QMetaObject::invokeMethod(
            watch, [watch, answer] { watch->settle(answer); }, Qt::QueuedConnection);
    }
}

void Work() {
    Workers& pool = workers();
    for (;;) {
        std::shared_ptr<Task> task;
        {
            const std::lock_guard<std::mutex> lock(pool.mutex);
            if (pool.waiting.empty()) {
                --pool.threads;
                return;
            }
            task = std::move(pool.waiting.front());
            pool.waiting.pop_front();
        }
        // A lookup whose bound passed while it waited is not started at all.
        if (Abandoned(*task))
            continue;
        const Answer answer = task->resolver(task->name);
        Deliver(*task, answer);
    }
}

}  // namespace

void Lookup(const QString& name, int timeoutMs, QObject* context,
            std::function<void(const Answer&)> done) {
    auto task = std::make_shared<Task>();
    task->name = name;
    auto* watch = new LookupWatch(task, std::max(timeoutMs, 1), context, std::move(done));
    task->receiver = watch;
    Workers& pool = workers();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    task->resolver = pool.resolver ? pool.resolver : Resolver(SystemResolver);
    pool.waiting.push_back(std::move(task));
    if (pool.threads < kMaxThreads) {
        ++pool.threads;
        std::thread(Work).detach();
    }
}

Answer SystemResolver(const QString& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found);
    Answer answer;
    if (code == 0 && found) {
        answer.address = QHostAddress(found->ai_addr);
    } else if (code == EAI_NONAME || code == EAI_NODATA || code == EAI_ADDRFAMILY) {
        answer.error = QStringLiteral("the name lookup found no IPv4 address for \"%1\"")
                           .arg(Bytes::printable(name));
    } else {
        answer.error = QStringLiteral("the name lookup failed: %1")
                           .arg(QString::fromLocal8Bit(gai_strerror(code)));
    }
    if (found)
        freeaddrinfo(found);
    return answer;
}

void SetResolver(Resolver resolver) {
    Workers& pool = workers();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    pool.resolver = std::move(resolver);
}

int ThreadsInUse() {
    Workers& pool = workers();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.threads;
}

}  // namespace NameLookup
