#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "DeviceVerbSupport.h"
#include "Verb.h"
#include "core/Bytes.h"
#include "devices/DeviceStore.h"

namespace {

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// A store that does not exist yet holds no devices; looking at it must not create it.
bool storeExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

class DevicesVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("devices"); }
    QString summary() const override {
        return QStringLiteral("Lists or removes the devices of the device list store.");
    }
    QString synopsis() const override {
        return QStringLiteral("[list | remove NAME | clear] [--store FILE] [--json]");
    }

    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(QStringLiteral(
            "Lists or removes the devices of the device list store.\n"
            "\n"
            "  list         shows slot, name, address, identity, the saved user name, whether\n"
            "               a user name and password are saved, and the new and reboot marks\n"
            "               (the default). Passwords are never shown.\n"
            "  remove NAME  removes every device named exactly NAME (case matters). A NAME that\n"
            "               no device has is an error (exit code 2).\n"
            "  clear        removes all devices.\n"
            "\n"
            "The store is VtrList.vtrData in the working folder, or in VtrTool's application\n"
            "data folder when the working folder cannot be written; list prints which. When\n"
            "the store file does not exist, list shows no devices and clear has nothing to do:\n"
            "this command never creates the file.\n"
            "\n"
            "Exit codes: 0 success, 2 usage or unknown NAME, 4 the store cannot be read or\n"
            "written."));
        parser.addPositionalArgument(QStringLiteral("action"),
                                     QStringLiteral("list (default), remove or clear."));
        parser.addPositionalArgument(QStringLiteral("NAME"),
                                     QStringLiteral("For remove: the device name."));
        parser.addOption(storeOption_);
        parser.addOption(jsonOption_);
    }

    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        const QString action = args.value(0, QStringLiteral("list"));
        const QString path =
            parser.isSet(storeOption_) ? parser.value(storeOption_) : DefaultDeviceStorePath();
        if (action == QLatin1String("list") && args.size() <= 1)
            return list(ctx, path, parser.isSet(jsonOption_));
        if (action == QLatin1String("remove") && args.size() == 2)
            return remove(ctx, path, args.at(1));
        if (action == QLatin1String("clear") && args.size() == 1)
            return clear(ctx, path);
        if (action == QLatin1String("remove") && args.size() < 2)
            return Fail(ctx, kExitUsage, QStringLiteral("devices remove needs the device name"));
        return Fail(ctx, kExitUsage,
                    QStringLiteral("usage: vtrctl devices %1 (see \"vtrctl devices --help\")")
                        .arg(synopsis()));
    }

  private:
    int list(CliContext& ctx, const QString& path, bool json) {
        DeviceStore store;
        TVtrArray records;
        if (storeExists(path)) {
            if (!store.OpenDeviceStoreForReading(path))
                return Fail(ctx, kExitFile, store.openError());
            records = store.LoadDeviceStore();
        }
        if (json)
            printJson(ctx, records);
        else
            printTable(ctx, QFileInfo(path).absoluteFilePath(), records);
        return kExitOk;
    }

    static void printJson(CliContext& ctx, const TVtrArray& records) {
        QJsonArray array;
        for (const DeviceRecord& r : records) {
            array.append(QJsonObject{
                {QStringLiteral("slot"), r.index()},
                {QStringLiteral("name"), r.name()},
                {QStringLiteral("address"), r.ipText()},
                {QStringLiteral("identity"), r.identity().toHex()},
                {QStringLiteral("credentialsSaved"), r.hasSavedCredentials()},
                {QStringLiteral("isNew"), r.isNew()},
                {QStringLiteral("rebootPending"), r.rebootPending()},
            });
        }
        ctx.out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }

    static void printTable(CliContext& ctx, const QString& path, const TVtrArray& records) {
        ctx.out << "Device list: " << path << "\n";
        if (records.empty()) {
            ctx.out << "No devices.\n";
            return;
        }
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
            const QString user = r.userName().isEmpty() ? QStringLiteral("-") : r.userName();
            row(QString::number(r.index()), Bytes::printable(r.name()),
                Bytes::printable(r.ipText()), r.identity().toHex(), Bytes::printable(user),
                yesNo(r.hasSavedCredentials()), yesNo(r.isNew()), yesNo(r.rebootPending()));
        }
    }

    static int remove(CliContext& ctx, const QString& path, const QString& name) {
        const QString missing =
            QStringLiteral("no device named \"%1\" in the device list %2")
                .arg(Bytes::printable(name), QFileInfo(path).absoluteFilePath());
        if (!storeExists(path))
            return Fail(ctx, kExitUsage, missing);
        DeviceStore store;
        if (!store.OpenDeviceStore(path))
            return Fail(ctx, kExitFile, store.openError());
        const TVtrArray records = store.LoadDeviceStore();
        int removed = 0;
        // From the last slot down, so the slots still to remove keep their numbers.
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if (it->name() == name) {
                store.DeleteDevice(it->index());
                ++removed;
            }
        }
        if (removed == 0)
            return Fail(ctx, kExitUsage, missing);
        ctx.out << "Removed " << removed << (removed == 1 ? " device" : " devices") << " named \""
                << Bytes::printable(name) << "\".\n";
        return kExitOk;
    }

    static int clear(CliContext& ctx, const QString& path) {
        const QString shownPath = QFileInfo(path).absoluteFilePath();
        if (!storeExists(path)) {
            ctx.out << "The device list " << shownPath << " does not exist; nothing to clear.\n";
            return kExitOk;
        }
        DeviceStore store;
        if (!store.OpenDeviceStore(path))
            return Fail(ctx, kExitFile, store.openError());
        const int count = store.count();
        if (!store.ClearDeviceStore())
            return Fail(ctx, kExitFile, store.openError());
        ctx.out << "Removed all " << count << (count == 1 ? " device" : " devices") << " from "
                << shownPath << ".\n";
        return kExitOk;
    }

    const QCommandLineOption storeOption_{
        QStringLiteral("store"),
        QStringLiteral("The device list store to use instead of the default."),
        QStringLiteral("FILE")};
    const QCommandLineOption jsonOption_{QStringLiteral("json"),
                                         QStringLiteral("list: prints a JSON array.")};
};

VTR_REGISTER_VERB(DevicesVerb);

}  // namespace
