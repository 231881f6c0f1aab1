#include "FenceActions.h"

#include <QElapsedTimer>
#include <algorithm>

#include "core/Bytes.h"

namespace {

// How often a switched outlet's state is asked for until it settles.
constexpr int kPollIntervalMs = 500;

enum class Power { On, Off, Unknown };

Power PowerOf(quint8 code) {
    const OutletStateLook* look = LookOfOutletState(code);
    if (!look)
        return Power::Unknown;
    return look->powered ? Power::On : Power::Off;
}

QString StateText(quint8 code) {
    if (const OutletStateLook* look = LookOfOutletState(code))
        return QString::fromLatin1(look->text);
    return QStringLiteral("state code %1").arg(code);
}

const OutletRow* RowOf(const StatusResult& status, int outlet) {
    for (const OutletRow& row : status.rows) {
        if (row.outlet == outlet)
            return &row;
    }
    return nullptr;
}

// A power bar during the run: its latest status, or the error of its latest exchange.
struct BarState {
    DeviceSession* session;
    std::optional<OutletList> outlets;
    std::optional<StatusResult> status;
    QString error;
    int cycleSeconds = 0;  // as the bar reported it at the login; sent back unchanged
};

// An outlet to act on, as its bar last reported it.
struct Target {
    size_t bar;
    OutletRow row;
    bool settled = false;
    QString failure;
};

class FenceRun {
  public:
    FenceRun(const FenceRequest& request, const std::vector<FenceBar>& bars, QTextStream& out,
             FenceLog& log)
        : request_(request), out_(out), log_(log) {
        for (const FenceBar& bar : bars)
            bars_.push_back(BarState{bar.session, bar.outlets, std::nullopt, QString(), 0});
    }

    int run() {
        for (BarState& bar : bars_) {
            if (!login(bar))
                return fail(bar.error);
        }
        switch (request_.action) {
            case FenceAction::Monitor:
                return kFenceSuccess;
            case FenceAction::List:
            case FenceAction::ListStatus:
                list(*bars_.front().status, request_.action == FenceAction::ListStatus);
                return kFenceSuccess;
            default:
                break;
        }
        // Every outlet is found before any is switched.
        QString problem;
        for (size_t b = 0; b < bars_.size(); ++b) {
            if (!bars_[b].outlets)
                continue;
            const std::optional<quint8> mask =
                outletsOn(*bars_[b].status, *bars_[b].outlets, &problem);
            if (!mask)
                return fail(barPrefix(b) + problem);
            for (const OutletRow& row : bars_[b].status->rows) {
                if (*mask & (1u << (row.outlet - 1)))
                    targets_.push_back(Target{b, row, false, QString()});
            }
        }
        for (const Target& t : targets_)
            note(QStringLiteral("%1 is %2").arg(label(t), StateText(t.row.stateCode)));
        switch (request_.action) {
            case FenceAction::Status:
                return reportStatus();
            case FenceAction::On:
            case FenceAction::Off:
                return switchOnOrOff(request_.action == FenceAction::On);
            case FenceAction::Reboot:
                return reboot();
            default:
                return fail(QStringLiteral("this action needs no device"));
        }
    }

  private:
    void note(const QString& text) { log_.step(text); }

    int fail(const QString& message) {
        log_.error(message);
        return kFenceFailure;
    }

    void print(const QString& line) {
        out_ << line << "\n";
        log_.printed(line);
    }

    QString addressOf(const BarState& bar) const { return bar.session->addressText(); }

    // Names the bar in messages only when the request has several.
    QString barPrefix(size_t bar) const {
        return bars_.size() > 1 ? addressOf(bars_[bar]) + QStringLiteral(": ") : QString();
    }

    QString label(const Target& t) const {
        const QString outlet = t.row.name.isEmpty() ? QStringLiteral("outlet %1").arg(t.row.outlet)
                                                    : QStringLiteral("outlet %1 (\"%2\")")
                                                          .arg(QString::number(t.row.outlet),
                                                               Bytes::printable(t.row.name));
        return bars_.size() > 1 ? addressOf(bars_[t.bar]) + QLatin1Char(' ') + outlet : outlet;
    }

    QString labels(const std::vector<Target>& targets) const {
        QStringList shown;
        for (const Target& t : targets)
            shown << label(t);
        return shown.join(QStringLiteral(", "));
    }

