/*
 * Shares out the descriptors left after the reserve: a limit of 256 at 2 each gives (256 - 32) / 2
 * = 112, and a limit below the reserve still gives 1.
 */
#include "fleet/FleetLimits.h"

#include <algorithm>

#include "core/ResourceLimits.h"

namespace FleetLimits {

int ParallelDevicesFor(int openFileLimit, int descriptorsPerDevice) {
    const int spare = openFileLimit - kReservedDescriptors;
    return std::max(1, spare / std::max(1, descriptorsPerDevice));
}

int ParallelDevices(int descriptorsPerDevice) {
    static const int limit = ResourceLimits::RaiseOpenFileLimit();
    return ParallelDevicesFor(limit, descriptorsPerDevice);
}

}  // namespace FleetLimits
