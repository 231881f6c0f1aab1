#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "config/ConfigImage.h"
#include "devices/DeviceRecord.h"
#include "net/DeviceEndpoint.h"
#include "net/DialogExchange.h"
#include "net/LinkError.h"
#include "protocol/Protocol.h"

// How a reboot ended.
struct RebootResult {
    enum class Outcome {
        Done,              // code 0
        Refused,           // code 1, 2 or 3: `message` says why
        UnknownAnswer,     // another code or fewer than two bytes: not confirmed, no message
        NoResponse,        // no reply within 2,000 ms: `message`, `elapsedMs`, and `error`
                           // when the device closed or reset the connection meanwhile
        ConnectionFailed,  // the connection could not be made: `error`
    };
    Outcome outcome = Outcome::ConnectionFailed;
    std::optional<quint16> code;
    // The error box text for Refused and NoResponse; empty otherwise.
    QString message;
    int elapsedMs = 0;
    LinkError error;

    bool done() const { return outcome == Outcome::Done; }
};

// The reboot: one "S" request for section 15 carrying the Header section, over a dialog
// exchange, awaited for 2,000 ms in the upload manner; the connection is closed in every case.
// A code other than 0..3 is treated as a failure: the device has not confirmed the reboot, so
// the device's reboot-pending mark must stay.
class RebootExchange : public QObject {
    Q_OBJECT

  public:
    // Runs over `connection` (the upload dialog's) or, when null, over a connection of its own.
    explicit RebootExchange(DialogExchange* connection = nullptr, QObject* parent = nullptr);

    // Starts the reboot. Returns false, and starts nothing, while a reboot runs or the
    // connection is in use by another engine.
    bool start(const DeviceEndpoint& endpoint, const Protocol::Credentials& credentials,
               const ConfigImage& image);
    bool isRunning() const { return running_; }

  signals:
    void finished(const RebootResult& result);

  private:
    void onConnected();
    void onFailed(const LinkError& error);
    void onReplied(const QByteArray& reply);
    void onTimedOut(int elapsedMs);
    void onConnectionLost(const LinkError& error);
    void finish(RebootResult result);

    DialogExchange own_;
    DialogExchange* connection_;
    QByteArray request_;
    LinkError lost_;
    bool running_ = false;
    QList<QMetaObject::Connection> links_;
};
