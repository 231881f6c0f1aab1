#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "config/ConfigImage.h"
#include "net/DialogExchange.h"

class CEditIPAddr;
class DownloadEngine;
struct DownloadResult;
class ExchangeRunner;
class QLineEdit;
class QProgressBar;
class QPushButton;

// "Download": fetches a device's whole configuration over the dialog's own connection
// `downloadTcp`, into an image of its own that replaces the main window's working copy only when
// the series is taken. Shown modally; it closes with OK only after a series the user can take
// as the device's configuration.
class TdownloadDLG : public QDialog {
    Q_OBJECT

  public:
    // What the main window lends the dialog: the image the download fills, the runner that
    // waits for the engine, and its check of a device address (which shows the message).
    struct MainWindowLink {
        ExchangeRunner* runner = nullptr;
        ConfigImage* image = nullptr;
        std::function<bool(const QString&)> checkAddress;
    };

    // Asked after a series in which some requests got no usable reply: %1 is the line for the
    // sections without an answer, the line for those whose reply was of the wrong size, or both
    // lines joined by ".\r".
    static constexpr const char* kPartialQuestion =
        "%1.\rThose sections are empty in the downloaded configuration.\r\rUse this configuration "
        "anyway?\r(No keeps this window open to try again.)";
    static constexpr const char* kNoAnswerLine = "The device did not answer for: %1";
    static constexpr const char* kWrongSizeLine =
        "The device's reply was of the wrong size for: %1";

    explicit TdownloadDLG(QWidget* parent = nullptr);
    ~TdownloadDLG() override;

    void setMainWindowLink(const MainWindowLink& link);
    void setDeviceAddress(const QString& text);
    void setCredentials(const QString& userName, const QString& password);
    // Replaces the 1,000 ms each request waits, so tests of silent devices stay short.
    void setReplyLimitMs(int ms);
    bool isDownloading() const;

    // "&Download": runs the series.
    void Button1Click();
    // "&Close": during a series the dialog closes once the series has ended.
    void Button2Click();
    // Escape and the close box end up here too.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    QString addressText();
    void onProgress(int value);
    void endSeries(const DownloadResult& result);
    bool partialAccepted(const DownloadResult& result);

    CEditIPAddr* ipAddress;
    QLineEdit* userName;
    QLineEdit* userPassword;
    QProgressBar* theGauge;
    QPushButton* Button1;
    QPushButton* Button2;
    DialogExchange downloadTcp_;
    // The series fills this image; the working copy takes it when the user takes the series.
    ConfigImage fetched_;
    std::unique_ptr<DownloadEngine> engine_;
    MainWindowLink link_;
    int replyLimitMs_ = 0;
    // The gauge value when the series began: a second attempt continues from there.
    int gaugeBase_ = 0;
    bool closeRequested_ = false;
    bool connectionMade_ = false;
};
