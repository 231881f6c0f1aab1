#pragma once

#include <QString>

#include "core/VtrError.h"

// A failed conversation with a device, as engines report it in their results (exceptions never
// cross the event loop). `timedOut` marks a device that could not be reached or stayed silent
// within its bound: the error report then says "Could not connect to " and the address.
struct LinkError {
    QString message;
    QString address;
    bool timedOut = false;

    ConnectionError toException() const { return ConnectionError(message, address, timedOut); }
};
