#pragma once

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include "config/ConfigImage.h"
#include "net/DeviceEndpoint.h"
#include "net/DialogExchange.h"
#include "net/LinkError.h"
#include "protocol/DownloadPlan.h"
#include "protocol/Protocol.h"

// What happened to one request of a download.
struct DownloadRequestOutcome {
    enum class Kind {
        Answered,      // the reply was stored
        TimedOut,      // no reply within the limit: the region keeps its previous bytes
        TooShort,      // a reply of the wrong size, too short to hold the section: handled
                       // like no reply, but reported as what it is
        Refused,       // the Header request was refused with a 2-byte code
        NoConnection,  // the connection was lost before the reply came
    };
    int section = 0;
    int index = 0;
    Kind kind = Kind::Answered;
    int replyBytes = -1;  // -1: no reply
    int elapsedMs = 0;
};

struct DownloadResult {
    enum class Status {
        Completed,         // every request of the series was made (some may be unanswered)
        Refused,           // the Header request was refused: credentials or rights
        FirmwareRejected,  // the device's firmware is not the one a download needs
        ConnectionFailed,  // no connection could be made: `error`
        ConnectionLost,    // the connection broke off during the series: `error`
        Cancelled,
    };
    Status status = Status::Cancelled;
    // The error box text for a stop: refusal or firmware; empty otherwise (and for a refusal
    // code that has no message).
    QString message;
    quint16 refusalCode = 0;
    LinkError error;
    // Every request made, in order.
    QVector<DownloadRequestOutcome> requests;
    int gaugeValue = 0;
    // "Vtr-<name>-<address>.vtrcfg" after a completed series.
    QString proposedFileName;
    // The series ended as ConnectionLost because too many requests in a row went unanswered
    // (DownloadEngine::setGiveUpAfterUnanswered).
    bool gaveUp = false;

    int unansweredCount() const;
    // The sections of which some request went without a usable reply, in section order, and
    // their titles joined as "Outlets, Users".
    QList<int> unansweredSections() const;
    QString unansweredTitles() const;
    // Those of them whose first failed request got a reply of the wrong size (TooShort), and the
    // others, which got no answer; their titles joined as above.
    QList<int> wrongSizeSections() const;
    QList<int> silentSections() const;
    QString wrongSizeTitles() const;
    QString silentTitles() const;
    // Both in words: "no answer for Outlets, Users", "reply of the wrong size for Device", or both
    // joined by "; ".
    QString unansweredText() const;
    // Completed and every request answered: the image holds the device's whole configuration.
    bool complete() const { return status == Status::Completed && unansweredCount() == 0; }
    // Completed, but some regions kept the bytes they held before.
    bool partial() const { return status == Status::Completed && unansweredCount() > 0; }
};

// Fetches a device's whole configuration into `image` over a dialog exchange, one "G" request
// per section or record, each awaited for 1,000 ms. The image changes reply by reply; whatever
// was stored stays stored however the series ends. A request without a usable reply is skipped
// and reported in the result, so callers can tell a complete download from a partial one.
//
// The engine uses the exchange only while it runs; it refuses to start on an exchange that is in
// use, so one connection never carries two series.
class DownloadEngine : public QObject {
    Q_OBJECT

  public:
    // `exchange` and `image` must outlive the engine.
    DownloadEngine(DialogExchange& exchange, ConfigImage& image, QObject* parent = nullptr);
    ~DownloadEngine() override;

    // The reply limit per request (1,000 ms unless a test shortens it).
    void setReplyLimitMs(int ms) { replyLimitMs_ = ms; }
    // Ends the series as ConnectionLost (with `gaveUp` set) once `count` requests in a row got
    // no usable reply. 0, the default, goes through the whole series whatever goes unanswered.
    void setGiveUpAfterUnanswered(int count) { giveUpAfter_ = count; }

    // Opens the connection and runs the series. Returns false, and starts nothing, while a series
    // runs or the exchange is in use.
    bool start(const DeviceEndpoint& endpoint, const Protocol::Credentials& credentials);
    // Ends a running series at once: the connection closes and finished() reports Cancelled.
    void cancel();
    bool isRunning() const { return running_; }

  signals:
    // After the connection is made and after each request: the gauge value of this series, its
    // maximum (3842) and the request that comes next (empty at the end).
    void progress(int value, int maximum, const QString& text);
    // Exactly once per started series.
    void finished(const DownloadResult& result);

  private:
    friend class ExchangeListener;
    void onConnected();
    void onReplied(const QByteArray& reply);
    void onTimedOut(int elapsedMs);
    void onFailed(const LinkError& error);
    void onConnectionLost(const LinkError& error);
    void enterSection(int section);
    DownloadPlan::Request current() const;
    void sendCurrent();
    void advance();
    // After a request without a usable reply: gives up (true) or goes on with the next.
    bool giveUpAfterUnanswered();
    // elapsedMs < 0: measured since the request was sent.
    void record(DownloadRequestOutcome::Kind kind, int replyBytes, int elapsedMs = -1);
    void reportProgressAndSend();
    void finish(DownloadResult::Status status);

    DialogExchange& exchange_;
    ConfigImage& image_;
    int replyLimitMs_;
    int giveUpAfter_ = 0;
    int unansweredInRow_ = 0;
    bool running_ = false;
    bool lost_ = false;
    Protocol::Credentials credentials_;
    ExchangeListener listener_;

    // Where the series stands: the section, its indexes (computed when the section begins, so the
    // user records follow the Header just stored) and the position among them.
    int section_ = 0;
    std::vector<int> indexes_;
    size_t position_ = 0;
    QElapsedTimer requestClock_;
    DownloadResult result_;
};

Q_DECLARE_METATYPE(DownloadResult)
