#include "fleet/FleetLimits.h"

#include <algorithm>

#include "core/ResourceLimits.h"

namespace FleetLimits {

int ParallelDevicesFor(int openFileLimit, int cap) {
    const int spare = openFileLimit - kReservedDescriptors;
    return std::clamp(spare / kDescriptorsPerDevice, 1, std::max(1, cap));
}

int ParallelDevices(int cap) {
    static const int limit = ResourceLimits::RaiseOpenFileLimit();
    return ParallelDevicesFor(limit, cap);
}

}  // namespace FleetLimits
