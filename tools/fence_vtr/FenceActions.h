#pragma once

#include <QTextStream>
#include <vector>

#include "DeviceSession.h"
#include "FenceLog.h"
#include "FenceRequest.h"

// Exit codes of the agent, as cluster managers read them.
enum FenceExitCode : int {
    kFenceSuccess = 0,  // done; for status: the outlet is on
    kFenceFailure = 1,  // options, connection, refused login, unknown outlet, time-out
    kFenceOff = 2,      // status: the outlet is off
};

// One power bar of a request and the outlets to act on there (none for list, list-status and
// monitor).
struct FenceBar {
    DeviceSession* session;
    std::optional<OutletList> outlets;
};

// Runs one of the actions that talk to the devices (on, off, reboot, status, list, list-status,
// monitor) and returns the exit code. Every outlet of every bar is found before any is switched,
// so an unknown one fails the request with nothing switched; then each bar gets one command for
// its outlets. list and list-status show the first bar. Results go to `out`, errors and the steps
// of a verbose run to `log`.
int RunFenceAction(const FenceRequest& request, const std::vector<FenceBar>& bars, QTextStream& out,
                   FenceLog& log);
