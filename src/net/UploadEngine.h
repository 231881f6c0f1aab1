#pragma once

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "config/ConfigImage.h"
#include "net/DeviceEndpoint.h"
#include "net/DialogExchange.h"
#include "net/LinkError.h"
#include "protocol/Protocol.h"
#include "protocol/UploadPlan.h"

class DeviceStore;

// How one ticked section of an upload went.
struct UploadSectionResult {
    enum class Outcome { Ok, Failed };
    int section = 0;
    int box = 0;  // 1..13
    Outcome outcome = Outcome::Failed;
    // The error box text of a failure: "No Response from Voltaro " and the address.
    QString message;
    // Requests sent and answered for the section (the Users section sends one per user).
    int requestsSent = 0;
    int requestsAnswered = 0;
    // The elapsed milliseconds of the time-out that failed it; -1 when none did.
    int timeOutMs = -1;
    // The section needs a device restart to take effect.
    bool rebootNeeded = false;

    bool ok() const { return outcome == Outcome::Ok; }
    // "Ok" or "Failed", the text of the section's result label.
    QString labelText() const;
};

struct UploadResult {
    enum class Status {
        Completed,         // the Header was accepted and every ticked section was tried
        NoHeaderResponse,  // the Header exchange got no reply: nothing else was sent
        HeaderRefused,     // the device refused the Header (type, credentials, rights)
        ConnectionFailed,  // no connection could be made: `error`
        Cancelled,
    };
    Status status = Status::Cancelled;
    // "Upload Complete" after a completed upload, else the error box text of the stop (empty
    // for a failed connection, which `error` describes, and for a cancel).
    QString message;
    // The Header reply's result code, when a reply of at least 2 bytes came.
    std::optional<quint16> headerCode;
    // Why the connection failed, or why it broke off during the upload.
    LinkError error;
    // The ticked sections in the order they were sent.
    QVector<UploadSectionResult> sections;
    // Some section that needs a restart went through: the Reboot button is enabled.
    bool rebootNeeded = false;
    // The device list slot whose record was marked rebootPending, -1 for none.
    int rebootMarkedSlot = -1;
    // Why the mark could not be written to the device list store (empty when it was).
    QString rebootMarkError;
    // The elapsed milliseconds of the last time-out, -1 for none ("Time Out " title).
    int lastTimeOutMs = -1;

    // Completed with every ticked section answered.
    bool allSucceeded() const;
};

// Sends the Header section and then each ticked section of `image` over a dialog exchange: the
// Header exchange lets the device refuse a configuration for another model or the credentials;
// then one "S" request per ticked section, the users one per request with their slot byte and at
// least 100 ms after each reply. A section without reply fails and the upload goes on with the
// next. Sections that need a restart mark the device for a reboot.
//
// The engine uses the exchange only while it runs and refuses to start on an exchange in use.
// A slot connected to sectionFinished() may show a modal box: the next section is sent only once
// the slot has returned.
class UploadEngine : public QObject {
    Q_OBJECT

  public:
    // `exchange` and `image` must outlive the engine. The image is read as each request is built,
    // and the users' slot bytes are written into it.
    UploadEngine(DialogExchange& exchange, ConfigImage& image, QObject* parent = nullptr);
    ~UploadEngine() override;

    // The device list record to mark rebootPending after a section that needs a restart
    // (`store` null or `slot` -1: none; the Reboot button is still reported as needed).
    void setRebootTarget(DeviceStore* store, int slot);
    // The serial baud rate differs from the reference copy's: the Device section then needs a
    // restart too.
    void setBaudRateChanged(bool changed) { baudRateChanged_ = changed; }
    // Replaces every reply limit (1,000 or 2,000 ms) with `ms`, so tests of silent devices need
    // not wait out the real limits; 0 restores them. The pause between users is never shortened.
    void setReplyLimitOverrideMs(int ms) { limitOverrideMs_ = ms; }
    // Opens the connection and runs the upload. Returns false, and starts nothing, while an upload
    // runs or the exchange is in use.
    bool start(const DeviceEndpoint& endpoint, const Protocol::Credentials& credentials,
               const UploadPlan::Selection& selection);
    // Ends a running upload at once; finished() reports Cancelled.
    void cancel();
    bool isRunning() const { return running_; }

  signals:
    // A section's outcome, in order; shown beside its box (and as an error box on failure).
    void sectionFinished(const UploadSectionResult& result);
    // A request got no reply within its limit ("Time Out " + elapsedMs as the dialog's title).
    void timedOut(int elapsedMs);
    // The record at `slot` of the device list store now carries rebootPending.
    void rebootMarked(int slot);
    // Exactly once per started upload.
    void finished(const UploadResult& result);

  private:
    friend class ExchangeListener;
    enum class Phase { Connecting, Header, Section, UserPause };

    void onConnected();
    void onReplied(const QByteArray& reply);
    void onTimedOut(int elapsedMs);
    void onFailed(const LinkError& error);
    void onConnectionLost(const LinkError& error);
    void onUserPause();
    void sendHeader();
    void beginSection();
    void sendUser();
    void send(const QByteArray& request, int specifiedLimitMs);
    int limitMs(int specified) const;
    void headerFailed(int elapsedMs);
    void sectionSucceeded();
    void sectionFailed(int elapsedMs);
    void endSection();
    void markReboot();
    void finish(UploadResult::Status status);

    DialogExchange& exchange_;
    ConfigImage& image_;
    DeviceStore* store_ = nullptr;
    int storeSlot_ = -1;
    bool baudRateChanged_ = false;
    int limitOverrideMs_ = 0;
    bool running_ = false;
    bool lost_ = false;
    ExchangeListener listener_;

    Protocol::Credentials credentials_;
    QString address_;
    Phase phase_ = Phase::Connecting;
    std::vector<int> sections_;
    size_t position_ = 0;
    int userSlot_ = 0;
    int userTotal_ = 0;
    QTimer userPause_;
    QElapsedTimer sinceReply_;
    UploadSectionResult current_;
    UploadResult result_;
};

Q_DECLARE_METATYPE(UploadSectionResult)
Q_DECLARE_METATYPE(UploadResult)
