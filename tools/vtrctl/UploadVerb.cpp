/*
 * Sends chosen sections of a configuration file to one device. UploadVerb::run turns the options
 * into an UploadRequest, loads the file, resolves the host, runs one UploadJob and has report()
 * print what the job recorded. The job uploads directly or first runs a DownloadJob, whose done
 * signal leads through onDownloaded to the same upload() step. From there the engine's signals
 * drive onSection for progress and onUploaded for the outcome. UploadJob uses Q_OBJECT in a source
 * file, so its moc output has to be included at the end.
 */
#include <QRegularExpression>
#include <memory>

#include "DeviceVerbSupport.h"
#include "FileVerbSupport.h"
#include "Terminal.h"
#include "config/ImageDescription.h"
#include "config/ImageLayout.h"
#include "core/Bytes.h"
#include "core/VtrError.h"
#include "devices/DeviceStore.h"
#include "fleet/DownloadJob.h"
#include "net/DialogExchange.h"
#include "net/UploadEngine.h"
#include "protocol/LinkTimings.h"
#include "protocol/UploadPlan.h"

namespace {

// Joins the titles in the order given, for messages such as the list of sections that failed.
QString SectionTitles(const std::vector<int>& sections) {
    QStringList titles;
    for (int section : sections)
        titles << QString::fromLatin1(Section(section).title);
    return titles.join(QStringLiteral(", "));
}

// The sections 2..14 in which the two images differ; for the Users section and the other
// repeated ones any record counts. Texts compare up to their terminating zero.
UploadPlan::Selection ChangedSections(const ConfigImage& device, const ConfigImage& file) {
    UploadPlan::Selection selection;
    for (const FieldDifference& d : DiffImages(device, file, false)) {
        // The section is the part of the path before the first dot or bracket: "Users[3].name"
        // would be cut at index 5 to "Users". A path with neither gives -1 and is looked up whole.
        const int end = d.path.indexOf(QRegularExpression(QStringLiteral("[.\\[]")));
        const SectionDef* section = FindSection(end < 0 ? d.path : d.path.left(end));
        // Differences in the Header section are dropped, as it is not a section one can choose;
        // paths that match no section are dropped too. Several differing records of one section
        // tick the same number.
        if (section && section->number > kHeaderSection)
            selection.tickSection(section->number);
    }
    return selection;
}

// What the user asked for. In Sections mode the selection is complete before the job starts; in
// Changed mode it stays empty and the job works out its own after the download.
struct UploadRequest {
    enum class Mode { Sections, Changed };
    Mode mode = Mode::Sections;
    UploadPlan::Selection selection;
};

// Uploads the chosen sections; with --changed it first downloads the device's configuration
// and keeps only the sections that differ from the file.
class UploadJob : public DeviceVerbs::DeviceJob {
    Q_OBJECT

  public:
    // The device image starts as a copy of the file's image, so whatever the download does not
    // fill in equals the file and shows no difference. The store pointer is not owned and may be
    // null.
    UploadJob(DeviceVerbs::Host host, ConfigImage fileImage, const UploadRequest& request,
              int connectTimeoutMs, bool showProgress, DeviceStore* store)
        : DeviceJob(std::move(host)),
          image_(std::move(fileImage)),
          deviceImage_(image_),
          request_(request),
          connectTimeoutMs_(connectTimeoutMs),
          showProgress_(showProgress),
          engine_(exchange_, image_) {
        exchange_.setConnectTimeoutMs(connectTimeoutMs);
        // Without a store the slot is passed as -1 even if the host has one, so the two arguments
        // agree that there is no entry to mark.
        engine_.setRebootTarget(store, store ? host_.slot : -1);
        connect(&engine_, &UploadEngine::sectionFinished, this, &UploadJob::onSection);
        connect(&engine_, &UploadEngine::finished, this, &UploadJob::onUploaded);
    }

