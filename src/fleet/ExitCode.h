#pragma once

// Exit codes of the headless programs; a job's outcome carries one.
enum ExitCode : int {
    kExitOk = 0,
    kExitRefused = 1,  // refused by a device; for diff: the files differ
    kExitUsage = 2,
    kExitConnection = 3,
    kExitFile = 4,
};
