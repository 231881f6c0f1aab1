#pragma once

// How many devices a program talks to at once: as many as its open-file limit allows. Each
// conversation holds a socket and, for some work, a file being read or written, and the program
// itself keeps some descriptors (standard streams, the event loop, the store, the settings, name
// lookups).
namespace FleetLimits {

// Descriptors kept back for the program itself.
inline constexpr int kReservedDescriptors = 32;
// Descriptors one device's conversation may hold at once: its socket and a file.
inline constexpr int kDescriptorsPerDevice = 2;

// The devices that may be talked to at once under `openFileLimit` when each conversation holds
// up to `descriptorsPerDevice`: at least 1.
int ParallelDevicesFor(int openFileLimit, int descriptorsPerDevice = kDescriptorsPerDevice);

// The same for this process: raises the open-file limit the first time it is asked.
int ParallelDevices(int descriptorsPerDevice = kDescriptorsPerDevice);

}  // namespace FleetLimits
