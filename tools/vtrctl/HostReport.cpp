/*
 * Runs one job per host and prints the results in the chosen format. RunForEachHost() ties the
 * parts together: HostJobs makes and owns the jobs, RunJobs runs them and reports each end to the
 * Printer, and finish() prints what had to wait and works out the exit code. The Printer keeps
 * plain pointers to the jobs, so HostJobs must live until finish() has returned.
 */
#include "HostReport.h"

#include <algorithm>

namespace HostReport {

namespace {

// Built on first use and then shared, so declaring and querying refer to the same object.
const QCommandLineOption& jsonLinesOption() {
    static const QCommandLineOption option(
        QStringLiteral("json-lines"),
        QStringLiteral("Prints one JSON object per line, as each host ends."));
    return option;
}

const QCommandLineOption& verboseOption() {
    static const QCommandLineOption option(QStringLiteral("verbose"),
                                           QStringLiteral("Prints a detailed block per host."));
    return option;
}

const QCommandLineOption& orderedOption() {
    static const QCommandLineOption option(
        QStringLiteral("ordered"),
        QStringLiteral("Prints the results in the order the hosts were given."));
    return option;
}

}  // namespace

void DeclareOptions(QCommandLineParser& parser) {
    parser.addOption(DeviceVerbs::jsonOption());
    parser.addOption(jsonLinesOption());
    parser.addOption(verboseOption());
    parser.addOption(orderedOption());
}

bool ReadOptions(const QCommandLineParser& parser, Options* options,
                 DeviceVerbs::UsageProblem* problem) {
    const bool json = parser.isSet(DeviceVerbs::jsonOption());
    const bool jsonLines = parser.isSet(jsonLinesOption());
    const bool verbose = parser.isSet(verboseOption());
    // The flags add up as 0 or 1 each: --json with --verbose gives 2 and is refused. *options is
    // left untouched then.
    if (json + jsonLines + verbose > 1) {
        *problem = {kExitUsage, QStringLiteral("choose at most one of --json, --json-lines and "
                                               "--verbose")};
        return false;
    }
    options->format = json        ? Format::Json
                      : jsonLines ? Format::JsonLines
                      : verbose   ? Format::Verbose
                                  : Format::Lines;
    options->ordered = parser.isSet(orderedOption());
    return true;
}

// Reads every entry, so it may be called only when all jobs have ended and no pointer is null. The
// size is made signed before the subtraction because the count is signed.
QString Summary(const std::vector<DeviceVerbs::DeviceJob*>& jobs) {
    const auto ok = std::count_if(jobs.begin(), jobs.end(), [](const DeviceVerbs::DeviceJob* j) {
        return j->outcome().ok();
    });
    return QStringLiteral("%1 hosts: %2 ok, %3 failed")
        .arg(jobs.size())
        .arg(ok)
        .arg(static_cast<qint64>(jobs.size()) - ok);
}

// A null entry means that this host has not ended yet.
Printer::Printer(CliContext& ctx, const Options& options, size_t count)
    : ctx_(ctx), options_(options), jobs_(count, nullptr) {}

void Printer::jobDone(size_t index, DeviceVerbs::DeviceJob* job) {
    // An index out of range or a second report for the same job is ignored, so no result is
    // printed twice.
    if (index >= jobs_.size() || jobs_[index])
        return;
    jobs_[index] = job;
    // A JSON array is printed whole at the end; its failures go to stderr as they come.
    if (options_.format == Format::Json) {
        if (!job->outcome().ok())
            print(job);
        return;
    }
    if (!options_.ordered) {
        print(job);
        return;
    }
    // Prints the unbroken run of ended jobs from the next one due. If jobs end in the order 2, 0,
    // 1, then 2 is held back, 0 is printed at once, and the end of 1 prints 1 and 2.
    while (nextInOrder_ < jobs_.size() && jobs_[nextInOrder_])
        print(jobs_[nextInOrder_++]);
}

// A failure goes to standard error in every format. On standard output, JSON lines have an entry
// for failed hosts too, while the plain and verbose formats show successes only.
void Printer::print(const DeviceVerbs::DeviceJob* job) {
    const DeviceVerbs::HostOutcome& outcome = job->outcome();
    if (!outcome.ok()) {
        ctx_.err << "vtrctl: " << DeviceVerbs::HostLabel(job->host()) << ": " << outcome.error
                 << "\n";
        ctx_.err.flush();
    }
    switch (options_.format) {
        case Format::Json:
            return;
        case Format::JsonLines:
            ctx_.out << QString::fromUtf8(HostEntry(*job).toJson(true)) << "\n";
            break;
        case Format::Lines:
            if (outcome.ok())
                ctx_.out << DeviceVerbs::HostLabel(job->host()) << "  " << job->line() << "\n";
            break;
        case Format::Verbose:
            if (outcome.ok())
                ctx_.out << job->details();
            break;
    }
    // Flushed after each host so that a reader of a pipe sees the result when it comes, not when
    // the run ends.
    ctx_.out.flush();
}

// Call it once all jobs have ended, since it reads every entry. The array follows the index, which
// is the order the hosts were given, whatever order they ended in.
int Printer::finish() {
    if (options_.format == Format::Json) {
        JsonOut array = JsonOut::Array();
        for (const DeviceVerbs::DeviceJob* job : jobs_)
            array.append(HostEntry(*job));
        ctx_.out << QString::fromUtf8(array.toJson(false));
    }
    ctx_.out.flush();
    if (jobs_.size() > 1)
        ctx_.err << Summary(jobs_) << "\n";
    ctx_.err.flush();
    return DeviceVerbs::CombinedExitCode(jobs_);
}

namespace {

// The jobs of a run over hosts, each made as it starts.
class HostJobs : public FleetJobSource {
  public:
    HostJobs(const std::vector<DeviceVerbs::Host>& hosts,
             const DeviceVerbs::LookupFirstJob::Factory& make)
        : hosts_(hosts), make_(make), jobs_(hosts.size()) {}

