/*
 * Downloads the configuration of one or more devices and saves each as a file. run() checks the
 * command line, resolves the hosts and gives HostReport a factory that makes one job per host.
 * Each job fills its own image, and completed() decides whether and where that image is written.
 * The jobs copy the same SaveRules, whose set of written paths is shared between the copies, so
 * they can tell when two devices end up with the same path. describe() and line() report from
 * savedPath_ and incomplete_, which are set only after a successful save.
 */
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <memory>

#include "DeviceVerbSupport.h"
#include "FileVerbSupport.h"
#include "HostReport.h"
#include "config/ConfigFile.h"
#include "core/Bytes.h"
#include "core/VtrError.h"
#include "fleet/DownloadJob.h"
#include "fleet/StatusReport.h"

namespace {

// Where and how a download is saved.
struct SaveRules {
    // Empty when --output-dir is used; completed() tells the two modes apart by this alone.
    QString file;       // -o FILE: this file
    QString directory;  // --output-dir DIR: the name the window proposes, in DIR
    bool force = false;
    bool allowPartial = false;
    // 0 means never give up, so run() refuses a typed 0 and leaves this value when the option is
    // absent.
    int giveUpAfter = 0;
    // The files written by this run: two devices with the same proposed name never overwrite
    // each other, even with --force.
    std::shared_ptr<QSet<QString>> written = std::make_shared<QSet<QString>>();
};

// A download that ends in a file: nothing is written without the Header, nor with unanswered
// requests unless partial files are allowed.
class DownloadFileJob : public DownloadJob {
    Q_OBJECT

  public:
    // The base class is constructed before image_, so what it receives is a reference to a member
    // that does not exist yet: the base constructor may keep it but must not read through it.
    DownloadFileJob(DeviceVerbs::Host host, const SaveRules& rules, int connectTimeoutMs,
                    bool showProgress)
        : DownloadJob(std::move(host), image_, connectTimeoutMs, showProgress), rules_(rules) {
        setGiveUpAfter(rules.giveUpAfter);
    }

    // Empty until the file has been written. describe() takes an empty path to mean that nothing
    // was saved.
    const QString& savedPath() const { return savedPath_; }
    // Partly saved: the sections without a usable answer, in words, when any.
    QString incompleteSections() const { return incomplete_; }

    // Fills the host's JSON entry for successes and failures alike. The keys are the same in both
    // cases: without a saved file, file, device and model get an empty JsonOut, as the image may
    // then hold nothing that came from the device.
    void describe(JsonOut& entry) const override {
        entry.insert("file", savedPath_.isEmpty() ? JsonOut()
                                                  : JsonOut(QDir::toNativeSeparators(savedPath_)));
        entry.insert("device", savedPath_.isEmpty() ? JsonOut() : JsonOut(image().device().name()));
        // What the Header says of the model: measured inputs, modem, current rating.
        const auto header = image().header();
        entry.insert("model",
                     savedPath_.isEmpty()
                         ? JsonOut()
                         : JsonOut::Object(
                               {{"inputs", header.inputCount()},
                                {"modem", header.modemFitted() != 0},
                                {"rating", StatusReport::CurrentValue(header.currentRating())}}));
        // These lists come from the download's result, not from the save, so a run that refused to
        // write a partial file still names the sections concerned.
        JsonOut unanswered = JsonOut::Array();
        JsonOut wrongSize = JsonOut::Array();
        for (int section : result().unansweredSections())
            unanswered.append(QString::fromLatin1(Section(section).title));
        for (int section : result().wrongSizeSections())
            wrongSize.append(QString::fromLatin1(Section(section).title));
        // True only for a file that was saved with gaps. A download with unanswered requests that
        // wrote nothing reports false here, next to a list of unanswered sections that is not
        // empty.
        entry.insert("partial", !incomplete_.isEmpty());
        entry.insert("unanswered", std::move(unanswered));
        entry.insert("wrongSize", std::move(wrongSize));
    }

    // Makes sense only after a successful save, since it prints savedPath_ without checking it;
    // the printer asks for it only when the outcome is ok.
    QString line() const override {
        // The file's name holds the device's name: shown, it must not drive the terminal.
        return QStringLiteral("configuration of \"%1\" saved to %2%3")
            .arg(Bytes::printable(image().device().name()),
                 Bytes::printable(QDir::toNativeSeparators(savedPath_)),
                 incomplete_.isEmpty() ? QString()
                                       : QStringLiteral(" (partial: %1)").arg(incomplete_));
    }

