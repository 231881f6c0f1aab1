#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/Settings.h"
#include "devices/DeviceRecord.h"
#include "fleet/FleetHost.h"
#include "fleet/NameLookup.h"
#include "fleet/OutletAlias.h"

// What names are resolved against: the store's records, the aliases and the devices' port.
struct HostDirectory {
    TVtrArray records;
    QString storePath;     // named in messages
    QString storeWarning;  // why the store's saved passwords were not read, if they were not
    AliasTable aliases;
    quint16 port = 0;  // when a HOST names none
};

// One bar a command means, before it is resolved.
struct HostRequest {
    QString given;
    QString alias;  // the alias that named the bar
    std::optional<OutletList> outlets;
    int recordIndex = -1;  // the directory's record it stands for, when known
};

// The directory HOSTs are resolved in: the store at `storePath` (no file there: no records), the
// settings' aliases and `port` for HOSTs that name none. Returns false and sets *error when the
// store cannot be read.
bool LoadHostDirectory(const InstallationSettings& settings, const QString& storePath, quint16 port,
                       HostDirectory* directory, QString* error);

// The bars the HOST arguments stand for, in order: an alias gives its bars with their outlets, a
// range ("10.0.7.[1-3]") or address block ("10.0.7.0/28") its addresses; a store name wins over
// both readings (a bar may be named "Lab [2]"), an alias over a store name. Returns nullopt and
// sets *error for an argument that is wrong whatever the network and the store say: a malformed
// range, block or port, an alias whose definition is malformed.
std::optional<std::vector<HostRequest>> ExpandHosts(const QStringList& args,
                                                    const HostDirectory& directory, QString* error);

// Every bar of the store, in the store's order.
std::vector<HostRequest> InventoryHosts(const HostDirectory& directory);

// Turns requests into hosts: an address as it is, a store name into its record's address, a
// host name through NameLookup within `lookupTimeoutMs`. A request that cannot be resolved gives
// a failed host (kind connection for a name the lookup did not find, usage for a name that is
// neither in the store nor a host name, or several store names alike) and the others go on.
class HostResolver : public QObject {
    Q_OBJECT

  public:
    HostResolver(HostDirectory directory, int lookupTimeoutMs, QObject* parent = nullptr);

    // Leaves host names to be looked up later, by whoever works on the host (its lookup then
    // runs beside the work on the other hosts instead of before it): such a host comes back with
    // lookupPending set.
    void setDeferLookups(bool defer) { deferLookups_ = defer; }

    // Resolves the requests; `done` runs once, from the event loop, with one host per request in
    // their order.
    void resolve(std::vector<HostRequest> requests,
                 std::function<void(std::vector<FleetHost>)> done);

  private:
    // False when `host` waits for a lookup.
    bool resolveNow(const HostRequest& request, FleetHost* host, quint16 port, size_t index);
    void lookedUp();

    HostDirectory directory_;
    int lookupTimeoutMs_;
    bool deferLookups_ = false;
    std::vector<FleetHost> hosts_;
    int pending_ = 0;
    std::function<void(std::vector<FleetHost>)> done_;
};

// The same, waiting for the answer (Awaiter).
std::vector<FleetHost> ResolveHostsNow(const std::vector<HostRequest>& requests,
                                       const HostDirectory& directory, int lookupTimeoutMs);

// Ends a pending lookup of `host` with its answer: the address and the store record at that
// address, or the failure (kind connection).
void CompleteLookup(FleetHost& host, const NameLookup::Answer& answer, const TVtrArray& records);

// The store records named `name`: exactly, else without regard to case.
std::vector<const DeviceRecord*> RecordsNamed(const QString& name, const TVtrArray& records);

// True for a text the resolver may be asked about: letters, digits, '-' and '.' only.
bool LooksLikeHostName(const QString& text);
