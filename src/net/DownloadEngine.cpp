/*
 * Runs a download as a chain of single requests and sums up its log afterwards. Once connected,
 * the series announces a request and sends it; the reply or timeout then either ends the series or
 * moves it on to the next record or section. Outcomes go into result_.requests before a step may
 * end the series, because finish() hands out a copy of result_. The DownloadResult methods derive
 * their section lists and texts from those entries alone.
 */
#include "net/DownloadEngine.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>

#include "config/ConfigFile.h"
#include "net/DialogExchange.h"
#include "protocol/LinkTimings.h"

// Refused and NoConnection count as unanswered too, not just timeouts. A section is listed once
// however many of its records failed: failures in sections 4, 2 and 4 give 2, 4.
QList<int> DownloadResult::unansweredSections() const {
    QList<int> sections;
    for (const DownloadRequestOutcome& r : requests) {
        if (r.kind != DownloadRequestOutcome::Kind::Answered && !sections.contains(r.section))
            sections.append(r.section);
    }
    std::sort(sections.begin(), sections.end());
    return sections;
}

namespace {

QString Titles(const QList<int>& sections) {
    QStringList titles;
    for (int section : sections)
        titles << QString::fromLatin1(Section(section).title);
    return titles.join(QStringLiteral(", "));
}

}  // namespace

QString DownloadResult::unansweredTitles() const {
    return Titles(unansweredSections());
}

QList<int> DownloadResult::wrongSizeSections() const {
    QList<int> sections;
    for (int section : unansweredSections()) {
        // The search can't miss, since unansweredSections() picks sections by the same test, so
        // first is used without a check against end(). Only the first failure decides: TimedOut
        // followed by TooShort leaves the section out, the reverse order puts it in.
        const auto first = std::find_if(
            requests.begin(), requests.end(), [section](const DownloadRequestOutcome& r) {
                return r.section == section && r.kind != DownloadRequestOutcome::Kind::Answered;
            });
        if (first->kind == DownloadRequestOutcome::Kind::TooShort)
            sections.append(section);
    }
    return sections;
}

QList<int> DownloadResult::silentSections() const {
    QList<int> sections = unansweredSections();
    for (int section : wrongSizeSections())
        sections.removeOne(section);
    return sections;
}

QString DownloadResult::wrongSizeTitles() const {
    return Titles(wrongSizeSections());
}

QString DownloadResult::silentTitles() const {
    return Titles(silentSections());
}

QString DownloadResult::unansweredText() const {
    QStringList parts;
    if (!silentSections().isEmpty())
        parts << QStringLiteral("no answer for %1").arg(silentTitles());
    if (!wrongSizeSections().isEmpty())
        parts << QStringLiteral("reply of the wrong size for %1").arg(wrongSizeTitles());
    return parts.join(QStringLiteral("; "));
}

// Counts requests, not sections: three silent records of one section add 3 here but one entry in
// unansweredSections().
int DownloadResult::unansweredCount() const {
    int count = 0;
    for (const DownloadRequestOutcome& r : requests) {
        if (r.kind != DownloadRequestOutcome::Kind::Answered)
            ++count;
    }
    return count;
}

DownloadEngine::DownloadEngine(DialogExchange& exchange, ConfigImage& image, QObject* parent)
    : QObject(parent),
      exchange_(exchange),
      image_(image),
      replyLimitMs_(LinkTimings::kDownloadReplyMs) {}

// Destroying a running engine closes the connection without emitting finished(). The listener is
// detached first so that closing can't call back into an object being destroyed.
DownloadEngine::~DownloadEngine() {
    if (!running_)
        return;
    listener_.detach();
    exchange_.close();
}

bool DownloadEngine::start(const DeviceEndpoint& endpoint,
                           const Protocol::Credentials& credentials) {
    if (running_ || exchange_.state() != DialogExchange::State::Closed)
        return false;
    result_ = DownloadResult();
    credentials_ = credentials;
    section_ = 0;
    indexes_.clear();
    position_ = 0;
    lost_ = false;
    unansweredInRow_ = 0;
    listener_.attach(exchange_, this);
    running_ = true;
    if (!exchange_.open(endpoint)) {
        running_ = false;
        listener_.detach();
        return false;
    }
    return true;
}

void DownloadEngine::cancel() {
    if (running_)
        finish(DownloadResult::Status::Cancelled);
}

void DownloadEngine::onConnected() {
    enterSection(kFirstSection);
    reportProgressAndSend();
}

// The user count is read from the image at this moment, so a Header stored earlier in the series
// already shapes the later sections. Without a usable Header reply, the count the image held
// before applies.
void DownloadEngine::enterSection(int section) {
    section_ = section;
    indexes_ = DownloadPlan::Indexes(section, image_.header().userCount());
    position_ = 0;
}

DownloadPlan::Request DownloadEngine::current() const {
    return {section_, indexes_[position_]};
}

