#pragma once

#include <QObject>

// Ends the application's event loop when SIGTERM or SIGINT arrives. The handler only writes a
// byte to a pipe; the event loop sees the pipe become readable, so waiting costs no CPU.
// Throws VtrError when the pipe or the handlers cannot be set up.
void QuitOnTerminationSignals(QObject* context);
