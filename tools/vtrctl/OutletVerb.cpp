#include <memory>

#include "DeviceVerbSupport.h"
#include "HostReport.h"
#include "core/Bytes.h"
#include "fleet/OutletJob.h"
#include "fleet/OutletList.h"

namespace {

class OutletVerb : public Verb {
  public:
    explicit OutletVerb(const OutletAction& action)
        : name_(QString::fromLatin1(action.name)), action_(action) {}

    QString name() const override { return name_; }
    QString summary() const override {
        return QStringLiteral("Switches outlets %1 on one or more devices.")
            .arg(action_.action == Protocol::kActionOn ? QStringLiteral("on")
                 : action_.action == Protocol::kActionOff
                     ? QStringLiteral("off")
                     : QStringLiteral("through a power cycle"));
    }
    QString synopsis() const override {
        return QStringLiteral(
            "HOST... --outlets LIST [--delay N] [--cycle N] [--wait] [--timeout SECONDS] "
            "[--json | --json-lines | --verbose] [--ordered] [--store FILE] [--port N] "
            "[-u NAME] [--password-file FILE | --password-script CMD]");
    }
    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(
            summary() +
            QStringLiteral(
                "\nThe device answers with the outlets' states, which are shown as by \"vtrctl\n"
                "status\". A status query comes first (unless --outlets all, --delay and --cycle\n"
                "are all given): an outlet the device does not have fails that device before\n"
                "anything is switched, and the times not given stay the device's. --wait asks\n"
                "again every second until every present outlet has settled (not Reboot, Cycle,\n"
                "Pend On or Pend Cycle), for at most three times the delay and cycle time plus\n"
                "30 s or until --timeout, and shows the final states.\n\n") +
            DeviceVerbs::CredentialsHelp() +
            QStringLiteral("\n\nExit codes: 0 done, 1 refused by a device or an outlet it does "
                           "not have, 2 usage, 3 connection, time-out or outlets that did not "
                           "settle; for several hosts the most severe (2 > 4 > 3 > 1)."));
        parser.addPositionalArgument(QStringLiteral("HOST"),
                                     QStringLiteral("Device addresses or names."),
                                     QStringLiteral("HOST..."));
        parser.addOption(outletsOption_);
        parser.addOption(delayOption_);
        parser.addOption(cycleOption_);
        parser.addOption(waitOption_);
        DeviceVerbs::DeclareDeviceOptions(parser);
        HostReport::DeclareOptions(parser);
    }

    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        if (args.isEmpty())
            return Fail(ctx, kExitUsage,
                        QStringLiteral("usage: vtrctl %1 %2").arg(name_, synopsis()));
        OutletRequest request;
        request.action = action_;
        request.wait = parser.isSet(waitOption_);
        if (parser.isSet(outletsOption_)) {
            QString error;
            request.outlets = OutletList::parse(parser.value(outletsOption_), &error);
            if (!request.outlets)
                return Fail(ctx, kExitUsage,
                            QStringLiteral("--outlets \"%1\": %2")
                                .arg(Bytes::printable(parser.value(outletsOption_)), error));
        }
        int seconds = 0;
        if (parser.isSet(delayOption_)) {
            if (!ParseSeconds(parser.value(delayOption_), 0, OutletRequest::kMaxDelaySeconds,
                              &seconds))
                return Fail(ctx, kExitUsage,
                            QStringLiteral("--delay must be between 0 and %1 seconds")
                                .arg(OutletRequest::kMaxDelaySeconds));
            request.delaySeconds = seconds;
        }
        if (parser.isSet(cycleOption_)) {
            if (!ParseSeconds(parser.value(cycleOption_), OutletRequest::kMinCycleSeconds,
                              OutletRequest::kMaxCycleSeconds, &seconds))
                return Fail(ctx, kExitUsage,
                            QStringLiteral("--cycle must be between %1 and %2 seconds")
                                .arg(OutletRequest::kMinCycleSeconds)
                                .arg(OutletRequest::kMaxCycleSeconds));
            request.cycleSeconds = seconds;
        }

        DeviceVerbs::UsageProblem problem;
        HostReport::Options report;
        if (!HostReport::ReadOptions(parser, &report, &problem))
            return Fail(ctx, problem.code, problem.message);
        const auto hosts = DeviceVerbs::ResolveFleet(ctx, parser, args, true, &problem);
        if (!hosts)
            return Fail(ctx, problem.code, problem.message);
        // --timeout bounds the wait as well; its clock starts as the hosts are resolved.
        request.deadline = DeviceVerbs::RunDeadline();
        // An alias names its outlets; every other HOST takes them from --outlets.
        for (const DeviceVerbs::Host& host : *hosts) {
            if (host.outlets && request.outlets)
                return Fail(ctx, kExitUsage,
                            QStringLiteral("\"%1\" is an alias with its own outlets (%2); leave "
                                           "out --outlets or name the bar")
                                .arg(Bytes::printable(host.alias), host.outlets->text()));
            if (!host.outlets && !request.outlets)
                return Fail(ctx, kExitUsage,
                            QStringLiteral("name the outlets: --outlets 1,3 or all"));
        }

        return HostReport::RunForEach(ctx, report, *hosts, [&](const DeviceVerbs::Host& host) {
            return std::make_unique<OutletJob>(host, request);
        });
    }

  private:
    QString name_;
    OutletAction action_;
    const QCommandLineOption outletsOption_{
        QStringLiteral("outlets"),
        QStringLiteral("The outlets: numbers 1 to 8, ranges, names (\"1-3,Web\") or all."),
        QStringLiteral("LIST")};
    const QCommandLineOption delayOption_{QStringLiteral("delay"),
                                          QStringLiteral("Delay time in seconds (0 to 99)."),
                                          QStringLiteral("N")};
    const QCommandLineOption cycleOption_{QStringLiteral("cycle"),
                                          QStringLiteral("Cycle time in seconds (1 to 99)."),
                                          QStringLiteral("N")};
    const QCommandLineOption waitOption_{
        QStringLiteral("wait"), QStringLiteral("Waits until every present outlet has settled.")};
};

class OnVerb : public OutletVerb {
  public:
    OnVerb() : OutletVerb(kOutletActions[0]) {}
};
class OffVerb : public OutletVerb {
  public:
    OffVerb() : OutletVerb(kOutletActions[1]) {}
};
class CycleVerb : public OutletVerb {
  public:
    CycleVerb() : OutletVerb(kOutletActions[2]) {}
};

VTR_REGISTER_VERB(OnVerb);
VTR_REGISTER_VERB(OffVerb);
VTR_REGISTER_VERB(CycleVerb);

}  // namespace
