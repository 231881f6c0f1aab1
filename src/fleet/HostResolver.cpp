/*
 * Turns the HOST arguments of a command into hosts with an address and a port, in two steps.
 * ExpandHosts rewrites the arguments into requests without using the network, and HostResolver
 * then fills one FleetHost per request. Both steps read the HostDirectory that LoadHostDirectory
 * fills. Lookups may end in any order, so the resolver counts what is still open and hands over
 * the hosts when the count reaches zero. A host that cannot be resolved carries its own failure
 * and does not stop the others.
 */
#include "fleet/HostResolver.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include "core/Bytes.h"
#include "core/VtrError.h"
#include "devices/DeviceStore.h"
#include "fleet/Await.h"
#include "fleet/ErrorKind.h"
#include "fleet/FleetAliases.h"
#include "fleet/HostPattern.h"
#include "fleet/NameLookup.h"

// The second pass runs only when the first found nothing. With devices "Lab" and "lab", the name
// "Lab" gives one record, while "LAB" gives both and resolveNow() reports it as ambiguous. The
// pointers lead into `records`, which must outlive them unchanged.
std::vector<const DeviceRecord*> RecordsNamed(const QString& name, const TVtrArray& records) {
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        std::vector<const DeviceRecord*> named;
        for (const DeviceRecord& r : records) {
            if (r.name().compare(name, cs) == 0)
                named.push_back(&r);
        }
        if (!named.empty())
            return named;
    }
    return {};
}

