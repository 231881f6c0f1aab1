#include <QDir>

#include "DeviceVerbSupport.h"
#include "DownloadJob.h"
#include "FileVerbSupport.h"
#include "config/ConfigFile.h"

namespace {

class DownloadVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("download"); }
    QString summary() const override {
        return QStringLiteral("Saves a device's whole configuration into a file.");
    }
    QString synopsis() const override {
        return QStringLiteral(
            "HOST -o FILE [--force] [--allow-partial] [--store FILE] [--port N] "
            "[-u NAME] [--password-file FILE]");
    }
    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(
            QStringLiteral(
                "Fetches a device's whole configuration and writes it as a configuration file\n"
                "(layout 1.60). When some requests get no answer, nothing is written and the\n"
                "sections concerned are named, unless --allow-partial is given: the file then\n"
                "holds zeros in those sections. Without the Header section nothing is written,\n"
                "whatever the options. Progress is shown on a terminal.\n\n") +
            DeviceVerbs::CredentialsHelp() +
            QStringLiteral("\n\nExit codes: 0 saved, 1 refused by the device (or firmware it "
                           "cannot read), 2 usage, 3 connection, time-out or unanswered "
                           "requests, 4 file error."));
        parser.addPositionalArgument(QStringLiteral("HOST"),
                                     QStringLiteral("The device's address or name."));
        parser.addOption(FileVerbs::outputOption());
        parser.addOption(FileVerbs::forceOption());
        parser.addOption(allowPartialOption_);
        DeviceVerbs::DeclareDeviceOptions(parser);
    }
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        if (args.size() != 1)
            return Fail(ctx, kExitUsage, QStringLiteral("usage: vtrctl download ") + synopsis());
        int code = kExitOk;
        const QString path = FileVerbs::OutputPath(ctx, parser, &code);
        if (path.isEmpty())
            return code;
        DeviceVerbs::UsageProblem problem;
        const auto hosts = DeviceVerbs::ResolveHosts(ctx, parser, args, true, &problem);
        if (!hosts)
            return Fail(ctx, problem.code, problem.message);
        const DeviceVerbs::Host& host = hosts->front();
        const QString label = DeviceVerbs::HostLabel(host);

        ConfigImage image;
        DownloadJob job(host, image, ctx.settings.exchangeTimeoutMs,
                        DeviceVerbs::StderrIsTerminal());
        DeviceVerbs::RunJobs({&job});
        if (!job.outcome().ok())
            return Fail(ctx, job.outcome().exitCode,
                        label + QStringLiteral(": ") + job.outcome().error);

        // Without the Header the image says nothing about the device (not even its model or
        // user count): there is no partial configuration worth keeping.
        if (job.result().unansweredSections().contains(kHeaderSection))
            return Fail(ctx, kExitConnection,
                        QStringLiteral("%1: no answer to the request for the Header section; "
                                       "nothing was written.")
                            .arg(label));

        const int unanswered = job.result().unansweredCount();
        if (unanswered > 0 && !parser.isSet(allowPartialOption_))
            return Fail(ctx, kExitConnection,
                        QStringLiteral("%1: no answer to %2 of %3 requests (%4); nothing was "
                                       "written. Add --allow-partial to keep what came.")
                            .arg(label)
                            .arg(unanswered)
                            .arg(job.result().requests.size())
                            .arg(job.result().unansweredTitles()));

        SaveConfigFile(path, image);
        const QString shownPath = QDir::toNativeSeparators(path);
        if (unanswered > 0) {
            ctx.err << "vtrctl: " << label << ": no answer to " << unanswered << " of "
                    << job.result().requests.size() << " requests ("
                    << job.result().unansweredTitles() << "); those sections are incomplete in "
                    << shownPath << "\n";
            ctx.err.flush();
        }
        ctx.out << label << ": configuration of \"" << DeviceVerbs::Printable(image.device().name())
                << "\" saved to " << shownPath << (unanswered > 0 ? " (partial)" : "") << "\n";
        return kExitOk;
    }

  private:
    const QCommandLineOption allowPartialOption_{
        QStringLiteral("allow-partial"),
        QStringLiteral("Writes the file even when some requests got no answer.")};
};

VTR_REGISTER_VERB(DownloadVerb);

}  // namespace
