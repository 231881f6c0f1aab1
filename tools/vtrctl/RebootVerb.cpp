/*
 * Implements the "reboot" verb, which restarts devices and clears their reboot mark in the device
 * list store. A RebootJob runs as a chain of signals: start() opens the first connection,
 * onConnected() asks for the Header section, onHeader() puts the reply into image_ and starts the
 * reboot with it, and onRebooted() judges the outcome. Only a confirmed reboot reaches
 * clearRebootMark(), which ends the job. The steps must keep this order, as the reboot is built
 * from the image the first exchange filled.
 */
#include <memory>
#include <optional>

#include "DeviceVerbSupport.h"
#include "HostReport.h"
#include "config/ConfigImage.h"
#include "core/VtrError.h"
#include "devices/DeviceStore.h"
#include "devices/StoreUpdates.h"
#include "net/DialogExchange.h"
#include "net/RebootExchange.h"
#include "protocol/DownloadPlan.h"
#include "protocol/LinkTimings.h"

namespace {

// Fetches the device's Header section, which the reboot request must carry, then reboots.
class RebootJob : public DeviceVerbs::DeviceJob {
    Q_OBJECT

  public:
    // All signals are connected here, before start() can open anything, so no early signal is
    // missed. The handlers use the stored timeout only to word their messages.
    RebootJob(DeviceVerbs::Host host, int connectTimeoutMs, const QString& storePath)
        : DeviceJob(std::move(host)), connectTimeoutMs_(connectTimeoutMs), storePath_(storePath) {
        fetch_.setConnectTimeoutMs(connectTimeoutMs);
        connect(&fetch_, &DialogExchange::connected, this, &RebootJob::onConnected);
        connect(&fetch_, &DialogExchange::failed, this,
                [this](const LinkError& e) { failLink(e, connectTimeoutMs_); });
        connect(&fetch_, &DialogExchange::replied, this, &RebootJob::onHeader);
        connect(&fetch_, &DialogExchange::connectionLost, this, [this](const LinkError& e) {
            // No answer can come over it: say why at once instead of waiting out the limit.
            fetch_.close();
            failLink(e, connectTimeoutMs_);
        });
        // The connection is closed before the job fails, so that a late reply does not go on to
        // start a reboot for a job already reported as failed.
        connect(&fetch_, &DialogExchange::timedOut, this, [this](int) {
            fetch_.close();
            fail(kExitConnection, QStringLiteral("no answer within %1 ms to the request for the "
                                                 "Header section")
                                      .arg(LinkTimings::kDownloadReplyMs));
        });
        connect(&reboot_, &RebootExchange::finished, this, &RebootJob::onRebooted);
    }

    void start() override {
        if (!fetch_.open(host_.endpoint))
            fail(kExitConnection, QStringLiteral("the connection is in use"));
    }

    QString line() const override {
        return markCleared_ ? QStringLiteral("reboot sent; reboot mark cleared")
                            : QStringLiteral("reboot sent");
    }
    void describe(JsonOut& entry) const override {
        entry.insert("rebootMarkCleared", markCleared_);
    }

  private:
    void onConnected() {
        fetch_.request(Protocol::BuildGetRequest(host_.credentials, kHeaderSection, 0),
                       LinkTimings::kDownloadReplyMs, DialogExchange::Wait::Download);
    }

    // Both early returns leave the device running as it was, because the reboot request has not
    // been sent yet.
    void onHeader(const QByteArray& reply) {
        fetch_.close();
        // Besides classifying the reply, this fills image_, from which the reboot below takes the
        // Header section.
        const DownloadPlan::ReplyEffect effect =
            DownloadPlan::ApplyReply(image_, {kHeaderSection, 0}, reply);
        if (effect.kind == DownloadPlan::ReplyKind::Refused) {
            fail(kExitRefused, DeviceVerbs::RefusalText(effect.refusalCode));
            return;
        }
        if (effect.kind == DownloadPlan::ReplyKind::TooShort) {
            fail(kExitConnection,
                 QStringLiteral("the Header section came back incomplete (%1 bytes)")
                     .arg(reply.size()));
            return;
        }
        // The reboot opens its own connection; the first one is closed by now.
        if (!reboot_.start(host_.endpoint, host_.credentials, image_))
            fail(kExitConnection, QStringLiteral("the connection is in use"));
    }

