/*
 * Runs a download engine over the job's own exchange and turns the engine's signals into the job's
 * outcome. start() hands over the endpoint and credentials, progress signals become lines for the
 * sink, and the finished signal ends in completed() or in a failure. The sink and the reply bound
 * are shared by the whole process. The sink is looked up at each use, but the bound is read in the
 * constructor, so a later change does not reach jobs already made.
 */
#include "fleet/DownloadJob.h"

#include <algorithm>

#include "config/ImageLayout.h"
#include "protocol/LinkTimings.h"

namespace {

// Built at the first call, so setting the sink does not depend on the order in which static
// objects of different files are initialised.
DownloadJob::ProgressSink& progressSink() {
    static DownloadJob::ProgressSink sink;
    return sink;
}

int replyBoundMs = 0;

}  // namespace

void DownloadJob::SetProgressSink(ProgressSink sink) {
    progressSink() = std::move(sink);
}

void DownloadJob::SetReplyBoundMs(int ms) {
    replyBoundMs = ms;
}

// engine_ is given exchange_ as it is built, so the header must keep exchange_ declared before
// engine_: members are built in declaration order, whatever the order written here.
DownloadJob::DownloadJob(FleetHost host, ConfigImage& image, int connectTimeoutMs,
                         bool showProgress)
    : DeviceJob(std::move(host)),
      image_(image),
      engine_(exchange_, image),
      connectTimeoutMs_(connectTimeoutMs),
      showProgress_(showProgress) {
    exchange_.setConnectTimeoutMs(connectTimeoutMs);
    // A bound on the whole run shortens the wait for each reply as well.
    if (replyBoundMs > 0)
        engine_.setReplyLimitMs(std::min(LinkTimings::kDownloadReplyMs, replyBoundMs));
    connect(&engine_, &DownloadEngine::progress, this, &DownloadJob::onProgress);
    connect(&engine_, &DownloadEngine::finished, this, &DownloadJob::onFinished);
}

void DownloadJob::start() {
    if (!engine_.start(host_.endpoint, host_.credentials))
        fail(kExitConnection, QStringLiteral("the connection is in use"));
}

// The count is kept here as well as in the engine because the failure message in onFinished()
// quotes it.
void DownloadJob::setGiveUpAfter(int count) {
    giveUpAfter_ = count;
    engine_.setGiveUpAfterUnanswered(count);
}

void DownloadJob::onProgress(int value, int maximum, const QString& text) {
    if (!showProgress_ || !progressSink().show)
        return;
    // The gauge counts bytes, some of which no request fetches: the end of the series is 100 %.
    const int percent = text.isEmpty() ? 100 : (maximum > 0 ? value * 100 / maximum : 0);
    // With 512 of 2048 bytes the percentage is 25. It is padded to three characters so that the
    // text after it stays in place as the number grows.
    const QString line = QStringLiteral("Downloading from %1: %2%  %3")
                             .arg(HostLabel(host_))
                             .arg(percent, 3)
                             .arg(text.isEmpty() ? QStringLiteral("done") : text);
    progressSink().show(line);
    // Lets onFinished() end the progress line only when one was really shown.
    progressShown_ = true;
}

void DownloadJob::onFinished(const DownloadResult& result) {
    // Abandoned at the run's --timeout: what comes after is not saved.
    if (isFinished())
        return;
    // Stored before the outcome is set, so an override of completed() can already read result().
    result_ = result;
    if (progressShown_ && progressSink().end)
        progressSink().end();
    // Tested ahead of the status, because giving up has its own message and names the timeout kind
    // itself. Without that argument the kind would follow from kExitConnection.
    if (result.gaveUp) {
        fail(kExitConnection,
             QStringLiteral("no answer to %1 requests in a row; gave up after %2 of %3 requests")
                 .arg(giveUpAfter_)
                 .arg(result.requests.size())
                 .arg(DownloadPlan::Requests(image_.header().userCount()).size()),
             QString::fromLatin1(ErrorKind::kTimeout));
        return;
    }
    switch (result.status) {
        case DownloadResult::Status::Completed:
            // Unanswered requests do not matter here: a series that ran to its end goes to
            // completed(), which a derived job may override to judge the result.
            completed();
            return;
        case DownloadResult::Status::Refused:
            fail(kExitRefused, RefusalText(result.refusalCode));
            return;
        case DownloadResult::Status::FirmwareRejected:
            fail(kExitRefused,
                 QStringLiteral("the device's firmware %1.%2 cannot be read; firmware %3.%4 is "
                                "needed")
                     .arg(image_.header().firmwareMajor())
                     .arg(image_.header().firmwareMinor())
                     .arg(DownloadPlan::kRequiredFirmwareMajor)
                     .arg(DownloadPlan::kRequiredFirmwareMinor));
            return;
        case DownloadResult::Status::ConnectionFailed:
        case DownloadResult::Status::ConnectionLost:
            failLink(result.error, connectTimeoutMs_);
            return;
        case DownloadResult::Status::Cancelled:
            fail(kExitConnection, QStringLiteral("the download was cancelled"));
            return;
    }
}
