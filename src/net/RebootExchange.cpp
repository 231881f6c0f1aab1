/*
 * Sends one reboot request over a DialogExchange and turns what comes back into a RebootResult.
 * start() links the exchange's signals and opens it, onConnected() sends, and a reply, a timeout
 * or a failed connection leads to finish(). The exchange may be shared, so its signals stay linked
 * only for the length of a run.
 */
#include "net/RebootExchange.h"

#include "protocol/LinkTimings.h"
#include "protocol/ResultMessages.h"

RebootExchange::RebootExchange(DialogExchange* connection, QObject* parent)
    : QObject(parent), connection_(connection ? connection : &own_) {}

bool RebootExchange::start(const DeviceEndpoint& endpoint, const Protocol::Credentials& credentials,
                           const ConfigImage& image) {
    if (running_ || connection_->state() != DialogExchange::State::Closed)
        return false;
    // The request is built before the connection opens, so later changes to the image don't reach
    // the device.
    request_ = Protocol::BuildRebootRequest(credentials, image);
    running_ = true;
    lost_ = LinkError();
    links_ = {
        connect(connection_, &DialogExchange::connected, this, &RebootExchange::onConnected),
        connect(connection_, &DialogExchange::failed, this, &RebootExchange::onFailed),
        connect(connection_, &DialogExchange::replied, this, &RebootExchange::onReplied),
        connect(connection_, &DialogExchange::timedOut, this, &RebootExchange::onTimedOut),
        connect(connection_, &DialogExchange::connectionLost, this,
                &RebootExchange::onConnectionLost),
    };
    connection_->open(endpoint);
    return true;
}

void RebootExchange::onConnected() {
    connection_->request(request_, LinkTimings::kRebootReplyMs, DialogExchange::Wait::Upload);
}

void RebootExchange::onFailed(const LinkError& error) {
    RebootResult result;
    result.outcome = RebootResult::Outcome::ConnectionFailed;
    result.error = error;
    finish(result);
}

// Only code 0 counts as done. Code 2 has a message and becomes Refused; code 7 has none and
// becomes UnknownAnswer, as does a reply too short to hold a code, which leaves result.code empty.
void RebootExchange::onReplied(const QByteArray& reply) {
    RebootResult result;
    result.code = Protocol::ParseResultCode(reply);
    if (!result.code) {
        result.outcome = RebootResult::Outcome::UnknownAnswer;
    } else if (*result.code == Protocol::kResultAccepted) {
        result.outcome = RebootResult::Outcome::Done;
    } else if (const auto message = ResultMessages::ForCode(*result.code)) {
        result.outcome = RebootResult::Outcome::Refused;
        result.message = *message;
    } else {
        result.outcome = RebootResult::Outcome::UnknownAnswer;
    }
    finish(result);
}

void RebootExchange::onTimedOut(int elapsedMs) {
    RebootResult result;
    result.outcome = RebootResult::Outcome::NoResponse;
    result.elapsedMs = elapsedMs;
    result.message = ResultMessages::NoResponseToHeader(connection_->address());
    result.error = lost_;
    finish(result);
}

void RebootExchange::onConnectionLost(const LinkError& error) {
    // The wait still ends by its limit, as for a silent device; the cause goes with the result.
    lost_ = error;
}

void RebootExchange::finish(RebootResult result) {
    // The links go before close(), so nothing the exchange emits while closing comes back here.
    // running_ is cleared before the signal so that a slot can start another reboot.
    for (const QMetaObject::Connection& link : links_)
        disconnect(link);
    links_.clear();
    connection_->close();
    running_ = false;
    emit finished(result);
}
