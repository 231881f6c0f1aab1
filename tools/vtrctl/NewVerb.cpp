/*
 * Implements the "new" verb, which writes a configuration file for a named model. The run looks up
 * the model, settles the output path, fills a ConfigImage from the model and the settings, and
 * saves it. Usage errors end the run before the image is built.
 */
#include <QDir>

#include "FileVerbSupport.h"
#include "config/ModelCatalogue.h"

namespace {

// Builds the list from the catalogue by walking the tags from 0, so the help and the error message
// name the same models in the same order.
QString modelList() {
    QStringList names;
    for (int tag = 0; tag < kModelCount; ++tag)
        names << QString::fromLatin1(ModelByTag(tag).text);
    return names.join(QStringLiteral(", "));
}

class NewVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("new"); }
    QString summary() const override {
        return QStringLiteral("Writes a new configuration file for a model.");
    }
    QString synopsis() const override { return QStringLiteral("MODEL -o FILE [--force]"); }
    void declare(QCommandLineParser& parser) const override {
        parser.addPositionalArgument("MODEL", "The model, exactly as named: " + modelList() + ".");
        parser.addOption(FileVerbs::outputOption());
        parser.addOption(FileVerbs::forceOption());
    }
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        if (args.size() != 1)
            return Fail(ctx, kExitUsage, QStringLiteral("usage: vtrctl new ") + synopsis());
        const ModelInfo* model = FindModel(args.at(0));
        if (!model)
            return Fail(ctx, kExitUsage,
                        QStringLiteral("unknown model \"%1\"; the models are %2")
                            .arg(args.at(0), modelList()));
        int code = kExitOk;
        const QString path = FileVerbs::OutputPath(ctx, parser, &code);
        // An empty path means there is nowhere to write; the exit code is then the one OutputPath
        // left in code.
        if (path.isEmpty())
            return code;

        ConfigImage image;
        MakeNewConfiguration(image, *model, ctx.settings);
        SaveConfigFile(path, image);
        ctx.out << "Wrote a new " << model->text << " configuration to "
                << QDir::toNativeSeparators(path) << "\n";
        return kExitOk;
    }
};

VTR_REGISTER_VERB(NewVerb);

}  // namespace
