/*
 * Asks one or more devices for their status, once or repeatedly with --watch. The run first checks
 * the report, watch and count options, then resolves the hosts, and after that enters a loop in
 * which HostReport::RunForEach runs the queries and prints them. A usage problem therefore ends
 * the run before a device is asked. The loop keeps the most severe exit code of its rounds and
 * returns it after the last one.
 */
#include <QElapsedTimer>
#include <algorithm>
#include <memory>

#include "DeviceVerbSupport.h"
#include "HostReport.h"
#include "core/Bytes.h"
#include "fleet/Await.h"
#include "fleet/StatusJob.h"

namespace {

// --watch repeats at most every this often, at least every day.
constexpr double kMinWatchSeconds = 0.5;
// One day in milliseconds is 86,400,000, which still fits the int that the pause below takes.
constexpr double kMaxWatchSeconds = 86400;

class StatusVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("status"); }
    QString summary() const override {
        return QStringLiteral("Shows the outlets, currents and times of one or more devices.");
    }
    QString synopsis() const override {
        return QStringLiteral(
            "[HOST...] [--watch SECONDS [--count N]] [--json | --json-lines | --verbose] "
            "[--ordered] [--timeout SECONDS] [--store FILE] [--port N] [-u NAME] "
            "[--password-file FILE | --password-script CMD]");
    }
    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(
            QStringLiteral(
                "Shows each present outlet (number, name, state), the currents of the "
                "inputs, and the delay and cycle times of one or more devices. Several\n"
                "devices are asked at once; each prints one line as it answers\n"
                "(\"127.0.0.2  Rack 2  on:1,3 off:2  2.5 A\"), a block with --verbose.\n"
                "--json prints an array of host entries in the order given, --json-lines\n"
                "one object per line as each host ends. Without HOST every device of the\n"
                "device list store is asked. --watch SECONDS asks again every SECONDS (each\n"
                "round bounded by --timeout when given) until Ctrl-C, or N times with --count.\n"
                "\n") +
            DeviceVerbs::CredentialsHelp() +
            QStringLiteral("\n\nExit codes: 0 every device answered, 1 refused by a device, 2 "
                           "usage, 3 connection or time-out, 4 file error; for several hosts the "
                           "most severe (2 > 4 > 3 > 1), with --watch over every round."));
        parser.addPositionalArgument(QStringLiteral("HOST"),
                                     QStringLiteral("Device addresses or names; default: the "
                                                    "store's devices."),
                                     QStringLiteral("[HOST...]"));
        parser.addOption(watchOption_);
        parser.addOption(countOption_);
        DeviceVerbs::DeclareDeviceOptions(parser);
        HostReport::DeclareOptions(parser);
    }
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        DeviceVerbs::UsageProblem problem;
        HostReport::Options report;
        if (!HostReport::ReadOptions(parser, &report, &problem))
            return Fail(ctx, problem.code, problem.message);
        double watchSeconds = 0;
        if (parser.isSet(watchOption_)) {
            bool ok = false;
            watchSeconds = parser.value(watchOption_).trimmed().toDouble(&ok);
            if (!ok || !(watchSeconds >= kMinWatchSeconds) || watchSeconds > kMaxWatchSeconds)
                return Fail(ctx, kExitUsage,
                            QStringLiteral("--watch \"%1\" is not a number of seconds (%2 to %3)")
                                .arg(Bytes::printable(parser.value(watchOption_)))
                                .arg(kMinWatchSeconds)
                                .arg(kMaxWatchSeconds));
        }
        // Without --watch this stays 1, so the loop returns after its first round and never
        // reaches the pause.
        int rounds = 1;
        if (parser.isSet(countOption_)) {
            bool ok = false;
            rounds = parser.value(countOption_).trimmed().toInt(&ok);
            // Tested before the value itself, so "--count abc" without --watch reports the missing
            // option and not the bad number.
            if (!parser.isSet(watchOption_))
                return Fail(ctx, kExitUsage, QStringLiteral("--count goes with --watch SECONDS"));
            if (!ok || rounds < 1)
                return Fail(ctx, kExitUsage,
                            QStringLiteral("--count \"%1\" is not a number of rounds (1 or more)")
                                .arg(Bytes::printable(parser.value(countOption_))));
        } else if (parser.isSet(watchOption_)) {
            // The round counter starts at 1 and counts up, so 0 does not match it.
            rounds = 0;  // until Ctrl-C
        }
        const auto hosts =
            DeviceVerbs::ResolveFleet(ctx, parser, parser.positionalArguments(), true, &problem);
        // No value means that resolving failed and problem says why; an empty list is a successful
        // lookup that found no devices, and has its own message.
        if (!hosts)
            return Fail(ctx, problem.code, problem.message);
        if (hosts->empty())
            return Fail(ctx, kExitUsage, DeviceVerbs::kEmptyInventory);

        // The names are resolved and the logins found once; each round asks every bar again.
        int code = kExitOk;
        for (int round = 1;; ++round) {
            QElapsedTimer started;
            started.start();
            // The run clock is restarted for later rounds so that the time spent in earlier rounds
            // and pauses does not count against --timeout. The blank line separates rounds in the
            // two formats meant for reading; the JSON formats get none.
            if (round > 1) {
                DeviceVerbs::RestartRunClock();
                if (report.format == HostReport::Format::Lines ||
                    report.format == HostReport::Format::Verbose)
                    ctx.out << "\n";
            }
            // The lambda makes a new job per call, so no result of an earlier round is carried
            // over.
            const int roundCode =
                HostReport::RunForEach(ctx, report, *hosts, [](const DeviceVerbs::Host& host) {
                    return std::make_unique<StatusQueryJob>(host);
                });
            // Compares severity and not the numbers, since 2 outranks 4. Rounds ending in 1, 3 and
            // 0 give 3: the later success does not clear the failure.
            if (DeviceVerbs::ExitSeverity(roundCode) > DeviceVerbs::ExitSeverity(code))
                code = roundCode;
            if (round == rounds)
                return code;
            // The interval runs from start to start: with --watch 10 and a round of 3.2 s, 10000 -
            // 3200 leaves a pause of 6800 ms. A round longer than the interval is followed by the
            // next one at once, and skipped times are not made up.
            const qint64 left = static_cast<qint64>(watchSeconds * 1000) - started.elapsed();
            if (left > 0)
                AwaitPause(static_cast<int>(left));
        }
    }

  private:
    // The same option objects serve declare() and the lookups in run(), so the names are spelled
    // once.
    const QCommandLineOption watchOption_{QStringLiteral("watch"),
                                          QStringLiteral("Asks again every SECONDS until Ctrl-C."),
                                          QStringLiteral("SECONDS")};
    const QCommandLineOption countOption_{QStringLiteral("count"),
                                          QStringLiteral("Ends --watch after N rounds."),
                                          QStringLiteral("N")};
};

VTR_REGISTER_VERB(StatusVerb);

}  // namespace
