/*
 * Owns the simulated devices and the one discovery responder that speaks for them, passes their
 * handled requests on as its own signal, and stops them all when destroyed.
 */
#include "sim/DeviceSimulator.h"

#include "sim/DiscoveryResponder.h"

DeviceSimulator::DeviceSimulator(QObject* parent)
    : QObject(parent), discovery_(std::make_unique<DiscoveryResponder>([this] {
          // Collected at each call, so devices added after construction are included.
          std::vector<SimulatedDevice*> all;
          for (const auto& device : devices_)
              all.push_back(device.get());
          return all;
      })) {}

DeviceSimulator::~DeviceSimulator() {
    stop();
}

SimulatedDevice& DeviceSimulator::addDevice(SimDeviceConfig config) {
    // Devices are held by pointer, so references handed out earlier stay valid when the vector
    // grows.
    devices_.push_back(std::make_unique<SimulatedDevice>(std::move(config)));
    SimulatedDevice& device = *devices_.back();
    connect(&device, &SimulatedDevice::requestHandled, this, &DeviceSimulator::requestHandled);
    return device;
}

void DeviceSimulator::start() {
    for (const auto& device : devices_)
        device->start();
}

quint16 DeviceSimulator::startDiscovery(quint16 port, QList<QHostAddress> addresses) {
    return discovery_->start(port, addresses);
}

quint16 DeviceSimulator::discoveryPort() const {
    return discovery_->port();
}

QList<QHostAddress> DeviceSimulator::DefaultDiscoveryAddresses() {
    return {QHostAddress(QStringLiteral("127.0.0.1")),
            QHostAddress(QStringLiteral("127.255.255.255"))};
}

void DeviceSimulator::stop() {
    // Discovery goes first, so no hello is answered for devices already stopped.
    discovery_->stop();
    for (const auto& device : devices_)
        device->stop();
}
