// Running many jobs at once: bounded in number, one at a time per bar, bounded in time.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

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

// Jobs made as they start, with a count of those made and not yet ended.
class MadeOnStart : public FleetJobSource {
  public:
    MadeOnStart(std::vector<std::pair<QString, int>> plan, TimedJob::Record& record)
        : plan_(std::move(plan)), record_(record), jobs_(plan_.size()) {}
    size_t count() const override { return plan_.size(); }
    QString queueKey(size_t index) const override { return plan_[index].first; }
    FleetJob* make(size_t index) override {
        EXPECT_FALSE(jobs_[index]) << "made twice: " << index;
        jobs_[index] = std::make_unique<TimedJob>(plan_[index].first, plan_[index].second, record_);
        ++made;
        int alive = 0;
        for (const auto& job : jobs_)
            alive += job && !job->isFinished() ? 1 : 0;
        mostAlive = std::max(mostAlive, alive);
        return jobs_[index].get();
    }
    TimedJob* job(size_t index) const { return jobs_[index].get(); }

    int made = 0;
    int mostAlive = 0;

  private:
    std::vector<std::pair<QString, int>> plan_;
    TimedJob::Record& record_;
    std::vector<std::unique_ptr<TimedJob>> jobs_;
};

TEST(RunFleetJobs, JobsAreMadeOnlyWhenTheyStart) {
    TimedJob::Record record;
    MadeOnStart source({{"a", 20}, {"b", 20}, {"a", 20}, {"c", 20}, {"d", 20}, {"e", 20}}, record);
    std::vector<size_t> done;
    RunFleetJobs(source, {2, 0}, [&](size_t index, FleetJob* job) {
        EXPECT_EQ(job, source.job(index));
        done.push_back(index);
    });
    EXPECT_EQ(source.made, 6);
    EXPECT_EQ(source.mostAlive, 2);  // never more made and unended than may run at once
    EXPECT_EQ(record.mostRunning, 2);
    EXPECT_FALSE(record.overlapped);
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));

    // When the bound passes, the jobs still waiting are made only to be abandoned, in the order
    // given, and never start.
    TimedJob::Record bounded;
    MadeOnStart stuck({{"a", -1}, {"a", 10}, {"b", 10}}, bounded);
    done.clear();
    RunFleetJobs(stuck, {1, 300}, [&](size_t index, FleetJob*) { done.push_back(index); });
    EXPECT_EQ(done, (std::vector<size_t>{0, 1, 2}));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(stuck.job(i)->abandoned) << i;
    EXPECT_EQ(bounded.order, QStringList{"a"});
}

}  // namespace
