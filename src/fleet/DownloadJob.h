#pragma once

#include <QStringList>
#include <functional>

#include "config/ConfigImage.h"
#include "fleet/DeviceJob.h"
#include "net/DialogExchange.h"
#include "net/DownloadEngine.h"

// A whole configuration download into an image. Refused credentials or rights and firmware the
// download cannot read end it with exit code 1, a connection that cannot be made or breaks off
// (or too many unanswered requests in a row, when asked to give up) with 3. A series whose requests
// all went out ends as a success, also when some got no answer: the caller decides what a partial
// download is worth (its result's unansweredSections()).
class DownloadJob : public DeviceJob {
    Q_OBJECT

  public:
    // Where progress lines go (a terminal's status line) and how the last one is ended.
    struct ProgressSink {
        std::function<void(const QString& line)> show;
        std::function<void()> end;
    };

    // The image is the starting point (regions without an answer keep its bytes); it must
    // outlive the job. With `showProgress` a progress line is kept up to date through the
    // progress sink.
    DownloadJob(FleetHost host, ConfigImage& image, int connectTimeoutMs, bool showProgress);

    // The progress sink of every download (none by default).
    static void SetProgressSink(ProgressSink sink);
    // Bounds the wait for each reply of every download made from now on below the usual limit
    // (0: the usual limit).
    static void SetReplyBoundMs(int ms);

    void start() override;
    const DownloadResult& result() const { return result_; }
    // Ends the download after `count` requests in a row without an answer (0: never).
    void setGiveUpAfter(int count);

  protected:
    // A series whose requests all went out; succeeds by default.
    virtual void completed() { succeed(); }
    ConfigImage& image() { return image_; }
    const ConfigImage& image() const { return image_; }

  private:
    void onProgress(int value, int maximum, const QString& text);
    void onFinished(const DownloadResult& result);

    ConfigImage& image_;
    DialogExchange exchange_;
    DownloadEngine engine_;
    int connectTimeoutMs_;
    bool showProgress_;
    bool progressShown_ = false;
    int giveUpAfter_ = 0;
    DownloadResult result_;
};
