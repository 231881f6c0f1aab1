// Running many jobs at once: bounded in number, one at a time per bar, bounded in time.
#include <gtest/gtest.h>

#include <QTimer>
#include <memory>

#include "fleet/FleetJob.h"

namespace {

// A job that takes `ms` (never ends when negative) and records who ran alongside it.
class TimedJob : public FleetJob {
  public:
    struct Record {
        int running = 0;
        int mostRunning = 0;
        QStringList busyKeys;
        QStringList order;
        bool overlapped = false;
    };

    TimedJob(QString key, int ms, Record& record)
        : key_(std::move(key)), ms_(ms), record_(record) {}
    QString queueKey() const override { return key_; }
    void start() override {
        if (record_.busyKeys.contains(key_))
            record_.overlapped = true;
        record_.busyKeys << key_;
        record_.order << key_;
        record_.mostRunning = std::max(record_.mostRunning, ++record_.running);
        if (ms_ >= 0)
            QTimer::singleShot(ms_, this, [this] { end(); });
    }
    void abandon(int) override {
        abandoned = true;
        end();
    }
    bool abandoned = false;

  private:
    void end() {
        if (isFinished())
            return;
        if (record_.busyKeys.removeOne(key_))
            --record_.running;
        finish();
    }

    QString key_;
    int ms_;
    Record& record_;
};

TEST(RunFleetJobs, AtMostTheLimitRunAndOneAtATimePerBar) {
    TimedJob::Record record;
    std::vector<std::unique_ptr<TimedJob>> owned;
    for (const char* key : {"a", "b", "a", "c", "d", "a", "e"})
        owned.push_back(std::make_unique<TimedJob>(QString::fromLatin1(key), 20, record));
    std::vector<FleetJob*> jobs;
    for (auto& job : owned)
        jobs.push_back(job.get());
    QStringList done;
    RunFleetJobs(jobs, {3, 0}, [&](FleetJob* job) { done << job->queueKey(); });
    EXPECT_EQ(done.size(), 7);
    EXPECT_EQ(record.mostRunning, 3);
    EXPECT_FALSE(record.overlapped);
    // In the order given, except that a bar's later job waits for its earlier one.
    EXPECT_EQ(record.order.mid(0, 3), (QStringList{"a", "b", "c"}));
}

TEST(RunFleetJobs, TheBoundAbandonsRunningAndWaitingJobs) {
    TimedJob::Record record;
    TimedJob quick(QStringLiteral("a"), 10, record);
    TimedJob stuck(QStringLiteral("b"), -1, record);
    TimedJob waiting(QStringLiteral("b"), 10, record);  // behind the stuck one
    RunFleetJobs({&quick, &stuck, &waiting}, {4, 300});
    EXPECT_TRUE(quick.isFinished());
    EXPECT_FALSE(quick.abandoned);
    EXPECT_TRUE(stuck.abandoned);
    EXPECT_TRUE(waiting.abandoned);
    EXPECT_FALSE(record.order.count("b") > 1);  // the waiting one never started
}

}  // namespace
