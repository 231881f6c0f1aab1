#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

#include "protocol/Protocol.h"
#include "protocol/StatusResult.h"

// Building outlet commands from what the control panel holds, and the auto-refresh that
// follows passing outlet states until they settle.
namespace OutletControl {

constexpr const char* kCycleRangeMessage = "Value must be between 1 and 99";
constexpr int kInitialRefreshIntervalMs = 1000;

// Bit i set for each checked outlet i + 1.
quint8 MaskOfChecked(const std::array<bool, Protocol::kOutletCount>& checked);

// A delay or cycle text as a decimal integer (optional sign, surrounding blanks allowed).
// Throws ValidationError "'TEXT' is not a valid integer value" for anything else, empty included.
int ParseSeconds(const QString& text);

// The 47-byte "On", "Off" or "Cycle" request from the panel's texts. Throws ValidationError when
// a time text is not a number; nothing is built then.
QByteArray BuildCommand(const Protocol::Credentials& credentials, Protocol::Action action,
                        quint8 mask, const QString& delayText, const QString& cycleText);

// The cycle time entry holding exactly "0" is refused after each key release.
inline bool CycleTextRefused(const QString& text) {
    return text == QLatin1String("0");
}

// When the auto-refresh timer runs and how often. It runs only while the last applied status
// showed a present outlet in a passing state; "On" and "Cycle" set its interval to the delay
// time; an interval of 0 never fires.
class AutoRefresh {
  public:
    int intervalMs() const { return intervalMs_; }
    bool active() const { return active_; }
    // Active with a non-zero interval: a timer should be running.
    bool willFire() const { return active_ && intervalMs_ > 0; }

    // Before an outlet command is sent: "On" and "Cycle" take the delay (seconds) as the new
    // interval; "Off" and queries leave it alone.
    void commandSent(Protocol::Action action, int delaySeconds);
    // A tick switches the timer off before its own query runs.
    void ticked() { active_ = false; }
    // An accepted status switches it on while a present outlet is passing and off once all have
    // settled. A refused reply or a failed exchange leaves it as it was.
    void statusApplied(const StatusResult& status);

  private:
    int intervalMs_ = kInitialRefreshIntervalMs;
    bool active_ = false;
};

}  // namespace OutletControl
