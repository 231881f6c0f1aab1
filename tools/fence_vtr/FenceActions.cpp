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

class FenceRun {
  public:
    FenceRun(const FenceRequest& request, DeviceSession& session, QTextStream& out,
             QTextStream& err)
        : request_(request), session_(session), out_(out), err_(err) {}

    int run() {
        note(QStringLiteral("asking %1 for its status as user \"%2\"")
                 .arg(session_.addressText(), Bytes::printable(request_.userName)));
        const std::optional<StatusResult> status = session_.query();
        if (!status)
            return failDevice(session_.error());
        switch (request_.action) {
            case FenceAction::Monitor:
                return kFenceSuccess;
            case FenceAction::List:
            case FenceAction::ListStatus:
                list(*status, request_.action == FenceAction::ListStatus);
                return kFenceSuccess;
            default:
                break;
        }
        QString problem;
        const OutletRow* row = findPlug(*status, &problem);
        if (!row)
            return fail(problem);
        outlet_ = *row;
        cycleSeconds_ = status->cycleSeconds;
        note(QStringLiteral("%1 is %2").arg(outletLabel(), StateText(outlet_.stateCode)));
        switch (request_.action) {
            case FenceAction::Status:
                return reportStatus();
            case FenceAction::On:
            case FenceAction::Off: {
                const bool on = request_.action == FenceAction::On;
                if (!switchAndWait(on, &problem))
                    return fail(problem);
                out_ << (on ? "Success: Powered ON\n" : "Success: Powered OFF\n");
                return kFenceSuccess;
            }
            case FenceAction::Reboot:
                return reboot();
            default:
                return fail(QStringLiteral("this action needs no device"));
        }
    }

  private:
    void note(const QString& text) {
        if (request_.verbose)
            err_ << "fence_vtr: " << text << "\n" << Qt::flush;
    }

    int fail(const QString& message) {
        err_ << "fence_vtr: " << message << "\n";
        return kFenceFailure;
    }

    int failDevice(const QString& message) {
        return fail(QStringLiteral("%1: %2").arg(session_.addressText(), message));
    }

    QString outletLabel() const {
        return outlet_.name.isEmpty()
                   ? QStringLiteral("outlet %1").arg(outlet_.outlet)
                   : QStringLiteral("outlet %1 (\"%2\")")
                         .arg(QString::number(outlet_.outlet), Bytes::printable(outlet_.name));
    }

    void list(const StatusResult& status, bool withState) {
        for (const OutletRow& row : status.rows) {
            out_ << row.outlet << "," << Bytes::printable(row.name);
            if (withState) {
                const Power power = PowerOf(row.stateCode);
                out_ << ","
                     << (power == Power::On    ? "on"
                         : power == Power::Off ? "off"
                                               : "unknown");
            }
            out_ << "\n";
        }
    }

    const OutletRow* findPlug(const StatusResult& status, QString* problem) const {
        const PlugSpec& plug = *request_.plug;
        if (plug.number > 0) {
            if (const OutletRow* row = RowOf(status, plug.number))
                return row;
            QStringList present;
            for (const OutletRow& row : status.rows)
                present << QString::number(row.outlet);
            *problem = QStringLiteral("outlet %1 is not on this power bar (its outlets: %2)")
                           .arg(QString::number(plug.number),
                                present.isEmpty() ? QStringLiteral("none")
                                                  : present.join(QStringLiteral(", ")));
            return nullptr;
        }
        std::vector<const OutletRow*> named;
        for (const OutletRow& row : status.rows) {
            if (row.name.trimmed().compare(plug.name, Qt::CaseInsensitive) == 0)
                named.push_back(&row);
        }
        if (named.size() == 1)
            return named.front();
        if (named.empty()) {
            *problem = QStringLiteral(
                           "no outlet of this power bar is named %1 (\"-o list\" "
                           "shows the outlets)")
                           .arg(plug.shown());
        } else {
            QStringList numbers;
            for (const OutletRow* row : named)
                numbers << QString::number(row->outlet);
            *problem = QStringLiteral("outlets %1 are all named %2; give the outlet number")
                           .arg(numbers.join(QStringLiteral(", ")), plug.shown());
        }
        return nullptr;
    }

    int reportStatus() {
        switch (PowerOf(outlet_.stateCode)) {
            case Power::On:
                out_ << "Status: ON\n";
                return kFenceSuccess;
            case Power::Off:
                out_ << "Status: OFF\n";
                return kFenceOff;
            default:
                return fail(QStringLiteral("%1 reports an unknown %2")
                                .arg(outletLabel(), StateText(outlet_.stateCode)));
        }
    }

    // Sends On or Off and asks again until the outlet reports the settled state, for at most
    // the power time-out.
    bool switchAndWait(bool on, QString* problem) {
        note(QStringLiteral("switching %1 %2").arg(outletLabel(), on ? "on" : "off"));
        std::optional<StatusResult> status = session_.switchOutlet(
            on ? Protocol::kActionOn : Protocol::kActionOff, outlet_.outlet, cycleSeconds_);
        const quint8 target = on ? kOutletStateOn : kOutletStateOff;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (!status) {
                *problem = QStringLiteral("%1: %2").arg(session_.addressText(), session_.error());
                return false;
            }
            const OutletRow* row = RowOf(*status, outlet_.outlet);
            if (!row) {
                *problem = QStringLiteral("%1 is no longer reported").arg(outletLabel());
                return false;
            }
            note(QStringLiteral("%1 is %2").arg(outletLabel(), StateText(row->stateCode)));
            if (row->stateCode == target)
                return true;
            const qint64 left = request_.powerTimeoutMs - waited.elapsed();
            if (left <= 0) {
                *problem = QStringLiteral("%1 still reports %2 after %3 s")
                               .arg(outletLabel(), StateText(row->stateCode),
                                    QString::number(waited.elapsed() / 1000.0, 'f', 1));
                // Settled in the other state: the device did not act on the command.
                if (row->stateCode == (on ? kOutletStateOff : kOutletStateOn))
                    *problem += QStringLiteral(" (may user \"%1\" switch it?)")
                                    .arg(Bytes::printable(request_.userName));
                return false;
            }
            DeviceSession::pause(static_cast<int>(std::min<qint64>(kPollIntervalMs, left)));
            status = session_.query();
        }
    }

    // Off until the device reports it, then on. Once the outlet is off the node is fenced, so
    // an outlet that does not come back on is a warning, not a failed fence.
    int reboot() {
        QString problem;
        if (!switchAndWait(false, &problem))
            return fail(problem);
        if (!switchAndWait(true, &problem)) {
            err_ << "fence_vtr: warning: " << outletLabel()
                 << " was turned off but not back on: " << problem << "\n";
            out_ << "Success: Powered OFF\n";
            return kFenceSuccess;
        }
        out_ << "Success: Rebooted\n";
        return kFenceSuccess;
    }

    const FenceRequest& request_;
    DeviceSession& session_;
    QTextStream& out_;
    QTextStream& err_;
    OutletRow outlet_;
    int cycleSeconds_ = 0;
};

}  // namespace

int RunFenceAction(const FenceRequest& request, DeviceSession& session, QTextStream& out,
                   QTextStream& err) {
    return FenceRun(request, session, out, err).run();
}
