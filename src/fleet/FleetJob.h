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

  signals:
    void done();

  protected:
    // Marks the job finished and emits done(); false (and nothing emitted) when it already was.
    bool finish();

  private:
    bool finished_ = false;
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
