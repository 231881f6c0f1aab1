#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "net/DeviceEndpoint.h"
#include "net/MainExchange.h"
#include "protocol/StatusResult.h"

class DeviceStore;

// How one status query or outlet command ended.
struct CommandOutcome {
    ExchangeResult exchange;
    // The applied reply, when one arrived.
    std::optional<StatusResult> status;
    // The slot of a device this exchange added to the store.
    std::optional<int> addedSlot;
    // The store could not be read or written while adding the device.
    std::optional<QString> storeError;
    // The device answered too briefly to show anything; `exchange` then reports a failed
    // connection whose error says so.
    bool incompleteReply = false;

    // False only when the device answered and refused the credentials; true otherwise, also
    // after a connection error (the caller reports that error from `exchange`).
    bool result() const { return !(status && !status->accepted); }
};

// A status query or outlet command through the main exchange, its reply turned into a
// StatusResult and, for an accepted login-type exchange, an unknown device added to the store.
// A reply too short to show (Protocol::IsIncompleteStatusReply) ends the exchange as a
// connection error, with no status and no store step.
//
// The exchange's progress texts and connection events are passed on only once something listens
// to them (a window does, a fleet's job does not).
class DeviceCommand : public QObject {
    Q_OBJECT

  public:
    // What the command's owner runs as it ends, before finished() is emitted.
    using Done = std::function<void(const CommandOutcome&)>;

    explicit DeviceCommand(QObject* parent = nullptr);

    void setOnFinished(Done done) { onFinished_ = std::move(done); }

    MainExchange& exchange() { return exchange_; }

    // Starts one exchange. `store` may be null (no store step). Returns false while an exchange
    // is already running; nothing is started then.
    bool start(const DeviceEndpoint& endpoint, const QByteArray& request,
               const StatusStoreStep& step = {}, DeviceStore* store = nullptr);
    bool isRunning() const { return exchange_.isRunning(); }

  signals:
    void progress(const QString& text);
    void connectionOpened();
    void connectionClosed();
    void finished(const CommandOutcome& outcome);

  protected:
    void connectNotify(const QMetaMethod& signal) override;

  private:
    void onExchangeFinished(const ExchangeResult& result);

    MainExchange exchange_;
    Done onFinished_;
    bool forwarding_ = false;
    StatusStoreStep step_;
    DeviceStore* store_ = nullptr;
    QString address_;
};
