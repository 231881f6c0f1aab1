/*
 * Sends the discovery hello, waits for the answers and prints the devices that replied. run()
 * checks the options, opens a store, lets a Discovery object work on it until its finished signal
 * arrives, and folds repeated answers with Distinct before printing. The store is the user's own
 * with --save and a temporary one otherwise, so the engine runs the same way in both cases.
 * Devices are printed before an early end or an error is reported, so partial results are not
 * lost.
 */
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "DeviceVerbSupport.h"
#include "core/Bytes.h"
#include "core/UIPAddrUtils.h"
#include "core/VtrError.h"
#include "devices/DeviceStore.h"
#include "fleet/Await.h"
#include "net/Discovery.h"

namespace {

// Answers of one device folded into one entry: the last answer's name and address count, as
// they do in the store.
std::vector<DiscoveredDevice> Distinct(const std::vector<DiscoveredDevice>& answers) {
    std::vector<DiscoveredDevice> devices;
    for (const DiscoveredDevice& answer : answers) {
        // Looks for the identity among the devices gathered so far. An entry keeps the place of
        // the device's first answer even when a later answer replaces its contents.
        auto it = std::find_if(devices.begin(), devices.end(), [&](const DiscoveredDevice& d) {
            return d.identity == answer.identity;
        });
        if (it == devices.end()) {
            devices.push_back(answer);
        } else {
            // Saved before the entry is overwritten. When a new device answers twice, the first
            // answer adds it to the store and the second finds it there; taking over the second
            // flag would show the device as updated although this run added it.
            const bool added = it->added;
            *it = answer;
            it->added = added;
        }
    }
    return devices;
}

class DiscoverVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("discover"); }
    QString summary() const override {
        return QStringLiteral("Finds the devices on the network by a broadcast.");
    }
    QString synopsis() const override {
        return QStringLiteral(
            "[--target ADDR] [--discovery-port N] [--timeout SECONDS] [--save] [--store FILE] "
            "[--json]");
    }
    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(QStringLiteral(
            "Sends the discovery hello and lists the name, address and identity of each device\n"
            "that answers; it ends after a second without answers, and at the latest after\n"
            "--timeout SECONDS (default 30) or 20000 replies, however the replies come. The\n"
            "hello goes to the settings' discovery address and port unless --target and\n"
            "--discovery-port say otherwise. With --save the device list store is updated: a known "
            "device gets the\n"
            "name and address it reports (saved credentials and marks stay), a new one is\n"
            "added. Without --save the store is not touched.\n"
            "\n"
            "Exit codes: 0 done (also when no device answered), 2 usage, 3 the network could\n"
            "not be used, 4 the store could not be written."));
        parser.addOption(targetOption_);
        parser.addOption(portOption_);
        parser.addOption(saveOption_);
        parser.addOption(DeviceVerbs::timeoutOption());
        parser.addOption(DeviceVerbs::storeOption());
        parser.addOption(DeviceVerbs::jsonOption());
    }

    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        if (!parser.positionalArguments().isEmpty())
            return Fail(ctx, kExitUsage, QStringLiteral("usage: vtrctl discover ") + synopsis());
        QString target = ctx.settings.discoveryAddress;
        if (parser.isSet(targetOption_)) {
            target = parser.value(targetOption_);
            try {
                // Throws when the text is not an address, so a mistyped --target ends the run
                // before a store is opened or anything is sent.
                ValidateIPString(target);
            } catch (const VtrError& e) {
                return Fail(ctx, kExitUsage, QStringLiteral("--target: ") + e.message());
            }
        }
        quint16 port = ctx.settings.discoveryPort;
        if (parser.isSet(portOption_)) {
            bool ok = false;
            const uint value = parser.value(portOption_).toUInt(&ok);
            // The range is tested on the wider type, before the cast: 70000 would otherwise be cut
            // to 4464 and used as a port. Zero needs its own test because it parses without error.
            if (!ok || value == 0 || value > 65535)
                return Fail(ctx, kExitUsage,
                            QStringLiteral("--discovery-port \"%1\" is not a port number (1 to "
                                           "65535)")
                                .arg(Bytes::printable(parser.value(portOption_))));
            port = static_cast<quint16>(value);
        }

        int maxDurationMs = Discovery::kDefaultMaxDurationMs;
        if (parser.isSet(DeviceVerbs::timeoutOption())) {
            bool ok = false;
            const double seconds =
                parser.value(DeviceVerbs::timeoutOption()).trimmed().toDouble(&ok);
            if (!ok || !(seconds >= 1) || seconds > 3600)
                return Fail(ctx, kExitUsage,
                            QStringLiteral("--timeout \"%1\" is not a number of seconds (1 to "
                                           "3600)")
                                .arg(Bytes::printable(parser.value(DeviceVerbs::timeoutOption()))));
            maxDurationMs = static_cast<int>(seconds * 1000);
        }

        const bool save = parser.isSet(saveOption_);
        // The engine records every answer in a store; without --save that is a scratch store
        // that goes away with this run.
        QTemporaryDir scratch;
        QString storePath = save ? DeviceVerbs::StorePath(ctx, parser) : QString();
        if (!save) {
            // The temporary folder matters only without --save, so a failure to create it is
            // ignored when the real store is used.
            if (!scratch.isValid())
                return Fail(
                    ctx, kExitFile,
                    QStringLiteral("cannot create a temporary folder: ") + scratch.errorString());
            storePath = scratch.filePath(QString::fromLatin1(kDeviceStoreFileName));
        }
        // Declared after scratch and therefore destroyed before it, so the store object is gone by
        // the time the temporary folder is deleted.
        DeviceStore store;
        if (!store.OpenDeviceStore(storePath))
            return Fail(ctx, kExitFile, store.openError());

        Discovery discovery(store);
        discovery.setLimits(maxDurationMs, Discovery::kDefaultMaxDatagrams);
        bool started = false;
        // The search is started from within the wait, through the callback. The assignment in it
        // both tells AwaitSignal whether the search began and keeps that answer for the check
        // below, since an empty result alone would not say why nothing came.
        const std::optional<DiscoveryResult> finished =
            AwaitSignal(discovery, &Discovery::finished,
                        [&] { return started = discovery.start(QHostAddress(target), port); });
        if (!started)
            return Fail(ctx, kExitConnection, QStringLiteral("discovery is already running"));
        // When the wait ends without a result, an empty one takes its place and the code below
        // needs no special case.
        const DiscoveryResult result = finished.value_or(DiscoveryResult());

        const std::vector<DiscoveredDevice> devices = Distinct(result.devices);
        print(ctx, devices, save, parser.isSet(DeviceVerbs::jsonOption()),
              QFileInfo(storePath).absoluteFilePath());
        // Goes to the error stream so that JSON output stays intact. Dividing by 1000.0 keeps
        // fractions, so a limit of 2500 ms is shown as 2.5 s.
        if (result.cutShort)
            ctx.err << "vtrctl: discovery ended at its bound (" << maxDurationMs / 1000.0
                    << " s or " << Discovery::kDefaultMaxDatagrams
                    << " replies) while replies still came\n";
        // Checked last, after the devices found so far have been printed. Only a network failure
        // gives the connection exit code; other failures are reported with the file one.
        if (result.error)
            return Fail(
                ctx,
                result.failure == DiscoveryResult::Failure::Network ? kExitConnection : kExitFile,
                *result.error);
        return kExitOk;
    }

  private:
    static void print(CliContext& ctx, const std::vector<DiscoveredDevice>& devices, bool save,
                      bool json, const QString& storePath) {
        if (json) {
            QJsonArray array;
            for (const DiscoveredDevice& d : devices) {
                QJsonObject object{
                    {QStringLiteral("name"), d.name},
                    {QStringLiteral("address"), d.address},
                    {QStringLiteral("identity"), d.identity.toHex()},
                };
                // Slot and added are left out without --save, because they would describe the
                // temporary store, which is deleted when the run ends.
                if (save) {
                    object.insert(QStringLiteral("slot"), d.slot);
                    object.insert(QStringLiteral("added"), d.added);
                }
                array.append(object);
            }
            ctx.out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
            return;
        }
        if (devices.empty()) {
            ctx.out << "No device answered.\n";
            return;
        }
        // "IDENTITY" and the six spaces before "STORE" take 14 characters, which matches an
        // identity of 12 hex digits and the two spaces written before "added" or "updated". Change
        // the two places together.
        ctx.out << QStringLiteral("NAME").leftJustified(DeviceRecord::kNameWidth + 1)
                << QStringLiteral("ADDRESS").leftJustified(16) << "IDENTITY"
                << (save ? "      STORE" : "") << "\n";
        for (const DiscoveredDevice& d : devices) {
            ctx.out << Bytes::printable(d.name).leftJustified(DeviceRecord::kNameWidth + 1)
                    << Bytes::printable(d.address).leftJustified(16) << d.identity.toHex();
            if (save)
                ctx.out << "  " << (d.added ? "added" : "updated");
            ctx.out << "\n";
        }
        // Counts devices, not answers, since Distinct has already merged the repeats.
        if (save)
            ctx.out << devices.size() << (devices.size() == 1 ? " device" : " devices")
                    << " saved in " << QDir::toNativeSeparators(storePath) << "\n";
    }

    const QCommandLineOption targetOption_{
        QStringLiteral("target"),
        QStringLiteral("Where the hello goes (default: the settings' discovery address)."),
        QStringLiteral("ADDR")};
    const QCommandLineOption portOption_{
        QStringLiteral("discovery-port"),
        QStringLiteral("The UDP port of the hello (default: the settings' one)."),
        QStringLiteral("N")};
    // Has no value name, unlike the two options above, which makes it a plain switch that takes no
    // argument.
    const QCommandLineOption saveOption_{QStringLiteral("save"),
                                         QStringLiteral("Records the devices in the store.")};
};

VTR_REGISTER_VERB(DiscoverVerb);

}  // namespace
