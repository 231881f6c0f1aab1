#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <functional>
#include <vector>

class QUdpSocket;
class SimulatedDevice;

// Answers the discovery hello on one UDP port of some loopback addresses: every listening
// device sends its own reply datagram to whoever sent the hello.
class DiscoveryResponder : public QObject {
  public:
    using DeviceList = std::function<std::vector<SimulatedDevice*>()>;

    explicit DiscoveryResponder(DeviceList devices, QObject* parent = nullptr);

    // Binds `port` (0: a free one) on each address. Throws ValidationError for a non-loopback
    // address and ConnectionError when an address cannot be bound.
    quint16 start(quint16 port, const QList<QHostAddress>& addresses);
    void stop();
    quint16 port() const { return port_; }

  private:
    void readDatagrams(QUdpSocket* socket);

    DeviceList devices_;
    std::vector<QUdpSocket*> sockets_;
    quint16 port_ = 0;
};