    size_t count() const override { return hosts_.size(); }
    QString queueKey(size_t index) const override { return FleetQueueKey(hosts_[index], index); }
    // Makes a job at most once and returns the same one after that, so a job made early by
    // descriptorsPerJob() is the one that later runs. Jobs are kept, not freed, after they end.
    FleetJob* make(size_t index) override {
        if (!jobs_[index])
            jobs_[index] = makeFor(hosts_[index]);
        return jobs_[index].get();
    }

    // The most descriptors any of the jobs holds while it runs. The first job of the factory's
    // kind is made for it (and kept for its turn); the others are only asked.
    int descriptorsPerJob() {
        // The answer is at least 1, even without hosts. With 1 failed host, 150 names to look up
        // and 49 plain addresses, only three jobs are asked, the first of each kind, on the
        // premise that hosts of one kind need the same number.
        int most = 1;
        bool failed = false;
        bool lookup = false;
        bool made = false;
        for (size_t i = 0; i < hosts_.size(); ++i) {
            const DeviceVerbs::Host& host = hosts_[i];
            if (host.failed() && !failed) {
                failed = true;
                most = std::max(most, DeviceVerbs::FailedHostJob(host).descriptorsInUse());
            } else if (!host.failed() && host.lookupPending() && !lookup) {
                lookup = true;
                most = std::max(most, DeviceVerbs::LookupFirstJob(host, make_).descriptorsInUse());
            } else if (!host.failed() && !host.lookupPending() && !made) {
                made = true;
                // The downcast holds because jobs_ stores nothing but DeviceJobs.
                most = std::max(most,
                                static_cast<DeviceVerbs::DeviceJob*>(make(i))->descriptorsInUse());
            }
        }
        return most;
    }

  private:
    // failed() is tested first, so a failed host never reaches a lookup or the factory.
    // descriptorsPerJob() sorts hosts by the same tests; change both together.
    std::unique_ptr<DeviceVerbs::DeviceJob> makeFor(const DeviceVerbs::Host& host) const {
        if (host.failed())
            return std::make_unique<DeviceVerbs::FailedHostJob>(host);
        if (host.lookupPending())
            return std::make_unique<DeviceVerbs::LookupFirstJob>(host, make_);
        return make_(host);
    }

    // Hosts and factory are only referenced, so the caller must keep them alive and leave the
    // vector unchanged during the run.
    const std::vector<DeviceVerbs::Host>& hosts_;
    const DeviceVerbs::LookupFirstJob::Factory& make_;
    std::vector<std::unique_ptr<DeviceVerbs::DeviceJob>> jobs_;
};

}  // namespace

int RunForEachHost(CliContext& ctx, const Options& options,
                   const std::vector<DeviceVerbs::Host>& hosts,
                   const DeviceVerbs::LookupFirstJob::Factory& make) {
    // Declared before the printer, and so destroyed after it, because the printer points at the
    // jobs held here.
    HostJobs jobs(hosts, make);
    Printer printer(ctx, options, hosts.size());
    DeviceVerbs::RunJobs(
        jobs, jobs.descriptorsPerJob(),
        [&](size_t index, DeviceVerbs::DeviceJob* job) { printer.jobDone(index, job); });
    return printer.finish();
}

}  // namespace HostReport
