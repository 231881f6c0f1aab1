#pragma once

#include <QString>
#include <optional>

#include "devices/DeviceRecord.h"

class DeviceStore;

// The changes that conversations with devices make to the device list store. The link reports
// what a device said; these functions alone turn it into records.

// A device as a reply named it, with the address it was reached at.
struct SeenDevice {
    DeviceIdentity identity;
    QString name;
    QString address;
};

// User name and password to keep with a new record.
struct SavedCredentials {
    QString userName;
    QString password;
};

// Adds a device whose identity the store does not hold yet: a record zero throughout except
// identity, name, address, isNew = 1 and, when given, the credentials (cut to 20 characters).
// Returns the new slot, or nullopt when the identity is known already. Throws FileError.
std::optional<int> AddUnknownDevice(DeviceStore& store, const SeenDevice& device,
                                    const std::optional<SavedCredentials>& credentials);

// Where a discovery answer went: its slot and whether it was added.
struct DiscoveredSlot {
    int slot = -1;
    bool added = false;
};

// Records a discovery answer: a known identity gets the reported name and address, an unknown
// one is appended with isNew = 1. Throws FileError.
DiscoveredSlot RecordDiscoveredDevice(DeviceStore& store, const SeenDevice& device);

// Sets rebootPending in the record at `slot` and writes it back. Throws FileError, also for a
// slot the store does not hold.
void MarkRebootPending(DeviceStore& store, int slot);

// After a confirmed reboot: the record's reboot-pending mark is cleared and its address becomes
// the one the configuration gives the device (the IP Address page's address).
void ApplyRebootToRecord(DeviceRecord& record, const QString& configuredAddress);
