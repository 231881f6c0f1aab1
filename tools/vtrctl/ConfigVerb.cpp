/*
 * Prints the settings in effect, together with where each value came from, the settings files
 * read, the device list path and the aliases. The verb opens no settings file itself: it takes
 * what the context already holds and hands it to one of two printers, aligned text in the style of
 * an ini file or a single JSON object. Both mask secret entries. The text printer also passes
 * values and paths through Bytes::printable, while JSON carries them raw and leaves the escaping
 * to Qt.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "Verb.h"
#include "core/Bytes.h"
#include "devices/DeviceStore.h"

namespace {

// Secrets are never shown: whoever may run vtrctl may not thereby read the installation's key.
const QString kMask = QStringLiteral("********");

// The mask has a fixed length, so not even the length of a secret shows. The column width in
// printText is measured on this result for the same reason.
QString shownValue(const SettingEntry& entry) {
    return entry.secret ? kMask : Bytes::printable(entry.value);
}

QString shownSource(const SettingSource& source) {
    if (source.isBuiltIn())
        return QStringLiteral("built in");
    return QStringLiteral("%1:%2").arg(Bytes::printable(QDir::toNativeSeparators(source.file)),
                                       QString::number(source.line));
}

// A built-in value has no file or line, so its source is null rather than an object with empty
// members. The path keeps Qt's forward slashes here, unlike in the text output.
QJsonValue sourceJson(const SettingSource& source) {
    if (source.isBuiltIn())
        return QJsonValue(QJsonValue::Null);
    return QJsonObject{{QStringLiteral("file"), source.file},
                       {QStringLiteral("line"), source.line}};
}

class ConfigVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("config"); }
    QString summary() const override {
        return QStringLiteral("Prints the settings in effect and where each came from.");
    }
    QString synopsis() const override { return QStringLiteral("[--json]"); }
    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(
            summary() +
            QStringLiteral("\nThe settings files are read in layers, each overriding the ones "
                           "before key by key:\nthe built-in values, /etc/vtrtool/vtrtool.ini, "
                           "the user's $XDG_CONFIG_HOME/vtrtool/vtrtool.ini,\nthe file named by "
                           "VTRTOOL_SETTINGS, then --settings FILE. Secret values are masked."));
        parser.addOption(QCommandLineOption("json", "Prints one JSON object."));
    }
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        if (!parser.positionalArguments().isEmpty())
            return Fail(ctx, kExitUsage, QStringLiteral("usage: vtrctl config ") + synopsis());
        const InstallationSettings& s = ctx.settings;
        // The verb declares no --store option, so the path shown is the default one.
        const QString store = DefaultDeviceStorePath();
        if (parser.isSet(QStringLiteral("json")))
            printJson(ctx, s, store);
        else
            printText(ctx, s, store);
        return kExitOk;
    }

  private:
    static void printText(CliContext& ctx, const InstallationSettings& s, const QString& store) {
        ctx.out << "; Settings files, in the order read:\n";
        if (s.files.isEmpty())
            ctx.out << ";   none: every value is built in\n";
        for (const QString& file : s.files)
            ctx.out << ";   " << Bytes::printable(QDir::toNativeSeparators(file)) << "\n";
        ctx.out << "; Device list: " << Bytes::printable(QDir::toNativeSeparators(store)) << "\n";
        const std::vector<SettingEntry> entries = s.entries();
        // The width is that of the longest "key = value" over all sections, so the sources line up
        // in one column down the whole listing. The 3 stands for " = ": a key of 10 characters
        // with a value of 4 needs 17. Measuring must use the same shownValue as the printing
        // below, or the column would shift.
        int width = 0;
        for (const SettingEntry& e : entries)
            width = qMax(width, static_cast<int>(e.key.size() + 3 + shownValue(e).size()));
        // A heading is printed whenever the section differs from that of the entry before, so the
        // entries of one section have to be adjacent or its heading would repeat. The comparison
        // starts from an empty name.
        QString section;
        for (const SettingEntry& e : entries) {
            if (e.section != section) {
                section = e.section;
                ctx.out << "\n[" << section << "]\n";
            }
            const QString line = e.key + QStringLiteral(" = ") + shownValue(e);
            ctx.out << line.leftJustified(width) << "  ; " << shownSource(e.source) << "\n";
        }
        // The heading appears even when there are no aliases. Alias lines are not padded, so their
        // sources do not line up.
        ctx.out << "\n[aliases]\n";
        for (const SettingsAlias& alias : s.aliases)
            ctx.out << alias.name << " = " << alias.definition << "  ; "
                    << shownSource(alias.source) << "\n";
    }

    static void printJson(CliContext& ctx, const InstallationSettings& s, const QString& store) {
        QJsonObject settings;
        for (const SettingEntry& e : s.entries()) {
            // The settings are keyed by name alone, so names must differ across sections: a second
            // insert under the same key replaces the first. QJsonObject also sorts its keys, which
            // is why the section travels inside each value instead of being shown by order.
            settings.insert(e.key,
                            QJsonObject{{QStringLiteral("section"), e.section},
                                        {QStringLiteral("value"), e.secret ? kMask : e.value},
                                        {QStringLiteral("secret"), e.secret},
                                        {QStringLiteral("source"), sourceJson(e.source)}});
        }
        QJsonArray aliases;
        for (const SettingsAlias& alias : s.aliases)
            aliases.append(QJsonObject{{QStringLiteral("name"), alias.name},
                                       {QStringLiteral("definition"), alias.definition},
                                       {QStringLiteral("source"), sourceJson(alias.source)}});
        // The files stay an array because their order tells which layer overrides which. An empty
        // array means that no settings file was read.
        const QJsonObject object{{QStringLiteral("files"), QJsonArray::fromStringList(s.files)},
                                 {QStringLiteral("deviceList"), store},
                                 {QStringLiteral("settings"), settings},
                                 {QStringLiteral("aliases"), aliases}};
        // Indented JSON from Qt already ends with a line break, so none is added.
        ctx.out << QJsonDocument(object).toJson(QJsonDocument::Indented);
    }
};

VTR_REGISTER_VERB(ConfigVerb);

}  // namespace
