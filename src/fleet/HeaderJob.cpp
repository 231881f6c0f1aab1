/*
 * Fetches a single section in one exchange. start() opens the connection, the connected signal
 * sends the request, and a reply, a failure, a loss or a timeout then leads to the end of the job.
 * onHeader() applies the reply to image_ and passes control to headerRead(), where a derived job
 * can carry on instead of succeeding.
 */
#include "fleet/HeaderJob.h"

#include "protocol/DownloadPlan.h"
#include "protocol/LinkTimings.h"

HeaderJob::HeaderJob(FleetHost host, int connectTimeoutMs)
    : DeviceJob(std::move(host)), connectTimeoutMs_(connectTimeoutMs) {
    fetch_.setConnectTimeoutMs(connectTimeoutMs);
    // The request waits for this signal because start() only begins to open the connection.
    connect(&fetch_, &DialogExchange::connected, this, [this] {
        fetch_.request(Protocol::BuildGetRequest(host_.credentials, kHeaderSection, 0),
                       LinkTimings::kDownloadReplyMs, DialogExchange::Wait::Download);
    });
    connect(&fetch_, &DialogExchange::failed, this,
            [this](const LinkError& e) { failLink(e, connectTimeoutMs_); });
    connect(&fetch_, &DialogExchange::replied, this, &HeaderJob::onHeader);
    connect(&fetch_, &DialogExchange::connectionLost, this, [this](const LinkError& e) {
        fetch_.close();
        failLink(e, connectTimeoutMs_);
    });
    connect(&fetch_, &DialogExchange::timedOut, this, [this](int) {
        fetch_.close();
        fail(kExitConnection, QStringLiteral("no answer within %1 ms to the request for the "
                                             "Header section")
                                  .arg(LinkTimings::kDownloadReplyMs));
    });
}

void HeaderJob::start() {
    if (!fetch_.open(host_.endpoint))
        fail(kExitConnection, QStringLiteral("the connection is in use"));
}

void HeaderJob::onHeader(const QByteArray& reply) {
    // Closed before the reply is looked at, so every way out below, headerRead() included, leaves
    // the exchange closed.
    fetch_.close();
    // Only a refusal and a reply that is too short end the job here; any other kind of effect
    // counts as the section having come.
    const DownloadPlan::ReplyEffect effect =
        DownloadPlan::ApplyReply(image_, {kHeaderSection, 0}, reply);
    if (effect.kind == DownloadPlan::ReplyKind::Refused) {
        fail(kExitRefused, RefusalText(effect.refusalCode));
        return;
    }
    if (effect.kind == DownloadPlan::ReplyKind::TooShort) {
        fail(
            kExitConnection,
            QStringLiteral("the Header section came back incomplete (%1 bytes)").arg(reply.size()));
        return;
    }
    // Set before headerRead(), since an override may ask for rating(), which gives nothing until
    // then.
    read_ = true;
    headerRead();
}

std::optional<float> HeaderJob::rating() const {
    // Without this check, the value in the untouched starting image would pass for the device's
    // rating.
    if (!read_)
        return std::nullopt;
    return image_.header().currentRating();
}
