/*
 * Turns checked outlets and time texts into an outlet command, and keeps the state of the
 * auto-refresh. Commands change its interval, while ticks and accepted statuses change whether it
 * is active.
 */
#include "protocol/OutletControl.h"

#include <limits>

#include "core/TextNumbers.h"
#include "core/VtrError.h"

namespace OutletControl {

quint8 MaskOfChecked(const std::array<bool, Protocol::kOutletCount>& checked) {
    quint8 mask = 0;
    for (int i = 0; i < Protocol::kOutletCount; ++i) {
        // Outlets 1 and 3 checked set bits 0 and 2, which gives a mask of 5.
        if (checked[static_cast<size_t>(i)])
            mask = static_cast<quint8>(mask | (1u << i));
    }
    return mask;
}

int ParseSeconds(const QString& text) {
    return TextToInt(text);
}

QByteArray BuildCommand(const Protocol::Credentials& credentials, Protocol::Action action,
                        quint8 mask, const QString& delayText, const QString& cycleText) {
    const int delay = ParseSeconds(delayText);
    const int cycle = ParseSeconds(cycleText);
    return Protocol::BuildOutletCommand(credentials, action, mask, delay, cycle);
}

void AutoRefresh::commandSent(Protocol::Action action, int delaySeconds) {
    if (action != Protocol::kActionOn && action != Protocol::kActionCycle)
        return;
    // Widened before multiplying so the range check sees the true product: 3,000,000 seconds make
    // 3,000,000,000 ms, more than an int holds, and the interval becomes 0.
    const qint64 ms = static_cast<qint64>(delaySeconds) * 1000;
    // A negative or absurd delay cannot make a timer interval; treat it as "never fires".
    intervalMs_ = ms < 0 || ms > std::numeric_limits<int>::max() ? 0 : static_cast<int>(ms);
}

void AutoRefresh::statusApplied(const StatusResult& status) {
    if (status.accepted)
        active_ = status.needsAutoRefresh;
}

}  // namespace OutletControl