    void onRebooted(const RebootResult& result) {
        // Abandoned at the run's --timeout: the store is left as it is.
        if (isFinished())
            return;
        switch (result.outcome) {
            case RebootResult::Outcome::Done:
                clearRebootMark();
                return;
            case RebootResult::Outcome::Refused:
                // A refusal may come without a code; 0 then stands in for it when the text is
                // chosen.
                fail(kExitRefused, DeviceVerbs::RefusalText(result.code.value_or(0)));
                return;
            case RebootResult::Outcome::UnknownAnswer:
                fail(kExitRefused,
                     result.code ? QStringLiteral("the device did not confirm the reboot (code %1)")
                                       .arg(*result.code)
                                 : QStringLiteral("the device did not confirm the reboot"));
                return;
            case RebootResult::Outcome::NoResponse:
                // Tells two silent endings apart: an error message means the link failed before
                // the confirmation, an empty one that the time ran out. In neither case is the
                // reboot known to have happened, so the mark stays.
                if (!result.error.message.isEmpty()) {
                    fail(kExitConnection,
                         QStringLiteral("%1 before confirming the reboot")
                             .arg(DeviceVerbs::DescribeLinkError(result.error, connectTimeoutMs_)));
                    return;
                }
                fail(kExitConnection, QStringLiteral("no answer within %1 ms to the reboot")
                                          .arg(LinkTimings::kRebootReplyMs));
                return;
            case RebootResult::Outcome::ConnectionFailed:
                failLink(result.error, connectTimeoutMs_);
                return;
        }
    }

    // The device restarts: its mark in the store, when it has one, goes.
    void clearRebootMark() {
        // A negative slot means the host has no entry in the store, so there is no mark to clear
        // and the reboot alone is a success.
        if (host_.slot < 0) {
            succeed();
            return;
        }
        try {
            const std::unique_ptr<DeviceStore> store =
                DeviceVerbs::OpenExistingStoreForWriting(storePath_);
            // Declared after store, so it is released first, while the store still exists. It is
            // taken before the record is read and held until after the write, so that the
            // comparison and the write see the same entry.
            std::optional<DeviceStore::WriteLock> lock;
            if (store)
                lock.emplace(*store);
            // The slot was found when the hosts were resolved, and the list may have become
            // shorter since. A missing store or slot is no error: the job succeeds with
            // markCleared_ still false.
            if (store && host_.slot < store->count()) {
                // The record is read afresh instead of writing back host_.record, which would undo
                // changes made to the entry in the meantime. Identity and address must both match,
                // as a different device may now be in this slot.
                DeviceRecord record = store->ReadDevice(host_.slot);
                // Another program may have changed the list since it was read.
                if (record.identity() == host_.record->identity() &&
                    record.ipText() == host_.record->ipText() && record.rebootPending()) {
                    ApplyRebootToRecord(record, record.ipText());
                    store->WriteDevice(host_.slot, record);
                    // Set only after the write has returned, so line() and describe() never report
                    // a mark that is still in the file.
                    markCleared_ = true;
                }
            }
        } catch (const VtrError& e) {
            // The device has restarted by now, so the message says so; the job still fails, with
            // the file error's exit code.
            fail(kExitFile, QStringLiteral("rebooted, but the device list was not updated: %1")
                                .arg(e.message()));
            return;
        }
        succeed();
    }

    int connectTimeoutMs_;
    QString storePath_;
    bool markCleared_ = false;
    DialogExchange fetch_;
    ConfigImage image_;
    RebootExchange reboot_;
};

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

        // Worked out once from the same options ResolveFleet was given, since a host's slot number
        // has a meaning only in the store it was read from.
        const QString storePath = DeviceVerbs::StorePath(ctx, parser);
        return HostReport::RunForEach(ctx, report, *hosts, [&](const DeviceVerbs::Host& host) {
            return std::make_unique<RebootJob>(host, ctx.settings.exchangeTimeoutMs, storePath);
        });
    }
};

VTR_REGISTER_VERB(RebootVerb);

}  // namespace

#include "RebootVerb.moc"
