// Name lookups end within their bound even while the resolver blocks: the caller hears of the
// time-out, the blocked worker is abandoned, and what it answers later reaches no one.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSemaphore>
#include <memory>

#include "fleet/Await.h"
#include "fleet/NameLookup.h"

namespace {

// A resolver that blocks every lookup until the test releases it, as a silent DNS server does.
class BlockingResolver {
  public:
    BlockingResolver() {
        auto gate = gate_;
        auto entered = entered_;
        NameLookup::SetResolver([gate, entered](const QString& name) {
            entered->release();
            gate->acquire();
            NameLookup::Answer answer;
            if (name == QLatin1String("late.test"))
                answer.address = QHostAddress(QStringLiteral("127.0.0.99"));
            return answer;
        });
    }
    ~BlockingResolver() {
        NameLookup::SetResolver({});
        gate_->release(1000);
    }
    void releaseAll(int n) { gate_->release(n); }
    bool waitEntered(int n, int ms) { return entered_->tryAcquire(n, ms); }

  private:
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>(0);
    std::shared_ptr<QSemaphore> entered_ = std::make_shared<QSemaphore>(0);
};

// Runs lookups of `names` and waits (bounded) until every one has answered.
std::vector<NameLookup::Answer> LookUp(const QStringList& names, int timeoutMs, QObject* context) {
    std::vector<NameLookup::Answer> answers(static_cast<size_t>(names.size()));
    int left = static_cast<int>(names.size());
    Awaiter awaiter(60000);
    for (int i = 0; i < names.size(); ++i) {
        NameLookup::Lookup(names[i], timeoutMs, context, [&, i](const NameLookup::Answer& a) {
            answers[static_cast<size_t>(i)] = a;
            if (--left == 0)
                awaiter.finish();
        });
    }
    EXPECT_TRUE(awaiter.wait());
    return answers;
}

TEST(NameLookup, AnswersComeFromTheResolverOnAWorker) {
    NameLookup::SetResolver([](const QString& name) {
        NameLookup::Answer answer;
        if (name == QLatin1String("bar.test"))
            answer.address = QHostAddress(QStringLiteral("127.0.0.42"));
        else
            answer.error = QStringLiteral("unknown");
        return answer;
    });
    QObject context;
    const auto answers = LookUp({"bar.test", "other.test"}, 5000, &context);
    NameLookup::SetResolver({});
    ASSERT_TRUE(answers[0].ok());
    EXPECT_EQ(answers[0].address.toString(), "127.0.0.42");
    EXPECT_FALSE(answers[1].ok());
    EXPECT_FALSE(answers[1].timedOut);
    EXPECT_EQ(answers[1].error, "unknown");
}

// Before the change a lookup waited for the resolver whatever the bound said.
TEST(NameLookup, ABlockedLookupEndsAtItsBoundAndItsLateAnswerIsDropped) {
    BlockingResolver resolver;
    QObject context;
    auto calls = std::make_shared<std::vector<NameLookup::Answer>>();
    Awaiter awaiter(10000);
    NameLookup::Lookup(QStringLiteral("late.test"), 200, &context,
                       [calls, &awaiter](const NameLookup::Answer& a) {
                           calls->push_back(a);
                           awaiter.finish();
                       });
    ASSERT_TRUE(awaiter.wait());
    // The resolver is still blocked: the answer is the bound's.
    ASSERT_TRUE(resolver.waitEntered(1, 5000));
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_FALSE(calls->at(0).ok());
    EXPECT_TRUE(calls->at(0).timedOut);
    EXPECT_EQ(calls->at(0).error, "the name lookup failed: no answer within 200 ms");
    // Its late answer reaches no one.
    resolver.releaseAll(1);
    AwaitPause(200);
    EXPECT_EQ(calls->size(), 1u);
}

// At most kMaxThreads workers exist, blocked ones included; a lookup that waits for one still
// ends at its own bound, and the workers go once the resolver returns.
TEST(NameLookup, WorkersAreBoundedAndWaitingLookupsKeepTheirBound) {
    BlockingResolver resolver;
    QObject context;
    QStringList names;
    for (int i = 0; i < NameLookup::kMaxThreads + 4; ++i)
        names << QStringLiteral("n%1.test").arg(i);
    const auto answers = LookUp(names, 300, &context);
    EXPECT_TRUE(resolver.waitEntered(NameLookup::kMaxThreads, 5000));
    EXPECT_LE(NameLookup::ThreadsInUse(), NameLookup::kMaxThreads);
    for (const NameLookup::Answer& answer : answers)
        EXPECT_TRUE(answer.timedOut);
    resolver.releaseAll(static_cast<int>(names.size()));
    QElapsedTimer waited;
    waited.start();
    while (NameLookup::ThreadsInUse() > 0 && waited.elapsed() < 10000)
        AwaitPause(20);
    EXPECT_EQ(NameLookup::ThreadsInUse(), 0);
}

// The caller may go away while its lookup runs: nothing is called afterwards.
TEST(NameLookup, NoAnswerReachesADestroyedContext) {
    BlockingResolver resolver;
    bool called = false;
    {
        QObject context;
        NameLookup::Lookup(QStringLiteral("late.test"), 10000, &context,
                           [&](const NameLookup::Answer&) { called = true; });
        ASSERT_TRUE(resolver.waitEntered(1, 5000));
    }
    resolver.releaseAll(1);
    AwaitPause(200);
    EXPECT_FALSE(called);
}

TEST(NameLookup, TheSystemResolverReadsTheHostsFile) {
    const NameLookup::Answer local = NameLookup::SystemResolver(QStringLiteral("localhost"));
    ASSERT_TRUE(local.ok()) << local.error.toStdString();
    EXPECT_TRUE(local.address.isLoopback());
}

}  // namespace
