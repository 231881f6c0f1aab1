/*
 * Reboots a device once its header has been read, then clears the pending mark in the stored
 * device list. headerRead() starts the exchange and onRebooted() turns its outcome into the job's
 * result. Only a confirmed reboot goes on to clearRebootMark(), which ends the job itself, so the
 * store stays untouched after any other outcome.
 */
#include "fleet/RebootJob.h"

#include <memory>
#include <optional>

#include "core/VtrError.h"
#include "devices/DeviceStore.h"
#include "devices/StoreUpdates.h"
#include "protocol/LinkTimings.h"

RebootJob::RebootJob(FleetHost host, int connectTimeoutMs, const QString& storePath)
    : HeaderJob(std::move(host), connectTimeoutMs), storePath_(storePath) {
    connect(&reboot_, &RebootExchange::finished, this, &RebootJob::onRebooted);
}

QString RebootJob::line() const {
    return markCleared_ ? QStringLiteral("reboot sent; reboot mark cleared")
                        : QStringLiteral("reboot sent");
}

void RebootJob::describe(JsonOut& entry) const {
    entry.insert("rebootMarkCleared", markCleared_);
}

void RebootJob::headerRead() {
    // The reboot opens its own connection; the first one is closed by now.
    if (!reboot_.start(host_.endpoint, host_.credentials, image()))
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
            // An error message means the link broke while waiting; without one the device merely
            // stayed silent for the whole reply time.
            if (!result.error.message.isEmpty()) {
                fail(kExitConnection,
                     QStringLiteral("%1 before confirming the reboot")
                         .arg(DescribeLinkError(result.error, connectTimeoutMs())));
                return;
            }
            fail(kExitConnection, QStringLiteral("no answer within %1 ms to the reboot")
                                      .arg(LinkTimings::kRebootReplyMs));
            return;
        case RebootResult::Outcome::ConnectionFailed:
            failLink(result.error, connectTimeoutMs());
            return;
    }
}

void RebootJob::clearRebootMark() {
    // A negative slot means the device has no place in the list, so there is no mark to clear.
    // From here on host_.record must be set, as it is dereferenced below.
    if (host_.slot < 0) {
        succeed();
        return;
    }
    try {
        const std::unique_ptr<DeviceStore> store = OpenExistingStoreForWriting(storePath_);
        // Declared after the store so that it is destroyed first, while the store it refers to
        // still exists. It is held across the read, the comparison and the write.
        std::optional<DeviceStore::WriteLock> lock;
        if (store)
            lock.emplace(*store);
        // The list may have become shorter since the slot was noted.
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
        // The device has already restarted by now, so the message says so and the exit code points
        // at the file.
        fail(kExitFile,
             QStringLiteral("rebooted, but the device list was not updated: %1").arg(e.message()));
        return;
    }
    succeed();
}
