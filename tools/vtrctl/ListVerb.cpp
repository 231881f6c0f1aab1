/*
 * Implements the "list" verb, which asks devices for their status and prints their outlets.
 * ListVerb::run checks the options, turns the HOST arguments into a host list and gives
 * HostReport::RunForEach a factory that makes a ListJob for a host. The query itself comes from
 * StatusQueryJob; ListJob only changes how the text line is built from the rows received.
 */
#include <memory>

#include "DeviceVerbSupport.h"
#include "HostReport.h"
#include "core/Bytes.h"
#include "fleet/StatusJob.h"
#include "fleet/StatusReport.h"

namespace {

// A status query shown as one line per outlet: "127.0.7.3  1  Router  On".
class ListJob : public StatusQueryJob {
  public:
    using StatusQueryJob::StatusQueryJob;

    QString line() const override {
        // There may be no status at all or one without rows; both give the same text, so the loop
        // below can rely on the pointer.
        if (!status() || status()->rows.empty())
            return QStringLiteral("no outlets");
        QStringList lines;
        for (const OutletRow& row : status()->rows) {
            // The three texts go into one arg() call, so a "%3" inside an outlet's name is not
            // taken for a placeholder. Padding to 20 characters aligns the states; a longer name
            // is kept whole and pushes its state to the right.
            lines << QStringLiteral("%1  %2  %3")
                         .arg(QString::number(row.outlet),
                              Bytes::printable(row.name).leftJustified(20),
                              StatusReport::StateText(row.stateCode));
        }
        // The printer puts the host before the first line; the others get it here.
        return lines.join(QStringLiteral("\n") + DeviceVerbs::HostLabel(host_) +
                          QStringLiteral("  "));
    }
};

class ListVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("list"); }
    QString summary() const override {
        return QStringLiteral("Lists every outlet of devices: number, name and state.");
    }
    QString synopsis() const override {
        return QStringLiteral(
            "[HOST...] [--timeout SECONDS] [--json | --json-lines | --verbose] [--ordered] "
            "[--store FILE] [--port N] [-u NAME] [--password-file FILE | --password-script CMD]");
    }
    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(
            QStringLiteral("Asks each device for its status and prints one line per present "
                           "outlet: the host, the\noutlet's number, name and state. Without "
                           "HOST every device of the device list store is\nlisted. --json "
                           "prints the entries \"vtrctl status\" prints.\n\n") +
            DeviceVerbs::CredentialsHelp() +
            QStringLiteral("\n\nExit codes: 0 every device answered, 1 refused by a device, 2 "
                           "usage, 3 connection or time-out, 4 file error; for several hosts the "
                           "most severe (2 > 4 > 3 > 1)."));
        parser.addPositionalArgument(QStringLiteral("HOST"),
                                     QStringLiteral("Device addresses or names; default: the "
                                                    "store's devices."),
                                     QStringLiteral("[HOST...]"));
        DeviceVerbs::DeclareDeviceOptions(parser);
        HostReport::DeclareOptions(parser);
    }
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        DeviceVerbs::UsageProblem problem;
        HostReport::Options report;
        if (!HostReport::ReadOptions(parser, &report, &problem))
            return Fail(ctx, problem.code, problem.message);
        // No HOST is accepted here, unlike in the verbs that switch or restart, so the positional
        // arguments are passed on even when empty.
        const auto hosts =
            DeviceVerbs::ResolveFleet(ctx, parser, parser.positionalArguments(), true, &problem);
        if (!hosts)
            return Fail(ctx, problem.code, problem.message);
        // A resolved but empty list is a usage error, so that a run that asked nobody does not end
        // as a success.
        if (hosts->empty())
            return Fail(ctx, kExitUsage, DeviceVerbs::kEmptyInventory);

        return HostReport::RunForEach(ctx, report, *hosts, [](const DeviceVerbs::Host& host) {
            return std::make_unique<ListJob>(host);
        });
    }
};

VTR_REGISTER_VERB(ListVerb);

}  // namespace
