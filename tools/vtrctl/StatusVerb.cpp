#include <memory>

#include "DeviceVerbSupport.h"
#include "HostReport.h"
#include "StatusJob.h"

namespace {

class StatusVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("status"); }
    QString summary() const override {
        return QStringLiteral("Shows the outlets, currents and times of one or more devices.");
    }
    QString synopsis() const override {
        return QStringLiteral(
            "HOST... [--json | --json-lines | --verbose] [--ordered] [--timeout SECONDS] "
            "[--store FILE] [--port N] [-u NAME] [--password-file FILE | --password-script CMD]");
    }
    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(
            QStringLiteral(
                "Shows each present outlet (number, name, state), the currents of the "
                "inputs, and the delay and cycle times of one or more devices. Several\n"
                "devices are asked at once; each prints one line as it answers\n"
                "(\"127.0.0.2  Rack 2  on:1,3 off:2  2.5 A\"), a block with --verbose.\n"
                "--json prints an array of host entries in the order given, --json-lines\n"
                "one object per line as each host ends.\n\n") +
            DeviceVerbs::CredentialsHelp() +
            QStringLiteral("\n\nExit codes: 0 every device answered, 1 refused by a device, 2 "
                           "usage, 3 connection or time-out, 4 file error; for several hosts the "
                           "most severe (2 > 4 > 3 > 1)."));
        parser.addPositionalArgument(QStringLiteral("HOST"),
                                     QStringLiteral("Device addresses or names."),
                                     QStringLiteral("HOST..."));
        DeviceVerbs::DeclareDeviceOptions(parser);
        HostReport::DeclareOptions(parser);
    }
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        if (args.isEmpty())
            return Fail(ctx, kExitUsage, QStringLiteral("usage: vtrctl status ") + synopsis());
        DeviceVerbs::UsageProblem problem;
        HostReport::Options report;
        if (!HostReport::ReadOptions(parser, &report, &problem))
            return Fail(ctx, problem.code, problem.message);
        const auto hosts = DeviceVerbs::ResolveHosts(ctx, parser, args, true, &problem);
        if (!hosts)
            return Fail(ctx, problem.code, problem.message);

        return HostReport::RunForEach(ctx, report, *hosts, [](const DeviceVerbs::Host& host) {
            return std::make_unique<StatusQueryJob>(host);
        });
    }
};

VTR_REGISTER_VERB(StatusVerb);

}  // namespace
