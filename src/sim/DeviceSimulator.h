#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QVector>
#include <memory>
#include <vector>

#include "sim/SimDeviceConfig.h"
#include "sim/SimulatedDevice.h"

class DiscoveryResponder;

// Many simulated devices and the discovery responder that answers the hello for all of them.
class DeviceSimulator : public QObject {
    Q_OBJECT

  public:
    explicit DeviceSimulator(QObject* parent = nullptr);
    ~DeviceSimulator() override;

    // Adds a device (not yet listening; start() starts it).
    SimulatedDevice& addDevice(SimDeviceConfig config);
    // Starts every device that does not listen yet. Throws as SimulatedDevice::start().
    void start();

    // Answers discovery hellos on `port` (0: a free port) of each of the loopback `addresses`
    // (by default 127.0.0.1 for hellos sent straight to it and 127.255.255.255 for hellos
    // broadcast on loopback). Returns the port. Throws ValidationError for a non-loopback
    // address and ConnectionError when a socket cannot be bound.
    quint16 startDiscovery(quint16 port,
                           QList<QHostAddress> addresses = DefaultDiscoveryAddresses());
    quint16 discoveryPort() const;
    static QList<QHostAddress> DefaultDiscoveryAddresses();

    void stop();

    int deviceCount() const { return static_cast<int>(devices_.size()); }
    SimulatedDevice& device(int i) { return *devices_.at(static_cast<size_t>(i)); }
    const SimulatedDevice& device(int i) const { return *devices_.at(static_cast<size_t>(i)); }

  signals:
    // Any device handled a request (or a discovery hello).
    void requestHandled(const RequestLogEntry& entry);

  private:
    std::vector<std::unique_ptr<SimulatedDevice>> devices_;
    std::unique_ptr<DiscoveryResponder> discovery_;
};
