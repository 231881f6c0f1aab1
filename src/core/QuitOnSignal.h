#pragma once

#include <QObject>
#include <functional>

// Ends the application's event loop when SIGTERM or SIGINT arrives, and calls `onHangUp` (when
// given) from the event loop at each SIGHUP. The handler only writes the signal's number to a
// pipe; the event loop sees the pipe become readable, so waiting costs no CPU.
// Throws VtrError when the pipe or the handlers cannot be set up.
void QuitOnTerminationSignals(QObject* context, std::function<void()> onHangUp = {});
