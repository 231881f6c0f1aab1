#pragma once

#include <QCommandLineParser>
#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

#include "DeviceVerbSupport.h"
#include "fleet/JsonOut.h"

// How the verbs that run on several devices report: one line per host (or a block with
// --verbose), a JSON array with --json, one JSON object per line with --json-lines. Results are
// printed as each host ends (in the order given with --ordered; a JSON array is always in that
// order), each failure once on standard error, and a summary line on standard error when more
// than one host ran.
namespace HostReport {

enum class Format { Lines, Verbose, Json, JsonLines };

struct Options {
    Format format = Format::Lines;
    bool ordered = false;
};

// --json, --json-lines, --verbose and --ordered.
void DeclareOptions(QCommandLineParser& parser);
// Returns false (and sets *problem) for options that exclude each other.
bool ReadOptions(const QCommandLineParser& parser, Options* options,
                 DeviceVerbs::UsageProblem* problem);

// "3 hosts: 2 ok, 1 failed".
QString Summary(const std::vector<DeviceVerbs::DeviceJob*>& jobs);

// Prints the results of the jobs as they end.
class Printer {
  public:
    Printer(CliContext& ctx, const Options& options, std::vector<DeviceVerbs::DeviceJob*> jobs);
    // Called once per job, when it has ended.
    void jobDone(DeviceVerbs::DeviceJob* job);
    // Prints what is left (the JSON array, the summary); returns the run's exit code.
    int finish();

  private:
    void print(const DeviceVerbs::DeviceJob* job);

    CliContext& ctx_;
    Options options_;
    std::vector<DeviceVerbs::DeviceJob*> jobs_;
    std::vector<bool> done_;
    // Where each job stands in jobs_: thousands of hosts end one by one.
    std::unordered_map<const DeviceVerbs::DeviceJob*, size_t> position_;
    size_t nextInOrder_ = 0;
};

// Runs the jobs and prints their results; returns the run's exit code.
int RunAndPrint(CliContext& ctx, const Options& options,
                const std::vector<DeviceVerbs::DeviceJob*>& jobs);

// Makes one job per host with `make(host)` (a std::unique_ptr of a DeviceJob), runs them and
// prints their results; returns the run's exit code. A host that failed before anything was sent
// (it did not resolve, it has no login) gets its own entry with that failure; a host name is
// looked up as its job starts.
template <typename Make>
int RunForEach(CliContext& ctx, const Options& options, const std::vector<DeviceVerbs::Host>& hosts,
               Make make) {
    const DeviceVerbs::LookupFirstJob::Factory factory =
        [&make](const DeviceVerbs::Host& host) -> std::unique_ptr<DeviceVerbs::DeviceJob> {
        return make(host);
    };
    std::vector<std::unique_ptr<DeviceVerbs::DeviceJob>> owned;
    std::vector<DeviceVerbs::DeviceJob*> jobs;
    for (const DeviceVerbs::Host& host : hosts) {
        if (host.failed())
            owned.push_back(std::make_unique<DeviceVerbs::FailedHostJob>(host));
        else if (host.lookupPending())
            owned.push_back(std::make_unique<DeviceVerbs::LookupFirstJob>(host, factory));
        else
            owned.push_back(make(host));
        jobs.push_back(owned.back().get());
    }
    return RunAndPrint(ctx, options, jobs);
}

}  // namespace HostReport
