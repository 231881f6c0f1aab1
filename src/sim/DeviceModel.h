#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <optional>

#include "protocol/Protocol.h"
#include "sim/RequestLog.h"
#include "sim/SimDeviceConfig.h"

class QTimer;

// What one connection has established: the Header an upload began with and the credentials it
// was accepted for. A connection that changes its own user's password in the middle of an upload
// may go on with the credentials it began with.
struct SimSession {
    std::optional<QByteArray> acceptedHeader;
    QString userName;
    QString password;
};

// The answer to one request and what the device does after sending it.
struct SimAnswer {
    std::optional<QByteArray> reply;  // nothing: the device stays silent
    bool closeConnection = false;     // the request cannot be framed: give up on the connection
    bool reboot = false;
};

// The device's behaviour without sockets: its configuration, outlets and users, and what it
// answers to a decoded request. Passing outlet states settle on timers.
class DeviceModel : public QObject {
    Q_OBJECT

  public:
    explicit DeviceModel(const SimDeviceConfig& config, QObject* parent = nullptr);
    ~DeviceModel() override;

    // The plaintext size of a request with this command and action or section, known from its
    // first 45 bytes; nullopt for a command or section no device knows.
    static std::optional<int> ExpectedRequestSize(char command, int actionOrSection);

    // Handles a request and fills the log entry's user, outcome and detail.
    SimAnswer handle(const Protocol::DecodedRequest& request, SimSession& session,
                     RequestLogEntry& entry);

    const ConfigImage& image() const { return image_; }
    void setImage(const ConfigImage& image) { image_ = image; }
    void setRefuseCredentials(bool refuse) { refuseCredentials_ = refuse; }
    void setIdentity(const DeviceIdentity& identity) { identity_ = identity; }

    quint8 state(int k) const { return outlets_.at(index(k)).state; }
    void setState(int k, quint8 code);
    bool present(int k) const { return (presentMask_ >> (k - 1)) & 1; }

    float currentA() const;
    float currentB() const;
    Protocol::StatusReply status() const;

    // The slot of the user with this name and password, if any.
    std::optional<int> findUser(const QString& name, const QString& password) const;
    // The outlets a user may switch: all for an admin, else its own and its groups' outlets.
    quint8 allowedOutlets(int slot) const;
    bool isAdmin(int slot) const;

  private:
    struct Outlet {
        quint8 state = 0;
        QTimer* timer = nullptr;
        int delayMs = 0;  // the On phase that follows a cycle's off phase
    };

    static size_t index(int k);
    int userCount() const;
    bool hasInputB() const;
    bool poweredOn(int k) const;

    SimAnswer control(const Protocol::DecodedRequest& request, RequestLogEntry& entry);
    SimAnswer get(const Protocol::DecodedRequest& request, RequestLogEntry& entry);
    SimAnswer set(const Protocol::DecodedRequest& request, SimSession& session,
                  RequestLogEntry& entry);
    // 0, or the refusal code for these credentials (2 refused, 3 not an admin).
    quint16 authorise(const Protocol::DecodedRequest& request, const SimSession* session) const;
    quint16 checkHeader(const QByteArray& header) const;

    QString switchOutlets(quint8 action, quint8 mask, int delaySeconds, int cycleSeconds);
    void startPhase(int k, quint8 state, int ms);
    void turnOn(int k, int delayMs);
    void phaseEnded(int k);

    std::optional<QByteArray> download(int section, int index) const;
    bool upload(int section, const QByteArray& payload, const SimSession& session, QString& detail);

    ConfigImage image_;
    DeviceIdentity identity_;
    quint8 presentMask_;
    std::optional<float> fixedCurrentA_;
    std::optional<float> fixedCurrentB_;
    float loadPerOutlet_;
    int secondMs_;
    bool refuseCredentials_;
    std::array<Outlet, Protocol::kOutletCount> outlets_{};
};
