#include <memory>

#include "DeviceVerbSupport.h"
#include "HostReport.h"
#include "fleet/RebootJob.h"

namespace {

class RebootVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("reboot"); }
    QString summary() const override { return QStringLiteral("Restarts one or more devices."); }
    QString synopsis() const override {
        return QStringLiteral(
            "HOST... [--timeout SECONDS] [--json | --json-lines | --verbose] [--ordered] "
            "[--store FILE] [--port N] [-u NAME] [--password-file FILE | --password-script CMD]");
    }
    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(
            QStringLiteral(
                "Restarts devices, so that settings that need a restart take effect. Each\n"
                "device's Header section is fetched first, as the reboot request carries it.\n"
                "When the device is in the device list store, its reboot-pending mark is\n"
                "cleared.\n\n") +
            DeviceVerbs::CredentialsHelp() +
            QStringLiteral("\n\nExit codes: 0 rebooted, 1 refused by the device, 2 usage, 3 "
                           "connection or time-out, 4 the store could not be written; for several "
                           "hosts the most severe (2 > 4 > 3 > 1)."));
        parser.addPositionalArgument(QStringLiteral("HOST"),
                                     QStringLiteral("Device addresses or names."),
                                     QStringLiteral("HOST..."));
        DeviceVerbs::DeclareDeviceOptions(parser);
        HostReport::DeclareOptions(parser);
    }
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        if (args.isEmpty())
            return Fail(ctx, kExitUsage, QStringLiteral("usage: vtrctl reboot ") + synopsis());
        DeviceVerbs::UsageProblem problem;
        HostReport::Options report;
        if (!HostReport::ReadOptions(parser, &report, &problem))
            return Fail(ctx, problem.code, problem.message);
        const auto hosts = DeviceVerbs::ResolveFleet(ctx, parser, args, true, &problem);
        if (!hosts)
            return Fail(ctx, problem.code, problem.message);

        const QString storePath = DeviceVerbs::StorePath(ctx, parser);
        return HostReport::RunForEach(ctx, report, *hosts, [&](const DeviceVerbs::Host& host) {
            return std::make_unique<RebootJob>(host, ctx.settings.exchangeTimeoutMs, storePath);
        });
    }
};

VTR_REGISTER_VERB(RebootVerb);

}  // namespace
