/*
 * Turns what a device reported about itself into changes of the device list. The functions that
 * take a store hold its WriteLock from the first read to the last write, so the slot they looked
 * up is still the right one when they write. ApplyRebootToRecord changes only the record in memory
 * and saves nothing.
 */
#include "devices/StoreUpdates.h"

#include "devices/DeviceStore.h"

std::optional<int> AddUnknownDevice(DeviceStore& store, const SeenDevice& device,
                                    const std::optional<SavedCredentials>& credentials) {
    // Looked up and added under one lock: two programs adding the same device add it once.
    const DeviceStore::WriteLock lock(store);
    // Slot 0 is a hit as well; an unknown identity gives -1.
    if (store.FindDevice(device.identity) >= 0)
        return std::nullopt;
    DeviceRecord record;
    record.setIdentity(device.identity);
    record.setName(device.name);
    record.setIpText(device.address);
    record.setIsNew(true);
    if (credentials) {
        record.setUserName(credentials->userName);
        record.setPassword(credentials->password);
    }
    return store.AppendDevice(record);
}

DiscoveredSlot RecordDiscoveredDevice(DeviceStore& store, const SeenDevice& device) {
    const DeviceStore::WriteLock lock(store);
    const int known = store.FindDevice(device.identity);
    // The whole record is read and written back, so the fields not set here, such as a saved
    // login, keep their values.
    if (known >= 0) {
        DeviceRecord record = store.ReadDevice(known);
        record.setName(device.name);
        record.setIpText(device.address);
        store.WriteDevice(known, record);
        return {known, false};
    }
    DeviceRecord record;
    record.setIdentity(device.identity);
    record.setName(device.name);
    record.setIpText(device.address);
    record.setIsNew(true);
    return {store.AppendDevice(record), true};
}

void MarkRebootPending(DeviceStore& store, int slot) {
    const DeviceStore::WriteLock lock(store);
    DeviceRecord record = store.ReadDevice(slot);
    record.setRebootPending(true);
    store.WriteDevice(slot, record);
}

void ApplyRebootToRecord(DeviceRecord& record, const QString& configuredAddress) {
    record.setRebootPending(false);
    record.setIpText(configuredAddress);
}