    // The first exchange checks the login within login_timeout; later ones get shell_timeout.
    bool login(BarState& bar) {
        const int usualTimeoutMs = bar.session->timeoutMs();
        if (request_.loginTimeoutMs)
            bar.session->setTimeoutMs(*request_.loginTimeoutMs);
        note(QStringLiteral("asking %1 for its status as user \"%2\"")
                 .arg(addressOf(bar), Bytes::printable(request_.userName)));
        bar.status = bar.session->query();
        bar.session->setTimeoutMs(request_.shellTimeoutMs.value_or(usualTimeoutMs));
        if (!bar.status) {
            bar.error = QStringLiteral("%1: %2").arg(addressOf(bar), bar.session->error());
            return false;
        }
        bar.cycleSeconds = bar.status->cycleSeconds;
        return true;
    }

    void list(const StatusResult& status, bool withState) {
        for (const OutletRow& row : status.rows) {
            QString line = QStringLiteral("%1,%2").arg(QString::number(row.outlet),
                                                       Bytes::printable(row.name));
            if (withState) {
                const Power power = PowerOf(row.stateCode);
                line += power == Power::On    ? QStringLiteral(",on")
                        : power == Power::Off ? QStringLiteral(",off")
                                              : QStringLiteral(",unknown");
            }
            print(line);
        }
    }

    // The outlets of the list on this bar; "all" means the outlets it has. A number the bar
    // lacks fails the request.
    static std::optional<quint8> outletsOn(const StatusResult& status, const OutletList& outlets,
                                           QString* problem) {
        quint8 present = 0;
        QStringList numbers;
        for (const OutletRow& row : status.rows) {
            present = static_cast<quint8>(present | (1u << (row.outlet - 1)));
            numbers << QString::number(row.outlet);
        }
        std::optional<quint8> mask = outlets.resolve(status.rows, problem);
        if (!mask)
            return std::nullopt;
        if (outlets.all())
            return static_cast<quint8>(*mask & present);
        for (int k = 1; k <= Protocol::kOutletCount; ++k) {
            if ((*mask & (1u << (k - 1))) && !(present & (1u << (k - 1)))) {
                *problem = QStringLiteral("outlet %1 is not on this power bar (its outlets: %2)")
                               .arg(QString::number(k), numbers.isEmpty()
                                                            ? QStringLiteral("none")
                                                            : numbers.join(QStringLiteral(", ")));
                return std::nullopt;
            }
        }
        return mask;
    }

    // A node with several power supplies is on while any of its outlets is.
    int reportStatus() {
        const Target* unknown = nullptr;
        bool anyOn = false;
        for (const Target& t : targets_) {
            const Power power = PowerOf(t.row.stateCode);
            anyOn = anyOn || power == Power::On;
            if (power == Power::Unknown && !unknown)
                unknown = &t;
        }
        if (anyOn) {
            print(QStringLiteral("Status: ON"));
            return kFenceSuccess;
        }
        if (unknown)
            return fail(QStringLiteral("%1 reports an unknown %2")
                            .arg(label(*unknown), StateText(unknown->row.stateCode)));
        print(QStringLiteral("Status: OFF"));
        return kFenceOff;
    }

    // Outlets already in the state asked for are left alone; only a settled state counts, so an
    // outlet waiting to come on is still switched off.
    int switchOnOrOff(bool on) {
        const quint8 goal = on ? kOutletStateOn : kOutletStateOff;
        std::vector<Target> pending;
        std::copy_if(targets_.begin(), targets_.end(), std::back_inserter(pending),
                     [&](const Target& t) { return t.row.stateCode != goal; });
        if (pending.empty()) {
            print(on ? QStringLiteral("Success: Already ON")
                     : QStringLiteral("Success: Already OFF"));
            return kFenceSuccess;
        }
        QString problem;
        if (!(on ? switchOn(pending, &problem) : switchAndWait(pending, false, &problem)))
            return fail(problem);
        print(on ? QStringLiteral("Success: Powered ON") : QStringLiteral("Success: Powered OFF"));
        return kFenceSuccess;
    }

    // Up to retry_on attempts, each for the outlets not yet on.
    bool switchOn(std::vector<Target> targets, QString* problem) {
        for (int attempt = 1;; ++attempt) {
            if (switchAndWait(targets, true, problem))
                return true;
            if (attempt >= request_.retryOn)
                return false;
            note(QStringLiteral("attempt %1 of %2 to switch on failed: %3")
                     .arg(QString::number(attempt), QString::number(request_.retryOn), *problem));
            targets.erase(std::remove_if(targets.begin(), targets.end(),
                                         [](const Target& t) { return t.settled; }),
                          targets.end());
        }
    }

