/*
 * Compares two configuration files and reports the fields that differ. run() loads both through
 * FileVerbs::Load, gives their images to DiffImages and writes the resulting list as text or as
 * JSON. The exit code carries the answer too, so a script need not read the output.
 */
#include <QJsonArray>
#include <QJsonDocument>

#include "FileVerbSupport.h"
#include "config/ImageDescription.h"

namespace {

// Compares two configuration files of any layouts, field by field after conversion.
class DiffVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("diff"); }
    QString summary() const override {
        return QStringLiteral("Lists the fields in which two configuration files differ.");
    }
    QString synopsis() const override { return QStringLiteral("A B [--json] [--show-secrets]"); }
    void declare(QCommandLineParser& parser) const override {
        parser.addPositionalArgument("A", "The first configuration file.");
        parser.addPositionalArgument("B", "The second configuration file.");
        parser.addOption(FileVerbs::jsonOption());
        parser.addOption(FileVerbs::showSecretsOption());
    }
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        if (args.size() != 2)
            return Fail(ctx, kExitUsage, QStringLiteral("usage: vtrctl diff ") + synopsis());
        const LoadedConfiguration first = FileVerbs::Load(args.at(0));
        const LoadedConfiguration second = FileVerbs::Load(args.at(1));
        const QVector<FieldDifference> differences =
            DiffImages(first.image, second.image, parser.isSet(FileVerbs::showSecretsOption()));

        if (parser.isSet(FileVerbs::jsonOption())) {
            QJsonArray list;
            for (const FieldDifference& d : differences)
                list.append(QJsonObject{{"field", d.path}, {"a", d.first}, {"b", d.second}});
            // "equal" rests on the list of differences alone; the layouts are named beside it and
            // do not enter into it.
            const QJsonObject object{{"equal", differences.isEmpty()},
                                     {"layoutA", LayoutName(first.layout)},
                                     {"layoutB", LayoutName(second.layout)},
                                     {"differences", list}};
            ctx.out << QJsonDocument(object).toJson(QJsonDocument::Indented);
        } else {
            // Equal files print nothing in this form.
            for (const FieldDifference& d : differences)
                ctx.out << d.path << ": " << d.firstText << " -> " << d.secondText << "\n";
        }
        // kExitRefused here means that differences were found, not that the comparison failed.
        return differences.isEmpty() ? kExitOk : kExitRefused;
    }
};

VTR_REGISTER_VERB(DiffVerb);

}  // namespace