void DownloadEngine::sendCurrent() {
    const DownloadPlan::Request request = current();
    requestClock_.start();
    // lost_ is tested first: after a connection loss between two requests nothing more is sent,
    // and this request is logged as NoConnection beside the error that onConnectionLost() kept.
    if (lost_ ||
        !exchange_.request(Protocol::BuildGetRequest(credentials_, request.section, request.index),
                           replyLimitMs_, DialogExchange::Wait::Download)) {
        record(DownloadRequestOutcome::Kind::NoConnection, -1);
        finish(DownloadResult::Status::ConnectionLost);
    }
}

void DownloadEngine::onReplied(const QByteArray& reply) {
    const DownloadPlan::Request request = current();
    const DownloadPlan::ReplyEffect effect = DownloadPlan::ApplyReply(image_, request, reply);
    switch (effect.kind) {
        case DownloadPlan::ReplyKind::Refused:
            record(DownloadRequestOutcome::Kind::Refused, reply.size());
            result_.refusalCode = effect.refusalCode;
            result_.message = DownloadPlan::RefusalMessage(effect.refusalCode);
            finish(DownloadResult::Status::Refused);
            return;
        case DownloadPlan::ReplyKind::TooShort:
            record(DownloadRequestOutcome::Kind::TooShort, reply.size());
            if (giveUpAfterUnanswered())
                return;
            break;
        case DownloadPlan::ReplyKind::Stored:
            unansweredInRow_ = 0;
            record(DownloadRequestOutcome::Kind::Answered, reply.size());
            result_.gaugeValue += DownloadPlan::GaugeStep(request.section);
            // The firmware can be judged only once the Header is in the image, so a rejection ends
            // the series with the Header already stored.
            if (request.section == kHeaderSection && !DownloadPlan::FirmwareAccepted(image_)) {
                result_.message = QString::fromLatin1(DownloadPlan::kFirmwareMessage);
                finish(DownloadResult::Status::FirmwareRejected);
                return;
            }
            break;
    }
    advance();
}

void DownloadEngine::onTimedOut(int elapsedMs) {
    record(DownloadRequestOutcome::Kind::TimedOut, -1, elapsedMs);
    if (!giveUpAfterUnanswered())
        advance();
}

// With a limit of 3, two failures return false and the third ends the series; a stored reply in
// between starts the count again. After a true return the series is over and the caller must not
// advance.
bool DownloadEngine::giveUpAfterUnanswered() {
    ++unansweredInRow_;
    if (giveUpAfter_ <= 0 || unansweredInRow_ < giveUpAfter_)
        return false;
    result_.gaveUp = true;
    result_.error =
        LinkError{QStringLiteral("No answer to %1 requests in a row.").arg(unansweredInRow_),
                  QString(), true};
    finish(DownloadResult::Status::ConnectionLost);
    return true;
}

void DownloadEngine::onFailed(const LinkError& error) {
    result_.error = error;
    finish(DownloadResult::Status::ConnectionFailed);
}

void DownloadEngine::onConnectionLost(const LinkError& error) {
    result_.error = error;
    // Outside a wait only the flag is set, and the next sendCurrent() ends the series.
    lost_ = true;
    // A lost connection brings no reply: end now instead of waiting out the limit.
    if (exchange_.isWaiting()) {
        record(DownloadRequestOutcome::Kind::NoConnection, -1);
        finish(DownloadResult::Status::ConnectionLost);
    }
}

// Steps through the records of a section, then to the next section: with three indexes, position 2
// becomes 3 and enterSection() starts again at 0.
void DownloadEngine::advance() {
    ++position_;
    if (position_ >= indexes_.size()) {
        if (section_ == kLastSection) {
            finish(DownloadResult::Status::Completed);
            return;
        }
        enterSection(section_ + 1);
    }
    reportProgressAndSend();
}

void DownloadEngine::record(DownloadRequestOutcome::Kind kind, int replyBytes, int elapsedMs) {
    const DownloadPlan::Request request = current();
    DownloadRequestOutcome outcome;
    outcome.section = request.section;
    outcome.index = request.index;
    outcome.kind = kind;
    outcome.replyBytes = replyBytes;
    outcome.elapsedMs = elapsedMs >= 0 ? elapsedMs : static_cast<int>(requestClock_.elapsed());
    result_.requests.append(outcome);
}

void DownloadEngine::reportProgressAndSend() {
    const QPointer<DownloadEngine> self(this);
    emit progress(result_.gaugeValue, DownloadPlan::kGaugeMaximum,
                  DownloadPlan::RequestLabel(current(), image_.header().userCount()));
    // A slot may have cancelled the series, or deleted the engine.
    if (self && running_)
        sendCurrent();
}

void DownloadEngine::finish(DownloadResult::Status status) {
    running_ = false;
    listener_.detach();
    exchange_.close();
    result_.status = status;
    if (status == DownloadResult::Status::Completed) {
        result_.proposedFileName = ProposedFileName(image_);
        emit progress(result_.gaugeValue, DownloadPlan::kGaugeMaximum, QString());
    }
    // start() resets result_, so a slot that starts a new series would change the result other
    // slots are still reading. The local copy also outlives an engine deleted by a slot.
    const DownloadResult result = result_;
    emit finished(result);
}
