/*
 * Shows and edits the device list store from the command line. run() works out the store path, and
 * the first positional argument, with the number of arguments, selects one handler, which returns
 * the exit code. Listing opens the store for reading only. The handlers that change the store open
 * it for writing, take a DeviceStore::WriteLock and only then look at its contents, so that the
 * decision and the write rest on the same records. Adding is the one action that logs into a
 * device; it does so before it opens the store for writing.
 */
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <optional>
#include <vector>

#include "DeviceVerbSupport.h"
#include "Verb.h"
#include "core/Bytes.h"
#include "core/VtrError.h"
#include "devices/DeviceStore.h"
#include "devices/StoreUpdates.h"
#include "fleet/StatusJob.h"
#include "net/DeviceEndpoint.h"

namespace {

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

class DevicesVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("devices"); }
    QString summary() const override {
        return QStringLiteral("Lists, adds or removes the devices of the device list store.");
    }
    QString synopsis() const override {
        return QStringLiteral(
            "[list | add NAME ADDRESS | remove NAME | clear | import FILE] [--store FILE] "
            "[--json] "
            "[-u NAME] [--save-password] [--password-file FILE | --password-script CMD]");
    }

    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(QStringLiteral(
            "Lists, adds or removes the devices of the device list store.\n"
            "\n"
            "  list         shows slot, name, address, identity, the saved user name, whether\n"
            "               a user name and password are saved, and the new and reboot marks\n"
            "               (the default). Passwords are never shown.\n"
            "  add NAME ADDRESS\n"
            "               logs into the device at ADDRESS (an IPv4 address; the port is\n"
            "               --port or the settings' one) with a status query, as the window's\n"
            "               add dialog does, and adds it as NAME with the identity it "
            "reports.\n"
            "               The user name is saved with it; --save-password saves the "
            "password\n"
            "               too, so that the window logs in by itself. A device whose "
            "identity\n"
            "               or NAME is in the store already is not added (exit code 2).\n"
            "  remove NAME  removes every device named exactly NAME (case matters). A NAME "
            "that\n"
            "               no device has is an error (exit code 2).\n"
            "  clear        removes all devices.\n"
            "  import FILE  copies the devices of another device list FILE (such as one an\n"
            "               earlier version kept in the working folder) into the store, but\n"
            "               for those whose identity, or name and address, it holds already.\n"
            "\n"
            "The store is --store FILE, else the settings' deviceListPath, else\n"
            "$XDG_DATA_HOME/vtrtool/VtrList.vtrData (~/.local/share/vtrtool when\n"
            "XDG_DATA_HOME is unset); list prints which. A store that another user owns or\n"
            "that others may write is not trusted: its saved passwords are not used and it is\n"
            "not changed. When the store file does not exist, list shows no devices and clear\n"
            "has nothing to do; only add and import create the file.\n"
            "\n"
            "For add, the user name is -u NAME, else the settings' defaultUserName. The\n"
            "password comes from --password-file FILE, else --password-script COMMAND (the\n"
            "first line it prints), else the environment variable VTR_PASSWORD, else a\n"
            "prompt on a terminal; never from the command line, and it is never printed.\n"
            "\n"
            "Exit codes: 0 success, 1 add: login refused, 2 usage, unknown NAME or a device\n"
            "known already, 3 add: connection or time-out, 4 the store cannot be read or\n"
            "written."));
        // QCommandLineParser uses these declarations for the help text only and does not enforce
        // how many arguments are given. run() therefore checks the counts itself, and a new action
        // needs its check there.
        parser.addPositionalArgument(
            QStringLiteral("action"),
            QStringLiteral("list (default), add, remove, clear or import."));
        parser.addPositionalArgument(QStringLiteral("NAME"),
                                     QStringLiteral("For add and remove: the device name."));
        parser.addPositionalArgument(QStringLiteral("ADDRESS"),
                                     QStringLiteral("For add: the device's IPv4 address."));
        DeviceVerbs::DeclareDeviceOptions(parser);
        parser.addOption(jsonOption_);
        parser.addOption(savePasswordOption_);
    }

    // The well-formed calls are matched by action and exact argument count, and what falls through
    // gets a usage message. "devices add lab" has two arguments, so it misses the test for three
    // and is caught by the next one, which names the lacking address. "devices remove a b" has
    // three, misses both remove tests and ends at the general usage line.
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        // An empty argument list yields "list", so the bare verb lists the devices. The size is
        // then 0, which is why the list test below accepts up to one argument instead of exactly
        // one.
        const QString action = args.value(0, QStringLiteral("list"));
        // Importing is what the note on a list left behind asks for: it is not given again.
        const QString path = action == QLatin1String("import")
                                 ? LocateDeviceStore(parser.value(DeviceVerbs::storeOption())).path
                                 : DeviceVerbs::StorePath(ctx, parser);
        if (action == QLatin1String("add") && args.size() == 3)
            return add(ctx, parser, path, args.at(1), args.at(2));
        if (action == QLatin1String("add"))
            return Fail(ctx, kExitUsage,
                        QStringLiteral("devices add needs the device's name and address"));
        if (action == QLatin1String("list") && args.size() <= 1)
            return list(ctx, path, parser.isSet(jsonOption_));
        if (action == QLatin1String("remove") && args.size() == 2)
            return remove(ctx, path, args.at(1));
        if (action == QLatin1String("clear") && args.size() == 1)
            return clear(ctx, path);
        if (action == QLatin1String("import") && args.size() == 2)
            return import(ctx, path, args.at(1));
        if (action == QLatin1String("import"))
            return Fail(ctx, kExitUsage,
                        QStringLiteral("devices import needs the device list file to copy"));
        if (action == QLatin1String("remove") && args.size() < 2)
            return Fail(ctx, kExitUsage, QStringLiteral("devices remove needs the device name"));
        return Fail(ctx, kExitUsage,
                    QStringLiteral("usage: vtrctl devices %1 (see \"vtrctl devices --help\")")
                        .arg(synopsis()));
    }

  private:
    // A store file that does not exist leaves records empty and is no error: the table then says
    // that there are no devices, and the JSON output is an empty array.
    int list(CliContext& ctx, const QString& path, bool json) {
        DeviceStore store;
        TVtrArray records;
        if (StoreFileExists(path)) {
            if (!store.OpenDeviceStoreForReading(path))
                return Fail(ctx, kExitFile, store.openError());
            records = store.LoadDeviceStore();
            // A trust problem is only a warning here and the list is still printed. It goes to the
            // error stream so that the JSON on the output stream stays parseable.
            if (!store.trustProblem().isEmpty())
                ctx.err << "vtrctl: " << store.trustProblem() << "\n";
        }
        if (json)
            printJson(ctx, records);
        else
            printTable(ctx, QFileInfo(path).absoluteFilePath(), records);
        return kExitOk;
    }

    // Logs into the device, then adds it with the identity it reported; nothing is written
    // unless the login succeeded and neither the identity nor NAME is in the store yet.
    int add(CliContext& ctx, const QCommandLineParser& parser, const QString& path,
            const QString& name, const QString& address) {
        // The checks run from cheap to costly: name, address, store contents, then password and
        // login. A call that is bound to be refused thus ends before the user types a password or
        // the device is contacted.
        const QString nameProblem = checkName(name);
        if (!nameProblem.isEmpty())
            return Fail(ctx, kExitUsage, nameProblem);
        try {
            // Called only for the VtrError it throws on a bad address; the endpoint it returns is
            // dropped.
            DeviceEndpoint::fromText(address, ctx.settings.devicePort);
        } catch (const VtrError&) {
            return Fail(ctx, kExitUsage,
                        QStringLiteral("\"%1\" is not an IPv4 address; the device list keeps a "
                                       "plain address (give another port with --port N)")
                            .arg(Bytes::printable(address)));
        }
        // Before any password is asked for.
        DeviceVerbs::UsageProblem problem;
        // True means "stop", not just "name taken": an unreadable store or one that would refuse
        // the add also ends here. The exit code is therefore taken from problem and not fixed to
        // kExitUsage.
        if (storeHoldsName(path, name, &problem))
            return Fail(ctx, problem.code, problem.message);
        // One address goes in, so the first host is the one to use. The reference taken from hosts
        // stays valid because hosts lives until the end of this method; keep it in scope as long
        // as host is used.
        auto hosts = DeviceVerbs::ResolveHosts(ctx, parser, {address}, true, &problem);
        if (!hosts)
            return Fail(ctx, problem.code, problem.message);
        const DeviceVerbs::Host& host = hosts->front();

        // The outcome is read as soon as RunJobs returns. A failed job brings its own exit code,
        // which is passed on unchanged, so a refused login and a lost connection stay distinct for
        // the caller. The status is used only after ok() has been checked.
        StatusQueryJob job(host);
        DeviceVerbs::RunJobs({&job});
        if (!job.outcome().ok())
            return Fail(ctx, job.outcome().exitCode,
                        QStringLiteral("%1: %2").arg(host.address(), job.outcome().error));

        // Describes a login that has just succeeded, from which DeviceToAddAfter builds the record
        // to store.
        StatusStoreStep step;
        step.kind = ExchangeKind::Login;
        step.address = host.address();
        // Set even without --save-password, because the user name is saved in either case. The
        // password is taken out again below when it was not asked for.
        step.saveCredentials = true;
        step.credentials = host.credentials;
        std::optional<DeviceToAdd> toAdd = DeviceToAddAfter(*job.status(), step);
        // The NAME argument decides what the device is called in the store, whatever
        // DeviceToAddAfter put there.
        toAdd->device.name = name;
        const bool savePassword = parser.isSet(savePasswordOption_);
        // Only the password is emptied; the credentials themselves stay, so the user name still
        // reaches the store. This must happen before AddUnknownDevice is given them.
        if (!savePassword)
            toAdd->credentials->password.clear();

        // Opened for writing only now, so the lock is not held while a password is typed or the
        // device is slow to answer. The price is that the earlier name check may be out of date,
        // which is why it is repeated below.
        DeviceStore store;
        if (!store.OpenDeviceStore(path))
            return Fail(ctx, kExitFile, store.openError());
        try {
            // The name is looked for again under the lock the add takes: another program may
            // have added it since.
            const DeviceStore::WriteLock lock(store);
            if (const std::optional<QString> taken = nameTaken(store.LoadDeviceStore(), name))
                return Fail(ctx, kExitUsage, *taken);
            // An empty result means that a device with this identity is in the store already,
            // under whatever name; otherwise it is the slot the device was given.
            const std::optional<int> slot =
                AddUnknownDevice(store, toAdd->device, toAdd->credentials);
            if (!slot) {
                // Still under the lock, so the slot found here belongs to the record that blocked
                // the add. The message names that record because its name and address may differ
                // from the ones given.
                const int knownSlot = store.FindDevice(toAdd->device.identity);
                const DeviceRecord known = store.ReadDevice(knownSlot);
                return Fail(ctx, kExitUsage,
                            QStringLiteral("the device at %1 (identity %2) is in the device list "
                                           "already as \"%3\" (slot %4, %5); nothing was added")
                                .arg(host.address(), toAdd->device.identity.toHex(),
                                     Bytes::printable(known.name()), QString::number(knownSlot),
                                     Bytes::printable(known.ipText())));
            }
            // Read back from the store, so the output shows the record as it was kept and not as
            // it was requested. The index is set by hand because both forms of output take the
            // slot number from index().
            DeviceRecord added = store.ReadDevice(*slot);
            added.setIndex(*slot);
            if (parser.isSet(jsonOption_)) {
                ctx.out << QString::fromUtf8(
                    QJsonDocument(recordJson(added)).toJson(QJsonDocument::Indented));
            } else {
                ctx.out << "Added \"" << Bytes::printable(added.name()) << "\" (" << added.ipText()
                        << ", identity " << added.identity().toHex() << ") to slot "
                        << added.index() << " of " << QFileInfo(path).absoluteFilePath()
                        << " with the user name \"" << Bytes::printable(added.userName()) << "\""
                        << (savePassword ? " and its password" : "") << ".\n";
            }
        } catch (const VtrError& e) {
            // Login and address problems have been dealt with before this block, so an exception
            // here comes from working with the store and gets the file exit code.
            return Fail(ctx, kExitFile, e.message());
        }
        return kExitOk;
    }

    // A name the store can keep: printable Latin-1, at most the field's width.
    static QString checkName(const QString& name) {
        // Trimming serves this test only: a name of three spaces is refused, while " lab " passes
        // and keeps its outer spaces. Later comparisons by name need those spaces too.
        if (name.trimmed().isEmpty())
            return QStringLiteral("the device name is empty");
        // size() counts UTF-16 units. Each Latin-1 character is one unit, so for a name that also
        // passes the loop below this is the number of characters.
        if (name.size() > DeviceRecord::kNameWidth)
            return QStringLiteral("the device name \"%1\" is longer than %2 characters")
                .arg(Bytes::printable(name), QString::number(DeviceRecord::kNameWidth));
        for (const QChar c : name) {
            if (!Bytes::isPrintableLatin1(c))
                return QStringLiteral(
                           "the device name \"%1\" may hold only printable Latin-1 "
                           "characters")
                    .arg(Bytes::printable(name));
        }
        return QString();
    }

    // True (and *problem set) when a device in the store is named exactly `name`: a second one
    // could not be told apart from it by name.
    static bool storeHoldsName(const QString& path, const QString& name,
                               DeviceVerbs::UsageProblem* problem) {
        // No file means no names to clash with. Returning early also keeps add from failing on a
        // first use, where the store is created later.
        if (!StoreFileExists(path))
            return false;
        DeviceStore store;
        if (!store.OpenDeviceStoreForReading(path)) {
            *problem = {kExitFile, store.openError()};
            // No name was compared, yet the answer is true, because the caller only needs to know
            // that it must stop and finds the reason in *problem.
            return true;
        }
        // A store that would refuse the add is said before anyone is asked for a password.
        for (const QString& refusal : {store.trustProblem(), store.formatProblem()}) {
            // An empty text means that there is no such problem. The trust problem comes first in
            // the list, so it is the one reported when both are set.
            if (!refusal.isEmpty()) {
                *problem = {kExitFile, refusal};
                return true;
            }
        }
        if (const std::optional<QString> taken = nameTaken(store.LoadDeviceStore(), name)) {
            *problem = {kExitUsage, *taken};
            return true;
        }
        return false;
    }

    // Why `name` cannot be added beside `records`, when a device there has it.
    static std::optional<QString> nameTaken(const TVtrArray& records, const QString& name) {
        // The comparison is exact and minds case, so "Lab" may be added beside "lab". When several
        // records carry the name, the message shows the first one's slot and address.
        for (const DeviceRecord& r : records) {
            if (r.name() == name)
                return QStringLiteral(
                           "a device named \"%1\" is in the device list already "
                           "(slot %2, %3); choose another name")
                    .arg(Bytes::printable(name), QString::number(r.index()),
                         Bytes::printable(r.ipText()));
        }
        return std::nullopt;
    }

    // Used for both the list and the added device, so the two outputs have the same keys. Saved
    // credentials appear as a yes or no flag only; the password must not be added here. Texts go
    // in unaltered, since QJsonDocument escapes quotes and control characters when it writes them.
    static QJsonObject recordJson(const DeviceRecord& r) {
        return QJsonObject{
            {QStringLiteral("slot"), r.index()},
            {QStringLiteral("name"), r.name()},
            {QStringLiteral("address"), r.ipText()},
            {QStringLiteral("identity"), r.identity().toHex()},
            {QStringLiteral("credentialsSaved"), r.hasSavedCredentials()},
            {QStringLiteral("isNew"), r.isNew()},
            {QStringLiteral("rebootPending"), r.rebootPending()},
        };
    }

    static void printJson(CliContext& ctx, const TVtrArray& records) {
        QJsonArray array;
        for (const DeviceRecord& r : records)
            array.append(recordJson(r));
        ctx.out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }

    // The path line comes before the check for an empty list, so the user sees which store was
    // looked at even when it holds nothing.
    static void printTable(CliContext& ctx, const QString& path, const TVtrArray& records) {
        ctx.out << "Device list: " << path << "\n";
        if (records.empty()) {
            ctx.out << "No devices.\n";
            return;
        }
        // The header and the records go through the same lambda, so a changed width moves both
        // together. leftJustified pads but does not cut. ADDRESS gets 16 because the longest
        // dotted IPv4 address has 15 characters and one space must follow; CREDENTIALS has 11
        // letters and gets 12 for the same reason.
        const auto row = [&ctx](const QString& slot, const QString& name, const QString& address,
                                const QString& identity, const QString& user,
                                const QString& credentials, const QString& isNew,
                                const QString& reboot) {
            ctx.out << slot.leftJustified(5) << name.leftJustified(DeviceRecord::kNameWidth + 1)
                    << address.leftJustified(16) << identity.leftJustified(13)
                    << user.leftJustified(DeviceRecord::kUserNameWidth)
                    << credentials.leftJustified(12) << isNew.leftJustified(5) << reboot << "\n";
        };
        row(QStringLiteral("SLOT"), QStringLiteral("NAME"), QStringLiteral("ADDRESS"),
            QStringLiteral("IDENTITY"), QStringLiteral("USER"), QStringLiteral("CREDENTIALS"),
            QStringLiteral("NEW"), QStringLiteral("REBOOT"));
        for (const DeviceRecord& r : records) {
            // A dash holds the place of an empty user name, so that each row has something in this
            // column.
            const QString user = r.userName().isEmpty() ? QStringLiteral("-") : r.userName();
            // Texts from the store pass through Bytes::printable before they reach the terminal,
            // since a list file may hold characters that are not fit to print.
            row(QString::number(r.index()), Bytes::printable(r.name()),
                Bytes::printable(r.ipText()), r.identity().toHex(), Bytes::printable(user),
                yesNo(r.hasSavedCredentials()), yesNo(r.isNew()), yesNo(r.rebootPending()));
        }
    }

    // Deletes by slot, not by name: the records are searched under the lock, the slots of all
    // exact matches are gathered, and DeleteDevices gets them together. With "lab" at slots 1 and
    // 4 and "Lab" at 2, named becomes {1, 4} and the output speaks of two devices.
    static int remove(CliContext& ctx, const QString& path, const QString& name) {
        // Built up front because two cases share it: a store file that does not exist and a store
        // without such a name. To the user both mean that the device is not there, and both give
        // the usage exit code.
        const QString missing =
            QStringLiteral("no device named \"%1\" in the device list %2")
                .arg(Bytes::printable(name), QFileInfo(path).absoluteFilePath());
        // Tested before the store is opened for writing, so that removing from a store that does
        // not exist does not go on to open one.
        if (!StoreFileExists(path))
            return Fail(ctx, kExitUsage, missing);
        DeviceStore store;
        if (!store.OpenDeviceStore(path))
            return Fail(ctx, kExitFile, store.openError());
        // Declared outside the try block because its size is reported after the lock has been
        // released.
        std::vector<int> named;
        try {
            const DeviceStore::WriteLock lock(store);
            for (const DeviceRecord& r : store.LoadDeviceStore()) {
                if (r.name() == name)
                    named.push_back(r.index());
            }
            // Passing the whole list in one call means that no slot number is used after a
            // deletion could have changed what it refers to. Without a match the store is left
            // unwritten.
            if (!named.empty())
                store.DeleteDevices(named);
        } catch (const VtrError& e) {
            return Fail(ctx, kExitFile, e.message());
        }
        const int removed = static_cast<int>(named.size());
        if (removed == 0)
            return Fail(ctx, kExitUsage, missing);
        ctx.out << "Removed " << removed << (removed == 1 ? " device" : " devices") << " named \""
                << Bytes::printable(name) << "\".\n";
        return kExitOk;
    }

    // Removes all records in one step. A missing file counts as success, as there is nothing left
    // to remove, while an existing but empty store goes through the normal path and reports 0
    // devices.
    static int clear(CliContext& ctx, const QString& path) {
        const QString shownPath = QFileInfo(path).absoluteFilePath();
        if (!StoreFileExists(path)) {
            ctx.out << "The device list " << shownPath << " does not exist; nothing to clear.\n";
            return kExitOk;
        }
        DeviceStore store;
        if (!store.OpenDeviceStore(path))
            return Fail(ctx, kExitFile, store.openError());
        int count = 0;
        try {
            const DeviceStore::WriteLock lock(store);
            // Taken before clearing, when the records are still there to be counted, and under the
            // same lock, so the number printed is the number removed.
            count = store.count();
            // Failure can show in two ways, a false result with the reason in openError() or a
            // VtrError. Both must be handled and both end with the file exit code.
            if (!store.ClearDeviceStore())
                return Fail(ctx, kExitFile, store.openError());
        } catch (const VtrError& e) {
            return Fail(ctx, kExitFile, e.message());
        }
        ctx.out << "Removed all " << count << (count == 1 ? " device" : " devices") << " from "
                << shownPath << ".\n";
        return kExitOk;
    }

    // Copies the records of the device list `from` into the store at `path`, but for devices
    // the store holds already: the same identity (when one is known), or the same name and
    // address. Records keep their bytes, saved logins included, unless `from` is not trusted.
    static int import(CliContext& ctx, const QString& path, const QString& from) {
        // Both paths are made absolute before they are compared, so a relative and a full spelling
        // of the same file are recognised as one.
        const QString fromPath = QFileInfo(from).absoluteFilePath();
        if (fromPath == QFileInfo(path).absoluteFilePath())
            return Fail(ctx, kExitUsage,
                        QStringLiteral("%1 is the device list itself; nothing to import")
                            .arg(Bytes::printable(fromPath)));
        // The source is opened and loaded in full before the destination is opened. A source that
        // cannot be read therefore ends the import before the store is opened for writing.
        DeviceStore source;
        if (!source.OpenDeviceStoreForReading(from))
            return Fail(ctx, kExitFile, source.openError());
        DeviceStore store;
        int added = 0;
        int known = 0;
        try {
            const TVtrArray incoming = source.LoadDeviceStore();
            if (!source.trustProblem().isEmpty())
                ctx.err << "vtrctl: " << source.trustProblem() << "\n";
            if (!store.OpenDeviceStore(path))
                return Fail(ctx, kExitFile, store.openError());
            const DeviceStore::WriteLock lock(store);
            // This copy grows along with the store, so repeats within the imported file are caught
            // as well. If the file has two records of one identity that the store lacks, the first
            // is appended and the second then matches it: added is 1 and known is 1.
            TVtrArray present = store.LoadDeviceStore();
            for (const DeviceRecord& record : incoming) {
                if (holds(present, record)) {
                    ++known;
                    continue;
                }
                store.AppendDevice(record);
                // Must follow each append; without it the next record would be compared with the
                // old contents only.
                present.push_back(record);
                ++added;
            }
        } catch (const VtrError& e) {
            return Fail(ctx, kExitFile, e.message());
        }
        ctx.out << "Imported " << added << (added == 1 ? " device" : " devices") << " from "
                << Bytes::printable(fromPath) << " into " << store.path();
        // Skipped records are mentioned only when there are some, and they do not change the exit
        // code: importing the same file twice succeeds and adds nothing the second time.
        if (known > 0)
            ctx.out << "; " << known << " the device list held already";
        ctx.out << ".\n";
        return kExitOk;
    }

    // Decides whether import skips a record. A default-constructed DeviceIdentity means that the
    // identity is not known. A known identity is the only thing compared, so a record named "lab"
    // with one is not held by a "lab" at the same address that has another. Without one, name and
    // address must both match.
    static bool holds(const TVtrArray& records, const DeviceRecord& record) {
        const bool identityKnown = record.identity() != DeviceIdentity();
        return std::any_of(records.begin(), records.end(), [&](const DeviceRecord& r) {
            if (identityKnown)
                return r.identity() == record.identity();
            return r.name() == record.name() && r.ipText() == record.ipText();
        });
    }

    // Kept as members because the same option objects are registered in declare() and later used
    // to query the parser in run() and add().
    const QCommandLineOption jsonOption_{
        QStringLiteral("json"),
        QStringLiteral("list: prints a JSON array; add: the added device as a JSON object.")};
    const QCommandLineOption savePasswordOption_{
        QStringLiteral("save-password"),
        QStringLiteral("add: saves the password with the user name.")};
};

// The class has internal linkage, being in an unnamed namespace, so it has to be registered in the
// file that defines it.
VTR_REGISTER_VERB(DevicesVerb);

}  // namespace
