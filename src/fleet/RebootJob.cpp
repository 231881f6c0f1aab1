#include "fleet/RebootJob.h"

#include <memory>
#include <optional>

#include "core/VtrError.h"
#include "devices/DeviceStore.h"
#include "devices/StoreUpdates.h"
#include "protocol/DownloadPlan.h"
#include "protocol/LinkTimings.h"

RebootJob::RebootJob(FleetHost host, int connectTimeoutMs, const QString& storePath)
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
    connect(&fetch_, &DialogExchange::timedOut, this, [this](int) {
        fetch_.close();
        fail(kExitConnection, QStringLiteral("no answer within %1 ms to the request for the "
                                             "Header section")
                                  .arg(LinkTimings::kDownloadReplyMs));
    });
    connect(&reboot_, &RebootExchange::finished, this, &RebootJob::onRebooted);
}

void RebootJob::start() {
    if (!fetch_.open(host_.endpoint))
        fail(kExitConnection, QStringLiteral("the connection is in use"));
}

QString RebootJob::line() const {
    return markCleared_ ? QStringLiteral("reboot sent; reboot mark cleared")
                        : QStringLiteral("reboot sent");
}

void RebootJob::describe(JsonOut& entry) const {
    entry.insert("rebootMarkCleared", markCleared_);
}

void RebootJob::onConnected() {
    fetch_.request(Protocol::BuildGetRequest(host_.credentials, kHeaderSection, 0),
                   LinkTimings::kDownloadReplyMs, DialogExchange::Wait::Download);
}

void RebootJob::onHeader(const QByteArray& reply) {
    fetch_.close();
    const DownloadPlan::ReplyEffect effect =
        DownloadPlan::ApplyReply(image_, {kHeaderSection, 0}, reply);
    if (effect.kind == DownloadPlan::ReplyKind::Refused) {
        fail(kExitRefused, RefusalText(effect.refusalCode));
        return;
    }
    if (effect.kind == DownloadPlan::ReplyKind::TooShort) {
        fail(
            kExitConnection,
            QStringLiteral("the Header section came back incomplete (%1 bytes)").arg(reply.size()));
        return;
    }
    // The reboot opens its own connection; the first one is closed by now.
    if (!reboot_.start(host_.endpoint, host_.credentials, image_))
        fail(kExitConnection, QStringLiteral("the connection is in use"));
}

void RebootJob::onRebooted(const RebootResult& result) {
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
                fail(kExitConnection, QStringLiteral("%1 before confirming the reboot")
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

void RebootJob::clearRebootMark() {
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
        fail(kExitFile,
             QStringLiteral("rebooted, but the device list was not updated: %1").arg(e.message()));
        return;
    }
    succeed();
}