  protected:
    // Decides what becomes of the downloaded image. The tests run from the download's content to
    // the target path, and each failure returns before SaveConfigFile is reached, so a refused
    // download leaves the disk as it was.
    void completed() override {
        // Without the Header the image says nothing about the device (not even its model or
        // user count): there is no partial configuration worth keeping.
        const QString incomplete = QString::fromLatin1(DeviceVerbs::ErrorKind::kIncomplete);
        const bool wrongSize = !result().wrongSizeSections().isEmpty();
        // Tested before allowPartial is looked at, so that option cannot let a file without the
        // Header through. The wrong-size list only refines the wording: a Header reply of the
        // wrong size is expected in the unanswered list too.
        if (result().unansweredSections().contains(kHeaderSection)) {
            fail(kExitConnection,
                 QStringLiteral("%1 to the request for the Header section; nothing was written.")
                     .arg(result().wrongSizeSections().contains(kHeaderSection)
                              ? QStringLiteral("reply of the wrong size")
                              : QStringLiteral("no answer")),
                 incomplete);
            return;
        }
        const int unanswered = result().unansweredCount();
        // With 2 of 40 requests unanswered and no --allow-partial, the job fails with "no answer
        // to 2 of 40 requests" and the section titles. With the option it goes on, and the gap is
        // recorded after the save.
        if (unanswered > 0 && !rules_.allowPartial) {
            fail(kExitConnection,
                 QStringLiteral("%1 to %2 of %3 requests (%4); nothing was written. Add "
                                "--allow-partial to keep what came.")
                     .arg(wrongSize ? QStringLiteral("no usable reply")
                                    : QStringLiteral("no answer"))
                     .arg(unanswered)
                     .arg(result().requests.size())
                     .arg(wrongSize ? result().unansweredText() : result().unansweredTitles()),
                 incomplete);
            return;
        }
        // The name in the directory is known only now, because it comes from the download's
        // result. A -o path is taken as given.
        const QString path = rules_.file.isEmpty()
                                 ? QDir(rules_.directory).filePath(result().proposedFileName)
                                 : rules_.file;
        // The set of written files holds absolute paths, so the lookup and the later insert must
        // both use this form and not the path as typed.
        const QString absolute = QFileInfo(path).absoluteFilePath();
        // This comes before the test for an existing file. The first device's file is on disk by
        // now, so the other test would advise --force, and with --force set it would let the
        // second device replace the first one's file.
        if (rules_.written->contains(absolute)) {
            fail(kExitFile, QStringLiteral("%1 was just written for another device; nothing was "
                                           "written")
                                .arg(Bytes::printable(QDir::toNativeSeparators(path))));
            return;
        }
        // Only for --output-dir: a -o file went through the same test in FileVerbs::OutputPath
        // before the download began.
        if (rules_.file.isEmpty() && QFileInfo::exists(path) && !rules_.force) {
            fail(kExitFile,
                 QStringLiteral("%1 exists; add --force to replace it; nothing was written")
                     .arg(Bytes::printable(QDir::toNativeSeparators(path))));
            return;
        }
        // A failed save becomes the outcome of this host alone, so the other hosts of the run go
        // on. Only VtrError and what derives from it is caught.
        try {
            SaveConfigFile(path, image_);
        } catch (const VtrError& e) {
            fail(kExitFile, e.message());
            return;
        }
        // Set after the save has returned, never before: a path stored earlier would make
        // describe() report a file that was not written.
        savedPath_ = path;
        // Entered only on success, so a failed save does not block the path for another device.
        rules_.written->insert(absolute);
        if (unanswered > 0)
            incomplete_ = result().unansweredText();
        succeed();
    }

