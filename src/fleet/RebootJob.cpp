#include "fleet/RebootJob.h"

RebootJob::RebootJob(FleetHost host, int connectTimeoutMs, const QString& storePath)
    : DeviceJob(std::move(host)), connectTimeoutMs_(connectTimeoutMs), storePath_(storePath) {
    fetch_.setConnectTimeoutMs(connectTimeoutMs);
    connect(&fetch_, &DialogExchange::connected, this, &RebootJob::onConnected);
    connect(&fetch_, &DialogExchange::failed, this,
            [this](const LinkError& e) { failLink(e, connectTimeoutMs_); });
    connect(&fetch_, &DialogExchange::replied, this, &RebootJob::onHeader);
    connect(&fetch_, &DialogExchange::connectionLost, this, [this](const LinkError& e) {
        // No answer can come over it: say why at once instead of waiting out the limit.
        fetch_.close();
        failLink(e, connectTimeoutMs_);
    });
    connect(&fetch_, &DialogExchange::timedOut, this, [this](int) {
        fetch_.close();
        fail(kExitConnection, QStringLiteral("no answer within %1 ms to the request for the "
                                             "Header section")
                                  .arg(LinkTimings::kDownloadReplyMs));
    });
    connect(&reboot_, &RebootExchange::finished, this, &RebootJob::onRebooted);
}
