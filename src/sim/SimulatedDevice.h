#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>

#include "sim/RequestLog.h"
#include "sim/SimDeviceConfig.h"

class QSocketNotifier;
class QTcpServer;
class QTimer;
class SimConnection;
class DeviceModel;

// One simulated power bar on a loopback address and TCP port: it answers status queries and
// outlet commands, section downloads and uploads and the reboot as a device does, checks the
// user name, password and role of every request against the users of its image, and records
// each request (never a password) in its log. Everything runs on the thread's event loop.
class SimulatedDevice : public QObject {
    Q_OBJECT

  public:
    explicit SimulatedDevice(SimDeviceConfig config, QObject* parent = nullptr);
    ~SimulatedDevice() override;

    // Starts listening. Throws ValidationError for an address outside 127.0.0.0/8 and
    // ConnectionError when the address and port cannot be bound.
    void start();
    // Closes every connection and stops listening.
    void stop();
    bool isListening() const;

    QHostAddress address() const { return config_.address; }
    // The port it listens on (the chosen one when the configuration asked for port 0).
    quint16 port() const { return port_; }
    // "127.0.0.2:41234".
    QString endpointText() const;

    DeviceIdentity identity() const { return config_.identity; }
    QString name() const;

    // The device's configuration as the program would download it.
    const ConfigImage& image() const;
    void setImage(const ConfigImage& image);

    // Outlet k = 1..8: the state code the status reply reports.
    quint8 outletState(int k) const;
    // Sets any code (also codes a real device never reports); cancels a pending change.
    void setOutletState(int k, quint8 code);
    bool outletPresent(int k) const;

    const SimFaults& faults() const { return config_.faults; }
    int idleMs() const { return config_.idleMs; }
    void setFaults(const SimFaults& faults);

    const RequestLog& log() const { return log_; }
    void clearLog() { log_.clear(); }

    int rebootCount() const { return rebootCount_; }
    bool isRebooting() const { return rebooting_; }
    int connectionsAccepted() const { return connectionsAccepted_; }

    // The 43-byte answer to a discovery hello (name, address, identity).
    QByteArray discoveryReply() const;
    // Records a discovery hello this device answered (replyBytes sent) or ignored (-1).
    void noteHello(const QHostAddress& from, int helloBytes, int replyBytes);

  signals:
    // Emitted after each request has been handled (the entry is also in log()).
    void requestHandled(const RequestLogEntry& entry);
    void rebooted();

  private:
    friend class SimConnection;

    // The device accepts by itself: Qt's server takes a failed accept for want of descriptors as
    // a passing error and is woken for the same waiting peer again and again, using a whole core.
    void acceptConnections();
    // Accepting failed for want of descriptors: the device stops watching for peers and tries
    // again once a connection has gone, or after a short wait.
    void pauseAccepting();
    void resumeAccepting();
    void takeConnection(int descriptor);
    void record(RequestLogEntry entry);
    void beginReboot();
    // Which faults touch the next request with this command and section.
    bool faultsTouch(char command, int actionOrSection);

    SimDeviceConfig config_;
    std::unique_ptr<DeviceModel> model_;
    QTcpServer* server_ = nullptr;  // binds and listens; accepting is ours
    QSocketNotifier* acceptNotifier_ = nullptr;
    bool acceptPaused_ = false;
    quint16 port_ = 0;
    RequestLog log_;
    int matchingRequests_ = 0;
    int rebootCount_ = 0;
    bool rebooting_ = false;
    int connectionsAccepted_ = 0;
    QTimer* rebootTimer_ = nullptr;
};
