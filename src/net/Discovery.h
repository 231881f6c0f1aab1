#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>
#include <vector>

#include "devices/DeviceRecord.h"

class DeviceStore;
class QUdpSocket;

// One device that answered a discovery.
struct DiscoveredDevice {
    QString name;
    QString address;
    DeviceIdentity identity;
    int slot = -1;       // its slot in the store
    bool added = false;  // appended by this discovery (else refreshed)
};

struct DiscoveryResult {
    std::vector<DiscoveredDevice> devices;  // in the order the answers came, repeats included
    int ignored = 0;  // datagrams that were no complete answer or named no valid address
    // The discovery reached its bound on time or on datagrams while answers still came.
    bool cutShort = false;
    // Sending, receiving or the store failed; the discovery ended there.
    std::optional<QString> error;
    enum class Failure { None, Network, Store };
    Failure failure = Failure::None;

    bool ok() const { return !error; }
};

// Finds devices by one hello datagram and records their answers in the store: a known identity
// gets the reported name and address (credentials and marks stay), an unknown one is appended
// with isNew = 1. It ends once more than a second has passed without an answer, checked every
// half second, and at the latest at its bounds on time and on datagrams received, however the
// answers come (a responder that floods or answers every half second ends nothing). Only complete
// 43-byte answers with a valid dotted address count; each datagram is judged on its own.
class Discovery : public QObject {
    Q_OBJECT

  public:
    // The bounds unless setLimits() gives others: far more than a fleet on one network needs.
    static constexpr int kDefaultMaxDurationMs = 30000;
    static constexpr int kDefaultMaxDatagrams = 20000;

    explicit Discovery(DeviceStore& store, QObject* parent = nullptr);
    ~Discovery() override;

    // Sends the hello to the installation's discovery address and port, or to the given ones.
    // Returns false, and starts nothing, while a discovery runs.
    bool start();
    bool start(const QHostAddress& address, quint16 port);
    bool isRunning() const { return running_; }
    // Bounds the next discovery to `maxDurationMs` after its start and `maxDatagrams` datagrams.
    void setLimits(int maxDurationMs, int maxDatagrams);

  signals:
    void deviceFound(const DiscoveredDevice& device);
    void finished(const DiscoveryResult& result);

  private:
    void sendHello(const QHostAddress& address, quint16 port);
    void onReadyRead();
    void onTick();
    void handleDatagram(const QByteArray& datagram);
    void finish();
    // True (and the discovery ended) once a bound has passed.
    bool boundReached();
    void fail(DiscoveryResult::Failure failure, const QString& message);

    DeviceStore& store_;
    QUdpSocket* socket_ = nullptr;
    QTimer tick_;
    QElapsedTimer sinceLastAnswer_;
    QElapsedTimer sinceStart_;
    int maxDurationMs_ = kDefaultMaxDurationMs;
    int maxDatagrams_ = kDefaultMaxDatagrams;
    int datagrams_ = 0;
    DiscoveryResult result_;
    bool running_ = false;
};
