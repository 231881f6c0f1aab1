#pragma once

#include <memory>
#include <optional>

#include "config/ConfigImage.h"
#include "core/VtrError.h"
#include "devices/DeviceStore.h"
#include "devices/StoreUpdates.h"
#include "fleet/DeviceJob.h"
#include "net/DialogExchange.h"
#include "net/RebootExchange.h"
#include "protocol/DownloadPlan.h"
#include "protocol/LinkTimings.h"

// Fetches the device's Header section, which the reboot request must carry, then reboots.
// When the device is in the store at `storePath`, its reboot-pending mark is cleared.
class RebootJob : public DeviceJob {
    Q_OBJECT

  public:
    RebootJob(FleetHost host, int connectTimeoutMs, const QString& storePath);

    void start() override {
        if (!fetch_.open(host_.endpoint))
            fail(kExitConnection, QStringLiteral("the connection is in use"));
    }

    QString line() const override {
        return markCleared_ ? QStringLiteral("reboot sent; reboot mark cleared")
                            : QStringLiteral("reboot sent");
    }
    void describe(QJsonObject& entry) const override {
        entry.insert(QStringLiteral("rebootMarkCleared"), markCleared_);
    }

  private:
    void onConnected() {
        fetch_.request(Protocol::BuildGetRequest(host_.credentials, kHeaderSection, 0),
                       LinkTimings::kDownloadReplyMs, DialogExchange::Wait::Download);
    }

    void onHeader(const QByteArray& reply) {
        fetch_.close();
        const DownloadPlan::ReplyEffect effect =
            DownloadPlan::ApplyReply(image_, {kHeaderSection, 0}, reply);
        if (effect.kind == DownloadPlan::ReplyKind::Refused) {
            fail(kExitRefused, RefusalText(effect.refusalCode));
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
                fail(kExitRefused, RefusalText(result.code.value_or(0)));
                return;
            case RebootResult::Outcome::UnknownAnswer:
                fail(kExitRefused,
                     result.code ? QStringLiteral("the device did not confirm the reboot (code %1)")
                                       .arg(*result.code)
                                 : QStringLiteral("the device did not confirm the reboot"));
                return;
            case RebootResult::Outcome::NoResponse:
                if (!result.error.message.isEmpty()) {
                    fail(kExitConnection,
                         QStringLiteral("%1 before confirming the reboot")
                             .arg(DescribeLinkError(result.error, connectTimeoutMs_)));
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
        if (host_.slot < 0) {
            succeed();
            return;
        }
        try {
            const std::unique_ptr<DeviceStore> store = OpenExistingStoreForWriting(storePath_);
            std::optional<DeviceStore::WriteLock> lock;
            if (store)
                lock.emplace(*store);
            if (store && host_.slot < store->count()) {
                DeviceRecord record = store->ReadDevice(host_.slot);
                // Another program may have changed the list since it was read.
                if (record.identity() == host_.record->identity() &&
                    record.ipText() == host_.record->ipText() && record.rebootPending()) {
                    ApplyRebootToRecord(record, record.ipText());
                    store->WriteDevice(host_.slot, record);
                    markCleared_ = true;
                }
            }
        } catch (const VtrError& e) {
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
