/*
 * Implements the "on", "off" and "cycle" verbs, which share OutletVerb and differ in name, caption
 * and action. OutletVerb::run turns the options into one OutletRequest, checks it against the
 * resolved hosts and has an OutletJob made for a host. The job normally queries the status first
 * to resolve the outlets and fill in missing times, then sends the command. The answer goes to
 * check(), which ends the job or, with --wait, schedules another query that leads back to check().
 */
#include <QElapsedTimer>
#include <algorithm>
#include <memory>

#include "DeviceVerbSupport.h"
#include "HostReport.h"
#include "StatusJob.h"
#include "core/Bytes.h"
#include "fleet/OutletList.h"
#include "protocol/OutletControl.h"
#include "protocol/Protocol.h"

namespace {

// How often --wait asks again, and how long it waits at most: three times the device's delay
// and cycle times, plus half a minute for the device to answer.
constexpr int kPollIntervalMs = OutletControl::kInitialRefreshIntervalMs;
// Added to the waiting time whatever the delay and cycle times are, so that even times of 0 and 1
// second leave room for the device to answer.
constexpr int kWaitSlackMs = 30000;
constexpr int kMaxDelaySeconds = 99;
constexpr int kMaxCycleSeconds = 99;

// What the command line asked for, the same for every host. An empty optional means the option was
// not given: missing times are taken from the device's status, and missing outlets must come from
// the host's alias.
struct OutletRequest {
    Protocol::Action action = Protocol::kActionOn;
    std::optional<OutletList> outlets;  // --outlets; an alias brings its own
    std::optional<int> delaySeconds;
    std::optional<int> cycleSeconds;
    bool wait = false;
};

// "On", "Off" or "Cycle", the states waited for until they settle. Unless every outlet is
// meant, a status query comes first: an outlet the device does not have (by number or name)
// fails the job before anything is switched.
class OutletJob : public StatusJob {
    Q_OBJECT

  public:
    // Exactly one of host_.outlets and request.outlets must be set; OutletVerb::run checks this
    // before jobs are made, and without either the dereference would be undefined. The
    // initializers read host_, not host, because host has been moved from. outlets_ must stay
    // declared before mask_, which is computed from it.
    OutletJob(DeviceVerbs::Host host, const OutletRequest& request, const QString& actionName,
              const QString& caption)
        : StatusJob(std::move(host)),
          request_(request),
          outlets_(host_.outlets ? *host_.outlets : *request.outlets),
          mask_(outlets_.numbers()),
          actionName_(actionName),
          caption_(caption) {}

    void start() override {
        // With both times given and all outlets meant, the status could add nothing to the
        // command, so it is sent at once with the mask set in the constructor.
        if (request_.delaySeconds && request_.cycleSeconds && outlets_.all()) {
            sendCommand(*request_.delaySeconds, *request_.cycleSeconds);
            return;
        }
        query([this](const StatusResult& status) {
            QString problem;
            // Names can be resolved only against the rows the device reported. No mask means that
            // failed, with the reason in problem.
            const std::optional<quint8> mask = outlets_.resolve(status.rows, &problem);
            QStringList present;
            for (const OutletRow& row : status.rows)
                present << QString::number(row.outlet);
            const QString presentText =
                present.isEmpty() ? QStringLiteral("none") : present.join(QLatin1Char(','));
            if (!mask) {
                fail(kExitRefused,
                     QStringLiteral("%1 (the device has outlets %2); nothing was sent")
                         .arg(problem, presentText),
                     QString::fromLatin1(DeviceVerbs::ErrorKind::kOutlet));
                return;
            }
            // From here on the resolved mask is what the command, the heading and the JSON entry
            // use.
            mask_ = *mask;
            // Collects requested outlets that are missing, one bit per outlet with outlet 1 in the
            // lowest bit. If 1 and 3 are asked for (mask 5) and the device has 1 and 2, absent
            // becomes 4 and the message names outlet 3. With "all" nothing counts as missing, as
            // the user named no particular outlet.
            quint8 absent = 0;
            for (int k = 1; k <= Protocol::kOutletCount; ++k) {
                if (!outlets_.all() && (mask_ & (1u << (k - 1))) && !status.outletPresent(k))
                    absent = static_cast<quint8>(absent | (1u << (k - 1)));
            }
            // One missing outlet stops the whole command, so the outlets that do exist are not
            // switched either.
            if (absent != 0) {
                fail(kExitRefused,
                     QStringLiteral("the device has no outlet %1 (it has %2); nothing was sent")
                         .arg(OutletNumbers(absent), presentText),
                     QString::fromLatin1(DeviceVerbs::ErrorKind::kOutlet));
                return;
            }
            // The times the command does not name stay as the device has them.
            sendCommand(request_.delaySeconds.value_or(status.delaySeconds),
                        request_.cycleSeconds.value_or(status.cycleSeconds));
        });
    }