    const UploadPlan::Selection& selection() const { return selection_; }
    bool nothingChanged() const { return nothingChanged_; }
    const UploadResult& result() const { return result_; }
    // Sections the download could not fetch, sent because they may differ.
    QString unfetched() const { return unfetched_; }

    void start() override {
        if (request_.mode == UploadRequest::Mode::Sections) {
            // No download has run, so deviceImage_ is still the copy of the file and comparing
            // baud rates would find them equal whatever the device holds. Passing false makes
            // upload() report the rate as changed.
            upload(request_.selection, /*baudRateKnown=*/false);
            return;
        }
        download_ =
            std::make_unique<DownloadJob>(host_, deviceImage_, connectTimeoutMs_, showProgress_);
        // Connected before start() so that a download which ends immediately is not missed.
        connect(download_.get(), &DeviceJob::done, this, &UploadJob::onDownloaded);
        download_->start();
    }

  private:
    void onDownloaded() {
        // A failed download ends the job with the download's own exit code, and the upload engine
        // is not started. The prefix tells the user that reading failed and not sending.
        if (!download_->outcome().ok()) {
            fail(download_->outcome().exitCode,
                 QStringLiteral("while reading the device's configuration: ") +
                     download_->outcome().error);
            // The finished download is kept as a member and not deleted here, because this slot
            // can run inside its done signal, and its result is needed below.
            return;
        }
        UploadPlan::Selection selection = ChangedSections(deviceImage_, image_);
        // A region without an answer kept the file's bytes: it may differ all the same.
        for (int section : download_->result().unansweredSections()) {
            // These sections compare equal in ChangedSections because both images hold the file's
            // bytes, so they have to be ticked by hand. If sections 3 and 7 gave no answer and
            // only 5 differs, then 3, 5 and 7 are sent.
            if (section > kHeaderSection)
                selection.tickSection(section);
        }
        unfetched_ = download_->result().unansweredTitles();
        // Tested after the unanswered sections are added, so "nothing changed" is not reported
        // while a selectable section could not be read. The job succeeds without starting the
        // engine, and result() keeps its initial value.
        if (selection.isEmpty()) {
            selection_ = selection;
            nothingChanged_ = true;
            succeed();
            return;
        }
        upload(selection, /*baudRateKnown=*/true);
    }

    void upload(const UploadPlan::Selection& selection, bool baudRateKnown) {
        // Stored before the engine starts, because onSection uses the total for its "2 of 5" and
        // report() lists the selection afterwards.
        selection_ = selection;
        sectionTotal_ = static_cast<int>(UploadPlan::Sections(selection).size());
        // Without the device's own value a new baud rate cannot be ruled out, and a setting
        // that silently waits for a restart is worse than a reboot too many.
        engine_.setBaudRateChanged(!baudRateKnown ||
                                   deviceImage_.device().baudRate() != image_.device().baudRate());
        // A start that is refused has to end the job here, as the outcome is otherwise set from
        // the engine's finished signal.
        if (!engine_.start(host_.endpoint, host_.credentials, selection))
            fail(kExitConnection, QStringLiteral("the connection is in use"));
    }

    void onSection(const UploadSectionResult& section) {
        // Counted before the early return, so the number is right whether or not progress is
        // shown.
        ++sectionsDone_;
        if (!showProgress_)
            return;
        const QString line =
            QStringLiteral("Uploading to %1: %2 of %3  %4 %5")
                .arg(DeviceVerbs::HostLabel(host_))
                .arg(sectionsDone_)
                .arg(sectionTotal_)
                .arg(QString::fromLatin1(Section(section.section).title), section.labelText());
        Terminal::ShowProgress(line);
        progressShown_ = true;
    }

