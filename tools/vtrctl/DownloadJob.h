#pragma once

#include <QStringList>

#include "DeviceVerbSupport.h"
#include "config/ConfigImage.h"
#include "net/DialogExchange.h"
#include "net/DownloadEngine.h"

// A whole configuration download into an image. Refused credentials or rights and firmware the
// download cannot read end it with exit code 1, a connection that cannot be made or breaks off
// (or too many unanswered requests in a row, when asked to give up) with 3. A series whose requests
// all went out ends as a success, also when some got no answer: the caller decides what a partial
// download is worth (its result's unansweredSections()).
class DownloadJob : public DeviceVerbs::DeviceJob {
    Q_OBJECT

  public:
    // The image is the starting point (regions without an answer keep its bytes); it must
    // outlive the job. With `showProgress` a progress line is kept up to date on stderr.
    DownloadJob(DeviceVerbs::Host host, ConfigImage& image, int connectTimeoutMs,
                bool showProgress);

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