    // Sends On or Off to every bar for its outlets in one request, then asks again until each
    // outlet reports the settled state, for at most the power time-out. Every outlet is switched
    // even when another fails; false when any did not reach the state.
    bool switchAndWait(std::vector<Target>& targets, bool on, QString* problem) {
        const quint8 goal = on ? kOutletStateOn : kOutletStateOff;
        for (Target& t : targets) {
            t.settled = false;
            t.failure.clear();
        }
        for (size_t b = 0; b < bars_.size(); ++b) {
            quint8 mask = 0;
            for (const Target& t : targets) {
                if (t.bar == b) {
                    mask |= static_cast<quint8>(1u << (t.row.outlet - 1));
                    note(QStringLiteral("switching %1 %2").arg(label(t), on ? "on" : "off"));
                }
            }
            if (mask)
                exchange(bars_[b], [&](DeviceSession& s) {
                    return s.switchOutlets(on ? Protocol::kActionOn : Protocol::kActionOff, mask,
                                           bars_[b].cycleSeconds);
                });
        }
        if (request_.powerWaitMs > 0) {
            note(QStringLiteral("waiting %1 s before asking for the new state")
                     .arg(request_.powerWaitMs / 1000.0));
            DeviceSession::pause(request_.powerWaitMs);
            queryBarsOf(targets);
        }
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            bool waiting = false;
            for (Target& t : targets) {
                if (!t.settled && t.failure.isEmpty())
                    waiting = !check(t, goal) || waiting;
            }
            if (!waiting)
                break;
            const qint64 left = request_.powerTimeoutMs - waited.elapsed();
            if (left <= 0) {
                for (Target& t : targets) {
                    if (!t.settled && t.failure.isEmpty())
                        t.failure = stillReports(t, on, waited.elapsed());
                }
                break;
            }
            DeviceSession::pause(static_cast<int>(std::min<qint64>(kPollIntervalMs, left)));
            queryBarsOf(targets);
        }
        QStringList failures;
        for (const Target& t : targets) {
            if (!t.failure.isEmpty())
                failures << t.failure;
        }
        failures.removeDuplicates();
        *problem = failures.join(QStringLiteral("; "));
        return failures.isEmpty();
    }

    // Takes the outlet's state from its bar's latest status; true once it is settled or failed.
    bool check(Target& t, quint8 goal) {
        const BarState& bar = bars_[t.bar];
        if (!bar.status) {
            t.failure = bar.error;
            return true;
        }
        const OutletRow* row = RowOf(*bar.status, t.row.outlet);
        if (!row) {
            t.failure = QStringLiteral("%1 is no longer reported").arg(label(t));
            return true;
        }
        t.row.stateCode = row->stateCode;
        note(QStringLiteral("%1 is %2").arg(label(t), StateText(row->stateCode)));
        t.settled = row->stateCode == goal;
        return t.settled;
    }

    QString stillReports(const Target& t, bool on, qint64 elapsedMs) const {
        QString text = QStringLiteral("%1 still reports %2 after %3 s")
                           .arg(label(t), StateText(t.row.stateCode),
                                QString::number(elapsedMs / 1000.0, 'f', 1));
        // Settled in the other state: the device did not act on the command.
        if (t.row.stateCode == (on ? kOutletStateOff : kOutletStateOn))
            text += QStringLiteral(" (may user \"%1\" switch it?)")
                        .arg(Bytes::printable(request_.userName));
        return text;
    }

    // Asks each bar that still has an outlet on its way for its status.
    void queryBarsOf(const std::vector<Target>& targets) {
        for (size_t b = 0; b < bars_.size(); ++b) {
            const bool asked = std::any_of(targets.begin(), targets.end(), [&](const Target& t) {
                return t.bar == b && !t.settled && t.failure.isEmpty();
            });
            if (asked)
                exchange(bars_[b], [](DeviceSession& s) { return s.query(); });
        }
    }

    template <typename Request>
    void exchange(BarState& bar, Request request) {
        bar.status = request(*bar.session);
        bar.error = bar.status ? QString()
                               : QStringLiteral("%1: %2").arg(addressOf(bar), bar.session->error());
    }

    // Off for every outlet until each reports it, then on. Once the outlets are off the node is
    // fenced, so outlets that do not come back on are a warning, not a failed fence.
    int reboot() {
        QString problem;
        std::vector<Target> targets = targets_;
        if (!switchAndWait(targets, false, &problem))
            return fail(problem);
        if (!switchOn(targets, &problem)) {
            log_.warning(QStringLiteral("%1 was turned off but not back on: %2")
                             .arg(labels(targets), problem));
            print(QStringLiteral("Success: Powered OFF"));
            return kFenceSuccess;
        }
        print(QStringLiteral("Success: Rebooted"));
        return kFenceSuccess;
    }

    const FenceRequest& request_;
    QTextStream& out_;
    FenceLog& log_;
    std::vector<BarState> bars_;
    std::vector<Target> targets_;
};

}  // namespace

int RunFenceAction(const FenceRequest& request, const std::vector<FenceBar>& bars, QTextStream& out,
                   FenceLog& log) {
    return FenceRun(request, bars, out, log).run();
}
