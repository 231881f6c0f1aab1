#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include "sim/DeviceModel.h"
#include "sim/RequestLog.h"

class QTcpSocket;
class SimulatedDevice;

// One TCP connection to a simulated device. Requests carry no length, so the device decrypts the
// first three blocks, learns the command and section from them and so how many bytes belong to
// the request; bytes that never complete a request are dropped after a quiet second.
class SimConnection : public QObject {
    Q_OBJECT

  public:
    SimConnection(SimulatedDevice& device, QTcpSocket* socket);

    // Ends the connection once everything written has gone out.
    void closeGracefully();
    // Ends it at once.
    void abort();

  private:
    void readIncoming();
    void processBuffered();
    void dropIncomplete();
    void closeIdle();
    void handleRequest(const QByteArray& wire);
    void sendAnswer(QByteArray reply, RequestLogEntry entry, const SimAnswer& answer);
    RequestLogEntry newEntry(int requestBytes) const;

    SimulatedDevice& device_;
    QTcpSocket* socket_;
    QByteArray buffer_;
    SimSession session_;
    QTimer incompleteTimer_;
    QTimer idleTimer_;
    bool answerPending_ = false;  // a delayed answer has still to go out
    bool closing_ = false;
};
