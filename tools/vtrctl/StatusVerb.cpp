#include <memory>

#include "DeviceVerbSupport.h"
#include "StatusJob.h"
#include "StatusReport.h"

namespace {

class StatusVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("status"); }
    QString summary() const override {
        return QStringLiteral("Shows the outlets, currents and times of one or more devices.");
    }
    QString synopsis() const override {
        return QStringLiteral(
            "HOST... [--json] [--store FILE] [--port N] [-u NAME] "
            "[--password-file FILE]");
    }
    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(
            QStringLiteral("Shows each present outlet (number, name, state), the currents of the "
                           "inputs, and the delay and cycle times of one or more devices. Several\n"
                           "devices are asked at once. With --json one object for one host, an "
                           "array in the order given for several (a failed host has \"error\").\n"
                           "\n") +
            DeviceVerbs::CredentialsHelp() +
            QStringLiteral("\n\nExit codes: 0 every device answered, 1 refused by a device, 2 "
                           "usage, 3 connection or time-out, 4 file error; for several hosts the "
                           "code of the first that failed."));
        parser.addPositionalArgument(QStringLiteral("HOST"),
                                     QStringLiteral("Device addresses or names."),
                                     QStringLiteral("HOST..."));
        DeviceVerbs::DeclareDeviceOptions(parser);
        parser.addOption(DeviceVerbs::jsonOption());
    }
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        if (args.isEmpty())
            return Fail(ctx, kExitUsage, QStringLiteral("usage: vtrctl status ") + synopsis());
        DeviceVerbs::UsageProblem problem;
        const auto hosts = DeviceVerbs::ResolveHosts(ctx, parser, args, true, &problem);
        if (!hosts)
            return Fail(ctx, problem.code, problem.message);

        std::vector<std::unique_ptr<StatusQueryJob>> owned;
        std::vector<StatusJob*> jobs;
        for (const DeviceVerbs::Host& host : *hosts) {
            owned.push_back(std::make_unique<StatusQueryJob>(host));
            jobs.push_back(owned.back().get());
        }
        DeviceVerbs::RunJobs({jobs.begin(), jobs.end()});
        return StatusReport::PrintResults(ctx, jobs, parser.isSet(DeviceVerbs::jsonOption()));
    }
};

VTR_REGISTER_VERB(StatusVerb);

}  // namespace