    // The action is filled in only once the device has answered the command, so a job that failed
    // earlier does not claim to have switched anything. "settled" has a value only when --wait was
    // given and the command was answered; otherwise it stays an empty JsonOut, which is different
    // from false.
    void describe(JsonOut& entry) const override {
        StatusJob::describe(entry);
        JsonOut outlets = JsonOut::Array();
        for (int k = 1; k <= Protocol::kOutletCount; ++k) {
            if (mask_ & (1u << (k - 1)))
                outlets.append(k);
        }
        entry.insert("action", sent_ ? JsonOut::Object({{"name", actionName_},
                                                        {"outlets", outlets},
                                                        {"delay", sentDelay_},
                                                        {"cycle", sentCycle_}})
                                     : JsonOut());
        entry.insert("settled", request_.wait && sent_ ? JsonOut(settled_) : JsonOut());
    }

    QString line() const override { return heading() + QStringLiteral("  ") + StatusJob::line(); }
    QString details() const override {
        return DeviceVerbs::HostLabel(host_) + QStringLiteral(": ") + heading() +
               QLatin1Char('\n') + StatusJob::details();
    }

  private:
    // Shared by line() and details(). It says "all" instead of numbers when that was asked for,
    // and mentions settling only with --wait, since otherwise nobody waited for it.
    QString heading() const {
        QString text =
            QStringLiteral("%1 sent to outlets %2")
                .arg(caption_, outlets_.all() ? QStringLiteral("all") : OutletNumbers(mask_));
        if (request_.wait)
            text += settled_ ? QStringLiteral(", settled") : QStringLiteral(", not settled");
        return text;
    }

    // Sends the command with the current mask_, which must be final by now. The times used are
    // kept for describe() only when the answer arrives, together with sent_.
    void sendCommand(int delaySeconds, int cycleSeconds) {
        // For a delay of 5 s and a cycle of 10 s this gives 3 * 15 * 1000 + 30000 = 75000 ms. At
        // the largest times the options accept, 99 s each, it is 624000 ms, well within an int.
        waitLimitMs_ = 3 * (delaySeconds + cycleSeconds) * 1000 + kWaitSlackMs;
        send(Protocol::BuildOutletCommand(host_.credentials, request_.action, mask_, delaySeconds,
                                          cycleSeconds),
             [this, delaySeconds, cycleSeconds](const StatusResult& status) {
                 sent_ = true;
                 sentDelay_ = delaySeconds;
                 sentCycle_ = cycleSeconds;
                 // The wait is measured from the device's answer, so the time spent on the first
                 // query and on the command does not count against the limit.
                 waited_.start();
                 check(status);
             });
    }

    // Judges one status, either the command's own answer or that of a later query. It ends the job
    // with success or failure, or schedules exactly one more query.
    void check(const StatusResult& status) {
        settled_ = !status.needsAutoRefresh;
        // Without --wait the first answer is enough, whatever the outlets are doing; settled_ is
        // still recorded.
        if (!request_.wait || settled_) {
            succeed();
            return;
        }
        // --timeout bounds the wait as well: the last query must end within it.
        const qint64 runLeft = DeviceVerbs::RunTimeLeftMs();
        // A negative value is treated as no time limit. Otherwise the job gives up while less than
        // one interval is left, as the next query could not even start in time.
        const bool runEnding = runLeft >= 0 && runLeft < kPollIntervalMs;
        // Looks one interval ahead: with a limit of 75000 ms and an interval of 1000 ms, a check
        // at 74500 ms fails now rather than after another query beyond the limit.
        if (waited_.elapsed() + kPollIntervalMs > waitLimitMs_ || runEnding) {
            fail(kExitConnection,
                 QStringLiteral("outlets still changing after %1 s")
                     .arg(QString::number(waited_.elapsed() / 1000.0, 'f', 1)),
                 QString::fromLatin1(DeviceVerbs::ErrorKind::kTimeout));
            return;
        }
        // The next query is handed to a timer callback instead of looping here, so this job does
        // not block while it waits.
        later(kPollIntervalMs, [this] { query([this](const StatusResult& s) { check(s); }); });
    }