    void onUploaded(const UploadResult& result) {
        // Copied because report() reads it after the job has ended.
        result_ = result;
        // Closes the progress line before an outcome is set, so that later output starts on a line
        // of its own. The flag limits this to a line that this job opened.
        if (progressShown_)
            Terminal::EndProgress();
        // Each case ends in succeed(), fail() or failLink(), which set the outcome that report()
        // reads. A new status needs a case that does the same, or the job would end here without
        // one.
        switch (result.status) {
            case UploadResult::Status::Completed:
                // Completed means that the engine went through to its end, not that every section
                // arrived. One failed section is enough to fail the job: if two of four failed,
                // the message names those two, with the link error in front when there was one.
                if (result.allSucceeded()) {
                    succeed();
                } else {
                    std::vector<int> failed;
                    for (const UploadSectionResult& section : result.sections) {
                        if (!section.ok())
                            failed.push_back(section.section);
                    }
                    const QString sections = SectionTitles(failed);
                    // A lost connection is named: waiting longer would not have helped.
                    fail(kExitConnection, result.error.message.isEmpty()
                                              ? QStringLiteral("no answer for %1").arg(sections)
                                              : QStringLiteral("%1; not uploaded: %2")
                                                    .arg(DeviceVerbs::DescribeLinkError(
                                                             result.error, connectTimeoutMs_),
                                                         sections));
                }
                return;
            case UploadResult::Status::HeaderRefused:
                // The device may refuse without giving a code, so the general text stands in when
                // the optional is empty.
                fail(kExitRefused, result.headerCode
                                       ? DeviceVerbs::RefusalText(*result.headerCode)
                                       : QStringLiteral("the device refused the configuration"));
                return;
            case UploadResult::Status::NoHeaderResponse:
                // Tells a link that broke from a device that stayed silent. With an error text the
                // cause is named; without one the message gives the time limit for the Header
                // section. In both cases no chosen section has been sent.
                if (!result.error.message.isEmpty()) {
                    fail(kExitConnection,
                         QStringLiteral("%1 before answering the Header section; nothing was "
                                        "sent")
                             .arg(DeviceVerbs::DescribeLinkError(result.error, connectTimeoutMs_)));
                    return;
                }
                fail(kExitConnection, QStringLiteral("no answer within %1 ms to the Header "
                                                     "section; nothing was sent")
                                          .arg(UploadPlan::HeaderReplyLimitMs()));
                return;
            case UploadResult::Status::ConnectionFailed:
                failLink(result.error, connectTimeoutMs_);
                return;
            case UploadResult::Status::Cancelled:
                fail(kExitConnection, QStringLiteral("the upload was cancelled"));
                return;
        }
    }

    // The order of these members matters, since they are constructed as declared: deviceImage_
    // copies image_, and engine_ is given exchange_ and image_. All three sources must therefore
    // stand above their users, which also makes the engine go first on destruction.
    ConfigImage image_;
    ConfigImage deviceImage_;
    UploadRequest request_;
    int connectTimeoutMs_;
    bool showProgress_;
    DialogExchange exchange_;
    UploadEngine engine_;
    std::unique_ptr<DownloadJob> download_;
    UploadPlan::Selection selection_;
    UploadResult result_;
    QString unfetched_;
    bool nothingChanged_ = false;
    int sectionTotal_ = 0;
    int sectionsDone_ = 0;
    bool progressShown_ = false;
};

// Serves both the help text and the message for an unknown section, so the two lists cannot
// differ. The loop starts at the Device section, which leaves out the Header that parseSections
// refuses.
QString SectionNames() {
    QStringList names;
    for (int n = kDeviceSection; n <= kLastSection; ++n)
        names << QString::fromLatin1(Section(n).shortName);
    return names.join(QLatin1Char(','));
}

class UploadVerb : public Verb {
  public:
    QString name() const override { return QStringLiteral("upload"); }
    QString summary() const override {
        return QStringLiteral("Sends sections of a configuration file to a device.");
    }
    QString synopsis() const override {
        return QStringLiteral(
            "HOST FILE (--sections LIST | --all | --changed) [--store FILE] "
            "[--port N] [-u NAME] [--password-file FILE | --password-script CMD]");
    }
    void declare(QCommandLineParser& parser) const override {
        parser.setApplicationDescription(
            QStringLiteral(
                "Sends sections of a configuration file to a device: the Header section first,\n"
                "which lets the device refuse a configuration for another model or the user,\n"
                "then each chosen section, with one result line per section.\n"
                "  --sections LIST  comma-separated: %1\n"
                "  --all            every section\n"
                "  --changed        downloads the device's configuration first and sends only\n"
                "                   the sections that differ from the file\n"
                "Sections that take effect only after a restart mark the device in the device\n"
                "list store as waiting for a reboot (see \"vtrctl reboot\").\n\n")
                .arg(SectionNames()) +
            DeviceVerbs::CredentialsHelp() +
            QStringLiteral("\n\nExit codes: 0 every section sent, 1 refused by the device, 2 "
                           "usage, 3 connection or time-out (also when a section got no "
                           "answer), 4 file error."));
        parser.addPositionalArgument(QStringLiteral("HOST"),
                                     QStringLiteral("The device's address or name."));
        parser.addPositionalArgument(QStringLiteral("FILE"),
                                     QStringLiteral("A configuration file of any layout."));
        parser.addOption(sectionsOption_);
        parser.addOption(allOption_);
        parser.addOption(changedOption_);
        DeviceVerbs::DeclareDeviceOptions(parser);
    }

