/*
 * Loads one configuration file and prints its contents, as text or, with --json, as one indented
 * JSON object. Both forms take the converted image that FileVerbs::Load returns and add the layout
 * and version the file had on disk. Nothing is written back.
 */
#include <QJsonDocument>

#include "FileVerbSupport.h"
#include "config/ImageDescription.h"

namespace {

class ShowVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("show"); }
    QString summary() const override {
        return QStringLiteral("Prints every field of a configuration file of any layout.");
    }
    QString synopsis() const override { return QStringLiteral("FILE [--json] [--show-secrets]"); }
    void declare(QCommandLineParser& parser) const override {
        parser.addPositionalArgument(
            "FILE", "A configuration file; older layouts are converted in memory only.");
        parser.addOption(FileVerbs::jsonOption());
        parser.addOption(FileVerbs::showSecretsOption());
    }
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        if (args.size() != 1)
            return Fail(ctx, kExitUsage, QStringLiteral("usage: vtrctl show ") + synopsis());
        const LoadedConfiguration loaded = FileVerbs::Load(args.at(0));
        // Read once here so that the text and JSON branches treat secrets alike.
        const bool secrets = parser.isSet(FileVerbs::showSecretsOption());
        const QString layout = LayoutName(loaded.layout);
        if (parser.isSet(FileVerbs::jsonOption())) {
            QJsonObject object = DescribeImage(loaded.image, secrets);
            // These two facts describe the file and not the converted image, so they are added
            // here; insert() would replace a key of the same name.
            object.insert(QStringLiteral("layout"), layout);
            object.insert(QStringLiteral("fileVersion"), loaded.versionText);
            ctx.out << QJsonDocument(object).toJson(QJsonDocument::Indented);
            return kExitOk;
        }
        // The line is built from up to three parts: a file in the current layout ends after the
        // layout name, while an early one gets both its quoted version text and the conversion
        // note.
        ctx.out << "Layout: " << layout;
        if (loaded.layout == FileLayout::Early)
            ctx.out << " (version text " << QuotedText(loaded.versionText) << " in the file)";
        if (loaded.layout != FileLayout::Current)
            ctx.out << ", converted to " << ConfigImage::kCurrentVersion
                    << " in memory; the file is unchanged";
        ctx.out << "\n" << DescribeImageText(loaded.image, secrets);
        return kExitOk;
    }
};

VTR_REGISTER_VERB(ShowVerb);

}  // namespace
