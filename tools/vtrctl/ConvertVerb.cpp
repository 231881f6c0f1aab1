/*
 * Converts one configuration file to the current layout. The run checks its arguments, settles the
 * output path, loads the input into an image, saves that image and reports both paths and layouts.
 * The output path is settled before the input is loaded, so a refused path ends the run without
 * reading OLD.
 */
#include <QDir>

#include "FileVerbSupport.h"

namespace {

// Writes any layout as a 1.60 file. The input is read whole before anything is written, so
// "-o" may name the input itself (with --force) to convert it in place, atomically.
class ConvertVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("convert"); }
    QString summary() const override {
        return QStringLiteral("Writes a configuration file of an older layout as layout 1.60.");
    }
    QString synopsis() const override { return QStringLiteral("OLD -o NEW [--force]"); }
    void declare(QCommandLineParser& parser) const override {
        parser.addPositionalArgument(
            "OLD",
            "A configuration file of any layout. -o may name OLD itself (with --force): "
            "it is read whole first and replaced in one step.");
        parser.addOption(FileVerbs::outputOption());
        parser.addOption(FileVerbs::forceOption());
    }
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        if (args.size() != 1)
            return Fail(ctx, kExitUsage, QStringLiteral("usage: vtrctl convert ") + synopsis());
        int code = kExitOk;
        // An empty path means that there is nothing to write to, and the exit code is then
        // whatever the helper left in code.
        const QString path = FileVerbs::OutputPath(ctx, parser, &code);
        if (path.isEmpty())
            return code;
        LoadedConfiguration loaded = FileVerbs::Load(args.at(0));
        SaveConfigFile(path, loaded.image);
        // The layout named last is the one found in the input; the image itself is saved as
        // kCurrentVersion.
        ctx.out << "Wrote " << QDir::toNativeSeparators(path) << " (layout "
                << ConfigImage::kCurrentVersion << ") from " << QDir::toNativeSeparators(args.at(0))
                << " (layout " << LayoutName(loaded.layout) << ")\n";
        return kExitOk;
    }
};

VTR_REGISTER_VERB(ConvertVerb);

}  // namespace
