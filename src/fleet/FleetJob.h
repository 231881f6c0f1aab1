#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "fleet/FleetLimits.h"

// The work for one bar, as an asynchronous job: start() begins it and done() follows once, from
// the event loop.
class FleetJob : public QObject {
    Q_OBJECT

  public:
    // Jobs with the same key (a bar's address and port) run one after the other.
    virtual QString queueKey() const = 0;
    virtual void start() = 0;
    // Ends a job still running or waiting when the run's bound has passed.
    virtual void abandon(int boundMs) = 0;
    // Descriptors the job holds at most at once while it runs: its socket and any file.
    virtual int descriptorsInUse() const { return FleetLimits::kDescriptorsPerDevice; }
    bool isFinished() const { return finished_; }
    // What the job's runner runs as it ends, before done() is emitted: a runner of thousands of
    // jobs needs no signal connection per job.
    void setOnDone(std::function<void()> onDone) { onDone_ = std::move(onDone); }

  signals:
    void done();

  protected:
    // Marks the job finished, tells the runner and emits done(); false (and nothing told) when
    // it already was.
    bool finish();

  private:
    std::function<void()> onDone_;
    bool finished_ = false;
};

// The jobs of a run, each made only when it starts (or is abandoned before it could): a job
// waiting for its turn is nothing but the source's plain data for it.
class FleetJobSource {
  public:
    virtual ~FleetJobSource() = default;
    virtual size_t count() const = 0;
    // The queue key the job at `index` will have (FleetJob::queueKey), before it is made.
    virtual QString queueKey(size_t index) const = 0;
    // Makes the job at `index`; called once per index. The source keeps the job.
    virtual FleetJob* make(size_t index) = 0;
};

// Jobs made already, as a source.
class FleetJobList : public FleetJobSource {
  public:
    explicit FleetJobList(std::vector<FleetJob*> jobs) : jobs_(std::move(jobs)) {}
    size_t count() const override { return jobs_.size(); }
    QString queueKey(size_t index) const override { return jobs_[index]->queueKey(); }
    FleetJob* make(size_t index) override { return jobs_[index]; }

  private:
    std::vector<FleetJob*> jobs_;
};

// How a run of jobs is bounded.
struct FleetRunLimits {
    int maxParallel = 1;  // jobs running at once (FleetLimits::ParallelDevices)
    int boundMs = 0;      // the whole run; 0: no bound
};

// Runs the jobs in one event loop: up to maxParallel at once, one job at a time per queue key,
// in the order given. `onDone` runs as each job ends. When the bound passes, the jobs still
// running or waiting are abandoned. Returns when every job is done.
void RunFleetJobs(const std::vector<FleetJob*>& jobs, const FleetRunLimits& limits,
                  const std::function<void(FleetJob*)>& onDone = {});
// The same for jobs made as they start; `onDone` gets each job's index in the source as well.
void RunFleetJobs(FleetJobSource& source, const FleetRunLimits& limits,
                  const std::function<void(size_t, FleetJob*)>& onDone = {});
