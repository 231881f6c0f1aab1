#pragma once

#include <QString>
#include <optional>

#include "devices/DeviceRecord.h"
#include "fleet/OutletList.h"
#include "net/DeviceEndpoint.h"
#include "protocol/Protocol.h"

// A bar as a command names it, once resolved: where it listens, its store record, the login to
// use and, when an alias named it, the outlets meant. A host that could not be resolved or has no
// login carries its failure instead; the other hosts of the run go on without it.
struct FleetHost {
    QString given;  // as typed, or the bar of an alias: an address, a name, ADDRESS:PORT
    QString alias;  // the alias that named the bar; empty otherwise
    DeviceEndpoint endpoint;
    // The bar's record in the store, when there is one (by name, else by address).
    std::optional<DeviceRecord> record;
    int slot = -1;
    Protocol::Credentials credentials;
    std::optional<OutletList> outlets;  // the alias's outlets
    // A host name still to be looked up (HostResolver::setDeferLookups): the port is known, the
    // address and the record come with CompleteLookup().
    QString pendingLookup;

    bool lookupPending() const { return !pendingLookup.isEmpty(); }

    QString failureKind;  // an ErrorKind; empty when the host can be worked on
    QString failure;      // why not, without the host: "no user name; give -u NAME"

    bool failed() const { return !failureKind.isEmpty(); }
    void fail(const char* kind, const QString& message) {
        failureKind = QString::fromLatin1(kind);
        failure = message;
    }
    // The dotted address; empty while unresolved.
    QString address() const {
        return endpoint.address.isNull() ? QString() : endpoint.addressText();
    }
};

// "127.0.0.2", "Rack 2 (127.0.0.2)" when the host was given by name, the name alone when it did
// not resolve.
QString HostLabel(const FleetHost& host);
