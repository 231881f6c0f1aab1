/*
 * Runs one exchange and turns its raw result into a CommandOutcome for the owner. start() keeps
 * the store step, the store and the address, and onExchangeFinished() uses them when the exchange
 * ends. That handler sorts the result, parses a usable reply, may add the device to the store,
 * then tells the callback and last the signal.
 */
#include "net/DeviceCommand.h"

#include <QMetaMethod>
#include <QPointer>

#include "core/VtrError.h"
#include "devices/StoreUpdates.h"
#include "protocol/Protocol.h"

DeviceCommand::DeviceCommand(QObject* parent) : QObject(parent) {
    exchange_.setOnFinished([this](const ExchangeResult& result) { onExchangeFinished(result); });
}

// Qt calls this for a new listener. The first one on any of the three signals links all three, and
// forwarding_ keeps a second listener from doubling the links.
void DeviceCommand::connectNotify(const QMetaMethod& signal) {
    if (forwarding_ || (signal != QMetaMethod::fromSignal(&DeviceCommand::progress) &&
                        signal != QMetaMethod::fromSignal(&DeviceCommand::connectionOpened) &&
                        signal != QMetaMethod::fromSignal(&DeviceCommand::connectionClosed)))
        return;
    forwarding_ = true;
    connect(&exchange_, &MainExchange::progress, this, &DeviceCommand::progress);
    connect(&exchange_, &MainExchange::connectionOpened, this, &DeviceCommand::connectionOpened);
    connect(&exchange_, &MainExchange::connectionClosed, this, &DeviceCommand::connectionClosed);
}

bool DeviceCommand::start(const DeviceEndpoint& endpoint, const QByteArray& request,
                          const StatusStoreStep& step, DeviceStore* store) {
    // Checked before the members are set, because they still belong to the running exchange.
    if (exchange_.isRunning())
        return false;
    step_ = step;
    // A step without an address takes the endpoint's.
    if (step_.address.isEmpty())
        step_.address = endpoint.addressText();
    store_ = store;
    address_ = endpoint.addressText();
    return exchange_.start(endpoint, request);
}

void DeviceCommand::onExchangeFinished(const ExchangeResult& result) {
    CommandOutcome outcome;
    outcome.exchange = result;
    if (result.replied() && Protocol::IsIncompleteStatusReply(result.reply)) {
        // Reported as a broken connection: nothing in it can be shown or stored, and callers
        // already report a failed exchange by its error.
        outcome.exchange.outcome = ExchangeResult::Outcome::ConnectionFailed;
        outcome.incompleteReply = true;
        outcome.exchange.error =
            LinkError{QStringLiteral("%1 sent an incomplete reply (%2 of %3 bytes).")
                          .arg(address_)
                          .arg(result.reply.size())
                          .arg(Protocol::kStatusReplySize),
                      address_, false};
    } else if (result.replied()) {
        // A refusal also gets a status here; result() tells it apart.
        outcome.status = StatusResult::FromReply(result.reply);
        if (store_) {
            try {
                if (const auto add = DeviceToAddAfter(*outcome.status, step_))
                    outcome.addedSlot = AddUnknownDevice(*store_, add->device, add->credentials);
            } catch (const VtrError& e) {
                // The status stays set, so a store failure does not hide the device's answer.
                outcome.storeError = e.message();
            }
        }
    }
    // The owner may end with the command.
    const QPointer<DeviceCommand> alive(this);
    if (onFinished_)
        onFinished_(outcome);
    // The outcome is local, but the signal needs the object, which the callback may have deleted.
    if (alive)
        emit finished(outcome);
}
