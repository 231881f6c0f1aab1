#pragma once

#include <QTextStream>

#include "DeviceSession.h"
#include "FenceRequest.h"

// Exit codes of the agent, as cluster managers read them.
enum FenceExitCode : int {
    kFenceSuccess = 0,  // done; for status: the outlet is on
    kFenceFailure = 1,  // options, connection, refused login, unknown outlet, time-out
    kFenceOff = 2,      // status: the outlet is off
};

// Runs one of the actions that talk to the device (on, off, reboot, status, list, list-status,
// monitor) and returns the exit code. Results go to `out`, errors and the steps of a verbose run
// to `err`, each line prefixed with "fence_vtr: ".
int RunFenceAction(const FenceRequest& request, DeviceSession& session, QTextStream& out,
                   QTextStream& err);