    OutletRequest request_;
    OutletList outlets_;
    // One bit per outlet, outlet k at bit k-1. It starts as the numbers written in the list and is
    // replaced once names have been resolved.
    quint8 mask_ = 0;
    QString actionName_;
    QString caption_;
    QElapsedTimer waited_;
    // Recomputed in sendCommand() from the times really sent; this start value holds only until
    // then.
    int waitLimitMs_ = kWaitSlackMs;
    bool settled_ = false;
    bool sent_ = false;
    int sentDelay_ = 0;
    int sentCycle_ = 0;
};

// Accepts a whole number from low to high, both included, with blanks around it. On failure value
// is left untouched, so the caller must look at the result first.
bool ParseSeconds(const QString& text, int low, int high, int* value) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < low || n > high)
        return false;
    *value = n;
    return true;
}

class OutletVerb : public Verb {
  public:
    OutletVerb(const char* name, const char* caption, Protocol::Action action)
        : name_(QString::fromLatin1(name)),
          caption_(QString::fromLatin1(caption)),
          action_(action) {}

    QString name() const override { return name_; }
    QString summary() const override {
        return QStringLiteral("Switches outlets %1 on one or more devices.")
            .arg(action_ == Protocol::kActionOn    ? QStringLiteral("on")
                 : action_ == Protocol::kActionOff ? QStringLiteral("off")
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
        // Shared by both options; ParseSeconds writes it before it is copied, so the delay cannot
        // leak into the cycle time.
        int seconds = 0;
        if (parser.isSet(delayOption_)) {
            // A delay of 0 is allowed, while the cycle time below starts at 1.
            if (!ParseSeconds(parser.value(delayOption_), 0, kMaxDelaySeconds, &seconds))
                return Fail(ctx, kExitUsage,
                            QStringLiteral("--delay must be between 0 and %1 seconds")
                                .arg(kMaxDelaySeconds));
            request.delaySeconds = seconds;
        }
        if (parser.isSet(cycleOption_)) {
            if (!ParseSeconds(parser.value(cycleOption_), 1, kMaxCycleSeconds, &seconds))
                return Fail(ctx, kExitUsage,
                            QStringLiteral("--cycle must be between 1 and %1 seconds")
                                .arg(kMaxCycleSeconds));
            request.cycleSeconds = seconds;
        }

        DeviceVerbs::UsageProblem problem;
        HostReport::Options report;
        if (!HostReport::ReadOptions(parser, &report, &problem))
            return Fail(ctx, problem.code, problem.message);
        const auto hosts = DeviceVerbs::ResolveFleet(ctx, parser, args, true, &problem);
        if (!hosts)
            return Fail(ctx, problem.code, problem.message);
        // An alias names its outlets; every other HOST takes them from --outlets.
        for (const DeviceVerbs::Host& host : *hosts) {
            // All hosts are checked before the first job is made, so a conflict at the last host
            // cannot leave earlier devices already switched.
            if (host.outlets && request.outlets)
                return Fail(ctx, kExitUsage,
                            QStringLiteral("\"%1\" is an alias with its own outlets (%2); leave "
                                           "out --outlets or name the bar")
                                .arg(Bytes::printable(host.alias), host.outlets->text()));
            // This also guarantees the OutletJob constructor a list to take: past this loop each
            // host has either its own outlets or those of the request.
            if (!host.outlets && !request.outlets)
                return Fail(ctx, kExitUsage,
                            QStringLiteral("name the outlets: --outlets 1,3 or all"));
        }

        // The factory refers to locals of this method, but each job keeps its own copy of the
        // request.
        return HostReport::RunForEach(ctx, report, *hosts, [&](const DeviceVerbs::Host& host) {
            return std::make_unique<OutletJob>(host, request, name_, caption_);
        });
    }

  private:
    QString name_;
    QString caption_;
    Protocol::Action action_;
    // The options are members because declare() adds them to the parser and run() asks for them
    // again; both must use the same definitions.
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

// A class of its own for each action, since the registration below is given a type and no
// constructor arguments.
class OnVerb : public OutletVerb {
  public:
    OnVerb() : OutletVerb("on", "On", Protocol::kActionOn) {}
};
class OffVerb : public OutletVerb {
  public:
    OffVerb() : OutletVerb("off", "Off", Protocol::kActionOff) {}
};
class CycleVerb : public OutletVerb {
  public:
    CycleVerb() : OutletVerb("cycle", "Cycle", Protocol::kActionCycle) {}
};

VTR_REGISTER_VERB(OnVerb);
VTR_REGISTER_VERB(OffVerb);
VTR_REGISTER_VERB(CycleVerb);

}  // namespace

#include "OutletVerb.moc"
