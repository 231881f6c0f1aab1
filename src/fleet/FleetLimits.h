#pragma once

// How many devices a program talks to at once: as many as its open-file limit allows, up to a
// cap. Each conversation holds a socket and at times a file being written, and the program itself
// keeps some descriptors (standard streams, the event loop, the store, the settings).
namespace FleetLimits {

// Descriptors kept back for the program itself.
inline constexpr int kReservedDescriptors = 32;
// Descriptors one device's conversation may hold at once.
inline constexpr int kDescriptorsPerDevice = 2;

// The devices that may be talked to at once under `openFileLimit`: at least 1, at most `cap`.
int ParallelDevicesFor(int openFileLimit, int cap);

// At most this many devices are talked to at the same time by default.
inline constexpr int kMaxParallelDevices = 1024;

// The same for this process: raises the open-file limit the first time it is asked.
int ParallelDevices(int cap = kMaxParallelDevices);

}  // namespace FleetLimits