    int run(CliContext& ctx, const QCommandLineParser& parser) override {
        const QStringList args = parser.positionalArguments();
        if (args.size() != 2)
            return Fail(ctx, kExitUsage, QStringLiteral("usage: vtrctl upload ") + synopsis());
        // Counts the options given, so that none (0) and a combination such as --all with
        // --changed (2) are caught by one test. The branches below can then take --sections as the
        // remaining case.
        const int modes = (parser.isSet(sectionsOption_) ? 1 : 0) +
                          (parser.isSet(allOption_) ? 1 : 0) +
                          (parser.isSet(changedOption_) ? 1 : 0);
        if (modes != 1)
            return Fail(ctx, kExitUsage,
                        QStringLiteral("choose exactly one of --sections LIST, --all and "
                                       "--changed"));
        UploadRequest request;
        if (parser.isSet(changedOption_)) {
            // The selection is left empty on purpose: onDownloaded computes it, and start() does
            // not read it in this mode.
            request.mode = UploadRequest::Mode::Changed;
        } else if (parser.isSet(allOption_)) {
            request.selection = UploadPlan::Selection::all();
        } else {
            QString bad;
            if (!parseSections(parser.value(sectionsOption_), &request.selection, &bad))
                return Fail(ctx, kExitUsage,
                            QStringLiteral("--sections: unknown section \"%1\"; the sections "
                                           "are %2")
                                .arg(Bytes::printable(bad), SectionNames()));
        }

        // The file is loaded before the host is resolved and the job is made, so nothing has been
        // sent to the device when a problem with the file comes up.
        const LoadedConfiguration loaded = FileVerbs::Load(args.at(1));
        DeviceVerbs::UsageProblem problem;
        // Only the first argument names a host; the second is the file. One argument may still
        // resolve to several hosts, which the size check below turns into a usage error.
        const auto hosts = DeviceVerbs::ResolveHosts(ctx, parser, args.mid(0, 1), true, &problem);
        if (!hosts)
            return Fail(ctx, problem.code, problem.message);
        if (hosts->size() != 1)
            return Fail(ctx, kExitUsage,
                        QStringLiteral("upload sends to one device; \"%1\" names %2")
                            .arg(Bytes::printable(args.at(0)))
                            .arg(hosts->size()));
        const DeviceVerbs::Host& host = hosts->front();
        const QString label = DeviceVerbs::HostLabel(host);

        std::unique_ptr<DeviceStore> store;
        // A negative slot means there is no list entry to mark for a reboot, so the store is
        // opened for writing only when one exists. It is declared before the job, which holds a
        // plain pointer to it, and so outlives it.
        if (host.slot >= 0)
            store = DeviceVerbs::OpenExistingStoreForWriting(DeviceVerbs::StorePath(ctx, parser));

        UploadJob job(host, loaded.image, request, ctx.settings.exchangeTimeoutMs,
                      DeviceVerbs::StderrIsTerminal(), store.get());
        // The job is read by report() right after this call, so it must have finished by the time
        // the call returns.
        DeviceVerbs::RunJobs({&job});
        return report(ctx, job, label, request);
    }

