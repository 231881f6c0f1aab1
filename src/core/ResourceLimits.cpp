/*
 * Reads and raises the process's soft limit on open files and returns it as an int that callers
 * can size their work by. When the limit cannot be read, both functions return the large limit.
 */
#include "core/ResourceLimits.h"

#include <sys/resource.h>

namespace ResourceLimits {

namespace {

// The comparison is done in rlim_t, before the cast could overflow: 1024 stays 1024, 5000000
// becomes 1048576.
int Clamped(rlim_t value) {
    if (value == RLIM_INFINITY || value > static_cast<rlim_t>(kLargeOpenFileLimit))
        return kLargeOpenFileLimit;
    return static_cast<int>(value);
}

}  // namespace

int OpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return kLargeOpenFileLimit;
    return Clamped(limit.rlim_cur);
}

int RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return kLargeOpenFileLimit;
    // The kernel refuses an unlimited soft limit for open files; a large finite one serves.
    const rlim_t wanted =
        limit.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(kLargeOpenFileLimit) : limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return Clamped(limit.rlim_cur);
}

}  // namespace ResourceLimits
