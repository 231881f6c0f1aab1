#include "devices/StoreUpdates.h"

#include "devices/DeviceStore.h"

std::optional<int> AddUnknownDevice(DeviceStore& store, const SeenDevice& device,
                                    const std::optional<SavedCredentials>& credentials) {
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
    const int slot = store.count();
    store.AppendDevice(record);
    return slot;
}

DiscoveredSlot RecordDiscoveredDevice(DeviceStore& store, const SeenDevice& device) {
    const int known = store.FindDevice(device.identity);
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
    const int slot = store.count();
    store.AppendDevice(record);
    return {slot, true};
}

void MarkRebootPending(DeviceStore& store, int slot) {
    DeviceRecord record = store.ReadDevice(slot);
    record.setRebootPending(true);
    store.WriteDevice(slot, record);
}

void ApplyRebootToRecord(DeviceRecord& record, const QString& configuredAddress) {
    record.setRebootPending(false);
    record.setIpText(configuredAddress);
}
