/*
 * Runs one configuration download as a device job and turns its end into an exit code and a
 * message. start() hands the host to the engine, whose progress and finished signals come back to
 * the two handlers here. onFinished() keeps the result first, so that it can be read once the job
 * has ended, then ends the job by status.
 */
#include "DownloadJob.h"

#include <algorithm>
#include <cstdio>

#include "config/ImageLayout.h"

// exchange_ is declared before engine_ in the class, so it exists when the engine is given it;
// swapping the two members would hand over an object not yet constructed.
DownloadJob::DownloadJob(DeviceVerbs::Host host, ConfigImage& image, int connectTimeoutMs,
                         bool showProgress)
    : DeviceJob(std::move(host)),
      image_(image),
      engine_(exchange_, image),
      connectTimeoutMs_(connectTimeoutMs),
      showProgress_(showProgress) {
    exchange_.setConnectTimeoutMs(connectTimeoutMs);
    connect(&engine_, &DownloadEngine::progress, this, &DownloadJob::onProgress);
    connect(&engine_, &DownloadEngine::finished, this, &DownloadJob::onFinished);
}

void DownloadJob::start() {
    if (!engine_.start(host_.endpoint, host_.credentials))
        fail(kExitConnection, QStringLiteral("the connection is in use"));
}

void DownloadJob::onProgress(int value, int maximum, const QString& text) {
    if (!showProgress_)
        return;
    // Whole-number division rounds down: 3 of 7 shows as 42%. A maximum of 0 shows 0% instead of
    // dividing by it.
    const QString line = QStringLiteral("Downloading from %1: %2%  %3")
                             .arg(DeviceVerbs::HostLabel(host_))
                             .arg(maximum > 0 ? value * 100 / maximum : 0, 3)
                             .arg(text);
    // Written straight to the terminal, padded so that a shorter line covers a longer one.
    std::fprintf(stderr, "\r%-78s", line.toLocal8Bit().constData());
    std::fflush(stderr);
    progressShown_ = true;
}

void DownloadJob::onFinished(const DownloadResult& result) {
    result_ = result;
    if (progressShown_) {
        std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }
    // Each case ends the job; a new status needs its own case, or the job would never end.
    switch (result.status) {
        case DownloadResult::Status::Completed:
            succeed();
            return;
        case DownloadResult::Status::Refused:
            fail(kExitRefused, DeviceVerbs::RefusalText(result.refusalCode));
            return;
        // The device's version is read from image_, so the Header must be in it by now.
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
