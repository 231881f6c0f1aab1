#pragma once

#include <QCommandLineParser>
#include <QString>
#include <memory>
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
    // `count` jobs, told by their index in the run.
    Printer(CliContext& ctx, const Options& options, size_t count);
    // Called once per job, when it has ended.
    void jobDone(size_t index, DeviceVerbs::DeviceJob* job);
    // Prints what is left (the JSON array, the summary); returns the run's exit code.
    int finish();

  private:
    void print(const DeviceVerbs::DeviceJob* job);

    CliContext& ctx_;
    Options options_;
    std::vector<DeviceVerbs::DeviceJob*> jobs_;  // each once it has ended
    size_t nextInOrder_ = 0;
};

// Makes the job of each host as it starts: a host that failed before anything was sent (it did
// not resolve, it has no login) gets a job that ends with that failure, a host name is looked up
// first, any other host gets the job `make` makes. Runs them and prints their results; returns the
// run's exit code. Until its job starts a host is nothing but its entry in `hosts`.
int RunForEachHost(CliContext& ctx, const Options& options,
                   const std::vector<DeviceVerbs::Host>& hosts,
                   const DeviceVerbs::LookupFirstJob::Factory& make);

// The same with `make(host)` returning a std::unique_ptr of any DeviceJob.
template <typename Make>
int RunForEach(CliContext& ctx, const Options& options, const std::vector<DeviceVerbs::Host>& hosts,
               Make make) {
    return RunForEachHost(
        ctx, options, hosts,
        [&make](const DeviceVerbs::Host& host) -> std::unique_ptr<DeviceVerbs::DeviceJob> {
            return make(host);
        });
}

}  // namespace HostReport