  private:
    static bool parseSections(const QString& list, UploadPlan::Selection* selection, QString* bad) {
        // Parts are trimmed, so "a, b" works like "a,b". On the first unknown name, or on the
        // Header section, the name is handed back in bad. Sections ticked before it stay in the
        // selection, which the caller then discards by returning.
        for (const QString& part : list.split(QLatin1Char(','))) {
            const QString name = part.trimmed();
            const SectionDef* section = FindSection(name);
            if (!section || section->number == kHeaderSection) {
                *bad = name;
                return false;
            }
            selection->tickSection(section->number);
        }
        return true;
    }

    // Prints notes and results in the order they matter to the user and picks the exit code.
    // Sections are listed even when the job failed, so that it is clear which ones the device
    // already holds.
    static int report(CliContext& ctx, const UploadJob& job, const QString& label,
                      const UploadRequest& request) {
        if (!job.unfetched().isEmpty())
            ctx.err << "vtrctl: " << label << ": could not read " << job.unfetched()
                    << " from the device; sending them as they are in the file\n";
        if (job.nothingChanged()) {
            ctx.out << label << ": the device already holds this configuration; nothing sent\n";
            return kExitOk;
        }
        const UploadResult& result = job.result();
        // A failed job skips this line, because the selection may be empty when the download
        // failed, and the failure message names what was not sent.
        if (request.mode == UploadRequest::Mode::Changed && job.outcome().ok())
            ctx.out << label << ": changed sections: "
                    << SectionTitles(UploadPlan::Sections(job.selection())) << "\n";
        for (const UploadSectionResult& section : result.sections) {
            ctx.out << "  " << QString::fromLatin1(Section(section.section).title).leftJustified(15)
                    << section.labelText();
            // A negative limit means that there is no time to quote, so the label stands alone.
            if (!section.ok() && section.timeOutMs >= 0)
                ctx.out << " (no answer within " << section.timeOutMs << " ms)";
            ctx.out << "\n";
        }
        if (!result.rebootMarkError.isEmpty())
            ctx.err << "vtrctl: " << label << ": the device list could not be marked for a reboot: "
                    << result.rebootMarkError << "\n";
        if (result.rebootNeeded)
            ctx.out << label << ": restart the device for the new settings to take effect "
                    << "(vtrctl reboot " << job.host().given << ")\n";
        // Flushed before the error is reported, so that the section lines come first when both
        // streams go to the same place.
        ctx.out.flush();
        if (!job.outcome().ok())
            return Fail(ctx, job.outcome().exitCode,
                        label + QStringLiteral(": ") + job.outcome().error);
        ctx.out << label << ": upload complete\n";
        // All sections were sent, but the pending reboot was not recorded in the device list. The
        // exit code tells scripts about that even though "upload complete" is printed.
        if (!result.rebootMarkError.isEmpty())
            return kExitFile;
        return kExitOk;
    }

    const QCommandLineOption sectionsOption_{
        QStringLiteral("sections"), QStringLiteral("The sections to send, comma-separated."),
        QStringLiteral("LIST")};
    const QCommandLineOption allOption_{QStringLiteral("all"),
                                        QStringLiteral("Sends every section.")};
    const QCommandLineOption changedOption_{
        QStringLiteral("changed"), QStringLiteral("Sends only the sections the device holds "
                                                  "differently.")};
};

VTR_REGISTER_VERB(UploadVerb);

}  // namespace

#include "UploadVerb.moc"
