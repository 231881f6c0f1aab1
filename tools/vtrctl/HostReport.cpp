#include "HostReport.h"

#include <algorithm>

namespace HostReport {

namespace {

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

QString Summary(const std::vector<DeviceVerbs::DeviceJob*>& jobs) {
    const auto ok = std::count_if(jobs.begin(), jobs.end(), [](const DeviceVerbs::DeviceJob* j) {
        return j->outcome().ok();
    });
    return QStringLiteral("%1 hosts: %2 ok, %3 failed")
        .arg(jobs.size())
        .arg(ok)
        .arg(static_cast<qint64>(jobs.size()) - ok);
}

Printer::Printer(CliContext& ctx, const Options& options, std::vector<DeviceVerbs::DeviceJob*> jobs)
    : ctx_(ctx), options_(options), jobs_(std::move(jobs)), done_(jobs_.size(), false) {
    position_.reserve(jobs_.size());
    for (size_t i = 0; i < jobs_.size(); ++i)
        position_.emplace(jobs_[i], i);
}

void Printer::jobDone(DeviceVerbs::DeviceJob* job) {
    const auto at = position_.find(job);
    if (at == position_.end())
        return;
    done_[at->second] = true;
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
    while (nextInOrder_ < jobs_.size() && done_[nextInOrder_])
        print(jobs_[nextInOrder_++]);
}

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
    ctx_.out.flush();
}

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

int RunAndPrint(CliContext& ctx, const Options& options,
                const std::vector<DeviceVerbs::DeviceJob*>& jobs) {
    Printer printer(ctx, options, jobs);
    DeviceVerbs::RunJobs(jobs, [&](DeviceVerbs::DeviceJob* job) { printer.jobDone(job); });
    return printer.finish();
}

}  // namespace HostReport
