#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

class QUdpSocket;
class SimulatedDevice;

// Answers the discovery hello on one UDP port of some loopback addresses: every listening
// device sends its own reply datagram to whoever sent the hello. Many devices answer in bursts
// a moment apart, as devices on a real network do, so that the asker's receive buffer is not
// flooded by a thousand datagrams at once.
class DiscoveryResponder : public QObject {
  public:
    using DeviceList = std::function<std::vector<SimulatedDevice*>()>;

    explicit DiscoveryResponder(DeviceList devices, QObject* parent = nullptr);

    // Binds `port` (0: a free one) on each address. Throws ValidationError for a non-loopback
    // address and ConnectionError when an address cannot be bound.
    quint16 start(quint16 port, const QList<QHostAddress>& addresses);
    void stop();
    quint16 port() const { return port_; }

    // Replies sent at once, and the pause before the next as many.
    static constexpr int kRepliesPerBurst = 16;
    static constexpr int kBurstGapMs = 2;

  private:
    struct PendingReply {
        QUdpSocket* socket;
        SimulatedDevice* device;
        QHostAddress to;
        quint16 toPort;
        int helloBytes;
    };

    void readDatagrams(QUdpSocket* socket);
    void sendBurst();

    DeviceList devices_;
    std::vector<QUdpSocket*> sockets_;
    std::deque<PendingReply> pending_;
    QTimer pacer_;
    quint16 port_ = 0;
};