  private:
    // Each job has its own image, so downloads running side by side do not mix. Sections without
    // an answer keep what it held at the start.
    ConfigImage image_;
    // A copy, but its written pointer leads to the one set that all jobs of the run share. Giving
    // each job a new set would lose the check for equal names.
    SaveRules rules_;
    QString savedPath_;
    QString incomplete_;
};

// The command itself. It holds no state from one run to the next: its only members are constant
// option descriptions, and all that a run decides lives in run().
class DownloadVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("download"); }
    QString summary() const override {
        return QStringLiteral("Saves the whole configuration of one or more devices into files.");
    }
    QString synopsis() const override {
        return QStringLiteral(
            "HOST... (-o FILE | --output-dir DIR) [--force] [--allow-partial] "
            "[--give-up-after N] [--timeout SECONDS] [--json | --json-lines | --verbose] "
            "[--ordered] [--store FILE] [--port N] [-u NAME] [--password-file FILE | "
            "--password-script CMD]");
    }
    // Every option that run() asks for has to be added here first, including those that
    // OutputPath() and ReadOptions() look up in the parser on its behalf.
    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(
            QStringLiteral(
                "Fetches a device's whole configuration and writes it as a configuration file\n"
                "(layout 1.60): to -o FILE for one device, or with --output-dir DIR for any\n"
                "number, each to DIR under the name the window proposes after a download\n"
                "(\"Vtr-NAME-ADDRESS.vtrcfg\"). When some requests get no answer, nothing is\n"
                "written and the sections concerned are named, unless --allow-partial is given:\n"
                "the file then holds zeros in those sections. Without the Header section nothing\n"
                "is written, whatever the options. --give-up-after N ends a download after N\n"
                "requests in a row without an answer instead of trying every one. Progress is\n"
                "shown on a terminal when one device is downloaded.\n\n") +
            DeviceVerbs::CredentialsHelp() +
            QStringLiteral("\n\nExit codes: 0 saved, 1 refused by the device (or firmware it "
                           "cannot read), 2 usage, 3 connection, time-out or unanswered "
                           "requests, 4 file error; for several hosts the most severe "
                           "(2 > 4 > 3 > 1)."));
        parser.addPositionalArgument(QStringLiteral("HOST"),
                                     QStringLiteral("Device addresses or names."),
                                     QStringLiteral("HOST..."));
        parser.addOption(FileVerbs::outputOption());
        parser.addOption(outputDirOption_);
        parser.addOption(FileVerbs::forceOption());
        parser.addOption(allowPartialOption_);
        parser.addOption(giveUpAfterOption_);
        DeviceVerbs::DeclareDeviceOptions(parser);
        HostReport::DeclareOptions(parser);
    }
    // Usage and path errors are reported before the hosts are resolved, so a mistyped option costs
    // no network traffic. Each early return carries the exit code of its own kind of error.
    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        if (args.isEmpty())
            return Fail(ctx, kExitUsage, QStringLiteral("usage: vtrctl download ") + synopsis());
        DeviceVerbs::UsageProblem problem;
        HostReport::Options report;
        if (!HostReport::ReadOptions(parser, &report, &problem))
            return Fail(ctx, problem.code, problem.message);

        SaveRules rules;
        rules.force = parser.isSet(FileVerbs::forceOption());
        rules.allowPartial = parser.isSet(allowPartialOption_);
        const bool toFile = parser.isSet(FileVerbs::outputOption());
        const bool toDirectory = parser.isSet(outputDirOption_);
        // Equal flags cover both mistakes at once: neither option given, or both.
        if (toFile == toDirectory)
            return Fail(ctx, kExitUsage,
                        QStringLiteral("give either -o FILE (one device) or --output-dir DIR"));
        // Catches several arguments before any of them is resolved. One argument can still stand
        // for several devices, which is tested again once the hosts are known.
        if (toFile && args.size() > 1)
            return Fail(ctx, kExitUsage,
                        QStringLiteral("several devices need --output-dir DIR instead of -o FILE"));
        // OutputPath() has already printed its message when it returns an empty path, so only its
        // code is passed on; calling Fail here would report the error twice.
        if (toFile) {
            int code = kExitOk;
            rules.file = FileVerbs::OutputPath(ctx, parser, &code);
            if (rules.file.isEmpty())
                return code;
        } else {
            // The folder must exist already; it is not created. An empty value is refused here as
            // well.
            rules.directory = parser.value(outputDirOption_);
            if (!QFileInfo(rules.directory).isDir())
                return Fail(ctx, kExitFile,
                            QStringLiteral("--output-dir %1 is not a folder")
                                .arg(QDir::toNativeSeparators(rules.directory)));
        }
        // toInt clears ok for text such as "abc". A value of 0 or less parses but is refused too,
        // as 0 would silently turn the limit off.
        if (parser.isSet(giveUpAfterOption_)) {
            bool ok = false;
            rules.giveUpAfter = parser.value(giveUpAfterOption_).toInt(&ok);
            if (!ok || rules.giveUpAfter < 1)
                return Fail(ctx, kExitUsage,
                            QStringLiteral("--give-up-after needs a number of requests (1 or "
                                           "more)"));
        }

        const auto hosts = DeviceVerbs::ResolveFleet(ctx, parser, args, true, &problem);
        if (!hosts)
            return Fail(ctx, problem.code, problem.message);
        // A single argument such as "127.0.7.[1-17]" passes the count of arguments above but names
        // 17 devices, which one file cannot hold.
        if (toFile && hosts->size() > 1)
            return Fail(ctx, kExitUsage,
                        QStringLiteral("\"%1\" names %2 devices; several devices need "
                                       "--output-dir DIR instead of -o FILE")
                            .arg(Bytes::printable(args.first()))
                            .arg(hosts->size()));
        // Progress lines of several devices at once would overwrite each other.
        const bool showProgress = hosts->size() == 1 && DeviceVerbs::StderrIsTerminal() &&
                                  report.format != HostReport::Format::JsonLines;
        // The lambda captures run()'s locals by reference. That holds because the jobs are made
        // and run to their end before RunForEach returns; each job takes its own copy of the
        // rules. The settings' exchange time-out is what the job receives as its connect time-out.
        return HostReport::RunForEach(ctx, report, *hosts, [&](const DeviceVerbs::Host& host) {
            return std::make_unique<DownloadFileJob>(host, rules, ctx.settings.exchangeTimeoutMs,
                                                     showProgress);
        });
    }

  private:
    // The options are members so that declare() and run() use the same objects, and a name is
    // spelled in one place only.
    const QCommandLineOption outputDirOption_{
        QStringLiteral("output-dir"),
        QStringLiteral("Writes each device's file into DIR, named as the window proposes."),
        QStringLiteral("DIR")};
    const QCommandLineOption allowPartialOption_{
        QStringLiteral("allow-partial"),
        QStringLiteral("Writes the file even when some requests got no answer.")};
    const QCommandLineOption giveUpAfterOption_{
        QStringLiteral("give-up-after"),
        QStringLiteral("Ends a download after N requests in a row without an answer."),
        QStringLiteral("N")};
};

VTR_REGISTER_VERB(DownloadVerb);

}  // namespace

#include "DownloadVerb.moc"
