/*
 * Runs status requests one at a time and hands each accepted reply to the callback given with it.
 * A callback may send again or schedule a step with later(), which is how derived jobs build
 * longer sequences. One DeviceCommand serves the whole job and is let go once the job has
 * finished.
 */
#include "fleet/StatusJob.h"

#include <QPointer>
#include <QTimerEvent>

#include "fleet/StatusReport.h"
#include "protocol/Protocol.h"

StatusJob::StatusJob(FleetHost host) : DeviceJob(std::move(host)) {}

StatusJob::~StatusJob() = default;

void StatusJob::send(const QByteArray& request, Next next) {
    next_ = std::move(next);
    if (!command_) {
        command_ = std::make_unique<DeviceCommand>();
        command_->setOnFinished([this](const CommandOutcome& outcome) {
            // The callbacks inside onFinished() may lead to this job being deleted; the guarded
            // pointer keeps the check below off a dead object.
            const QPointer<StatusJob> alive(this);
            onFinished(outcome);
            if (alive && isFinished())
                dropCommand();
        });
    }
    if (!command_->start(host_.endpoint, request))
        fail(kExitConnection, QStringLiteral("a request to this device is already running"));
}

void StatusJob::dropCommand() {
    // Deletion waits for the event loop, because this runs inside the command's own callback.
    if (command_ && !command_->isRunning())
        command_.release()->deleteLater();
}

void StatusJob::query(Next next) {
    send(Protocol::BuildStatusQuery(host_.credentials), std::move(next));
}

// There is one timer and one action: a second call replaces a step still waiting.
void StatusJob::later(int ms, std::function<void()> action) {
    delayed_ = std::move(action);
    if (delayTimer_ != 0)
        killTimer(delayTimer_);
    delayTimer_ = startTimer(ms);
}

void StatusJob::timerEvent(QTimerEvent* event) {
    if (event->timerId() != delayTimer_) {
        DeviceJob::timerEvent(event);
        return;
    }
    killTimer(delayTimer_);
    delayTimer_ = 0;
    // Moved out first, since the action may call later() and fill delayed_ again.
    auto action = std::move(delayed_);
    delayed_ = nullptr;
    if (action)
        action();
}

void StatusJob::onFinished(const CommandOutcome& outcome) {
    if (!outcome.exchange.replied()) {
        // A reply too short to show comes back as a failed exchange; scripts tell it apart.
        if (outcome.incompleteReply) {
            fail(kExitConnection,
                 DescribeLinkError(outcome.exchange.error, command_->exchange().timeoutMs()),
                 QString::fromLatin1(ErrorKind::kIncomplete));
            return;
        }
        failLink(outcome.exchange.error, command_->exchange().timeoutMs());
        return;
    }
    if (!outcome.status || !outcome.status->accepted) {
        fail(kExitRefused, QString::fromLatin1(kRefused));
        return;
    }
    status_ = outcome.status;
    // Taken out before the call, because next may call send(), which stores a new callback in
    // next_.
    Next next = std::move(next_);
    next_ = nullptr;
    if (next)
        next(*status_);
}

void StatusJob::describe(JsonOut& entry) const {
    if (status_)
        StatusReport::Describe(entry, *status_);
}

QString StatusJob::line() const {
    return status_ ? StatusReport::Line(*status_) : QString();
}

QString StatusJob::details() const {
    return status_ ? StatusReport::Text(host_, *status_) : QString();
}