// Each label starts and ends with a letter or digit: "rack-1.lan" passes, "-rack", "a..b" and
// "rack_1" do not. The longest DNS name in text form has 253 characters.
bool LooksLikeHostName(const QString& text) {
    static const QRegularExpression name(QStringLiteral(
        "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return text.size() <= 253 && name.match(text).hasMatch();
}

namespace {

// The port part of a single bar's text is checked before anything is resolved: a bad one is a
// mistake whatever the network says.
bool CheckPort(const QString& given, const TVtrArray& records, QString* error) {
    // A device name may itself contain a colon, so a text that names a record is not split.
    if (!RecordsNamed(given, records).empty())
        return true;
    QString host;
    quint16 port = 0;
    QString portError;
    // SplitPort returns false both for a text without a port and for a bad port; only the error
    // text tells them apart.
    if (!HostPattern::SplitPort(given, &host, &port, &portError) && !portError.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(Bytes::printable(given), portError);
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<HostRequest>> ExpandHosts(const QStringList& args,
                                                    const HostDirectory& directory,
                                                    QString* error) {
    std::vector<HostRequest> requests;
    for (const QString& arg : args) {
        QString aliasError;
        if (std::optional<OutletAlias> alias = directory.aliases.find(arg, &aliasError)) {
            for (const AliasTarget& target : alias->targets) {
                // An alias target is taken as one bar: ranges and blocks in it are not expanded
                // here.
                if (!CheckPort(target.bar, directory.records, error))
                    return std::nullopt;
                requests.push_back({target.bar, alias->name, target.outlets, -1});
            }
            continue;
        }
        // No alias but an error text: going on would treat the argument as a device or host name
        // and hide the malformed definition.
        if (!aliasError.isEmpty()) {
            *error = aliasError;
            return std::nullopt;
        }
        QStringList expanded{arg};
        if (RecordsNamed(arg, directory.records).empty()) {
            if (HostPattern::IsCidr(arg)) {
                if (!HostPattern::ExpandCidr(arg, &expanded, error))
                    return std::nullopt;
            } else if (HostPattern::HasRange(arg)) {
                QString rangeError;
                if (!HostPattern::Expand(arg, &expanded, &rangeError)) {
                    *error = Bytes::printable(rangeError);
                    return std::nullopt;
                }
            }
        }
        // Checked after the expansion, because a port follows the brackets: "10.0.7.[1-3]:5000"
        // becomes three texts that each carry the port. Repeated hosts are kept, each as its own
        // request.
        for (const QString& given : expanded) {
            if (!CheckPort(given, directory.records, error))
                return std::nullopt;
            requests.push_back({given, QString(), std::nullopt, -1});
        }
    }
    return requests;
}

std::vector<HostRequest> InventoryHosts(const HostDirectory& directory) {
    std::vector<HostRequest> requests;
    // The index ties each request to its record. Going by address instead, two records with the
    // same address would both end up as the first one.
    for (size_t i = 0; i < directory.records.size(); ++i)
        requests.push_back(
            {directory.records[i].ipText(), QString(), std::nullopt, static_cast<int>(i)});
    return requests;
}

HostResolver::HostResolver(HostDirectory directory, int lookupTimeoutMs, QObject* parent)
    : QObject(parent), directory_(std::move(directory)), lookupTimeoutMs_(lookupTimeoutMs) {}

// One run at a time: hosts_, pending_ and done_ belong to the current run, and a second call
// before `done` has run would overwrite them.
void HostResolver::resolve(std::vector<HostRequest> requests,
                           std::function<void(std::vector<FleetHost>)> done) {
    done_ = std::move(done);
    // Given its full size at once, because pointers to elements are in use below and the lookup
    // callbacks find their host by index.
    hosts_.assign(requests.size(), FleetHost());
    pending_ = 1;  // until every request has been started
    for (size_t i = 0; i < requests.size(); ++i) {
        FleetHost& host = hosts_[i];
        host.given = requests[i].given;
        host.alias = requests[i].alias;
        host.outlets = requests[i].outlets;
        // Counting after the call is early enough, since a lookup answers from the event loop and
        // not from within resolveNow(). With three requests of which two need a lookup, pending_
        // goes from 1 to 3; the two answers and the timer below bring it to 0.
        if (!resolveNow(requests[i], &host, directory_.port, i))
            ++pending_;
    }
    // Ends from the event loop even when nothing had to be looked up.
    QTimer::singleShot(0, this, [this] { lookedUp(); });
}

void HostResolver::lookedUp() {
    if (--pending_ > 0)
        return;
    // Emptied before the call, so that `done` may start another resolve() without its callback
    // being wiped afterwards.
    auto done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(std::move(hosts_));
}

namespace {

// Takes the address, and the store record at that address when there is one.
void TakeAddress(const QHostAddress& address, quint16 port, const TVtrArray& records,
                 FleetHost* host) {
    host->endpoint.address = address;
    host->endpoint.port = port;
    // The first record with the address wins. With no match, the host keeps its address and has no
    // record, which is not a failure.
    for (const DeviceRecord& r : records) {
        if (r.ipText() == host->endpoint.addressText()) {
            host->record = r;
            host->slot = r.index();
            break;
        }
    }
}

// Both callers ignore the result: a host that failed here is as finished as one that was resolved.
bool TakeRecord(const DeviceRecord& record, quint16 port, const QString& given, FleetHost* host) {
    try {
        host->endpoint = DeviceEndpoint::fromText(record.ipText(), port);
    } catch (const VtrError&) {
        host->fail(ErrorKind::kUsage,
                   QStringLiteral("the device \"%1\" has no valid address in the device list "
                                  "(\"%2\")")
                       .arg(Bytes::printable(given), Bytes::printable(record.ipText())));
        return false;
    }
    // Set only once the address has been parsed, so a failed host carries neither record nor slot.
    host->record = record;
    host->slot = record.index();
    return true;
}

}  // namespace

// True means nothing is left to wait for, which includes failures and deferred lookups. `port` is
// a parameter because the function calls itself with the port cut from the text.
bool HostResolver::resolveNow(const HostRequest& request, FleetHost* host, quint16 port,
                              size_t index) {
    const TVtrArray& records = directory_.records;
    // An index of -1 or one past the records falls through to the text.
    if (request.recordIndex >= 0 && static_cast<size_t>(request.recordIndex) < records.size()) {
        TakeRecord(records[static_cast<size_t>(request.recordIndex)], port, request.given, host);
        return true;
    }
    const QString& given = request.given;
    try {
        // fromText throws for a text that is no address, which leads on to the names. An address
        // therefore comes before a device that has the same text as its name.
        TakeAddress(DeviceEndpoint::fromText(given, port).address, port, records, host);
        return true;
    } catch (const VtrError&) {
        // Not an address.
    }
    const std::vector<const DeviceRecord*> named = RecordsNamed(given, records);
    if (named.size() > 1) {
        QStringList candidates;
        for (const DeviceRecord* r : named)
            candidates << QStringLiteral("\"%1\" (%2)")
                              .arg(Bytes::printable(r->name()), Bytes::printable(r->ipText()));
        host->fail(ErrorKind::kUsage,
                   QStringLiteral("%1 devices in the device list match \"%2\": %3; give the "
                                  "address instead")
                       .arg(QString::number(named.size()), Bytes::printable(given),
                            candidates.join(QStringLiteral(", "))));
        return true;
    }
    if (named.size() == 1) {
        TakeRecord(*named.front(), port, given, host);
        return true;
    }
    QString hostPart;
    quint16 givenPort = 0;
    QString portError;
    // Split only after the whole text matched no device. "Lab:5000" is resolved again as "Lab"
    // with port 5000, keeping alias and outlets; host->given still shows the text with its port. A
    // malformed port ends in the usage failure below, as a colon is not allowed in a host name.
    if (HostPattern::SplitPort(given, &hostPart, &givenPort, &portError)) {
        HostRequest bare = request;
        bare.given = hostPart;
        return resolveNow(bare, host, givenPort, index);
    }
    if (LooksLikeHostName(given)) {
        // Stored before the lookup, because CompleteLookup takes the port from the host.
        host->endpoint.port = port;
        // A deferred host counts as settled here; whoever works on it looks up pendingLookup and
        // passes the answer to CompleteLookup.
        if (deferLookups_) {
            host->pendingLookup = given;
            return true;
        }
        // With the resolver as context, its destruction also ends the lookup, so the callback
        // cannot run on a dead object.
        NameLookup::Lookup(given, lookupTimeoutMs_, this,
                           [this, index](const NameLookup::Answer& answer) {
                               // The answer must be stored first: lookedUp() may move hosts_ out
                               // to the caller.
                               CompleteLookup(hosts_[index], answer, directory_.records);
                               lookedUp();
                           });
        return false;
    }
    const QString shownStore =
        QDir::toNativeSeparators(QFileInfo(directory_.storePath).absoluteFilePath());
    host->fail(ErrorKind::kUsage,
               QStringLiteral("\"%1\" is neither an IPv4 address, a host name with an IPv4 "
                              "address nor the name of a device in the device list %2")
                   .arg(Bytes::printable(given), shownStore));
    return true;
}

void CompleteLookup(FleetHost& host, const NameLookup::Answer& answer, const TVtrArray& records) {
    // Cleared for either outcome, so a failed lookup is not taken for one still open.
    host.pendingLookup.clear();
    if (answer.ok())
        TakeAddress(answer.address, host.endpoint.port, records, &host);
    else
        host.fail(ErrorKind::kConnection, answer.error);
}

std::vector<FleetHost> ResolveHostsNow(const std::vector<HostRequest>& requests,
                                       const HostDirectory& directory, int lookupTimeoutMs) {
    HostResolver resolver(directory, lookupTimeoutMs);
    std::vector<FleetHost> hosts;
    Awaiter awaiter;
    // The callback comes from the event loop, so it runs during wait(), while the locals it refers
    // to still exist. Lookups are not deferred here, so no host comes back with one pending.
    resolver.resolve(requests, [&](std::vector<FleetHost> resolved) {
        hosts = std::move(resolved);
        awaiter.finish();
    });
    awaiter.wait();
    return hosts;
}

bool LoadHostDirectory(const InstallationSettings& settings, const QString& storePath, quint16 port,
                       HostDirectory* directory, QString* error) {
    directory->port = port;
    directory->storePath = storePath;
    directory->records.clear();
    // Without a store file, addresses, host names and aliases still work; only a file that cannot
    // be opened is an error.
    if (StoreFileExists(storePath)) {
        DeviceStore store;
        if (!store.OpenDeviceStoreForReading(storePath)) {
            *error = store.openError();
            return false;
        }
        directory->records = store.LoadDeviceStore();
        directory->storeWarning = store.trustProblem();
    }
    directory->aliases = AliasesOf(settings);
    return true;
}
