/*
 * Runs an upload as a state machine driven by the exchange's callbacks and one timer; phase_ tells
 * which request a reply or time-out belongs to. start() opens the connection, the header request
 * goes first, and then beginSection() and endSection() move position_ through sections_ until
 * finish(). current_ collects the outcome of the section in progress and is copied into result_
 * when that section ends. A slot may cancel or delete the engine while a signal is emitted, so
 * code that goes on after an emit checks a QPointer and running_ first.
 */
#include "net/UploadEngine.h"

#include "protocol/ResultMessages.h"

#include <QPointer>

#include "core/VtrError.h"
#include "devices/StoreUpdates.h"
#include "net/DialogExchange.h"
#include "protocol/LinkTimings.h"

QString UploadSectionResult::labelText() const {
    return QString::fromLatin1(ok() ? UploadPlan::kOkLabel : UploadPlan::kFailedLabel);
}

bool UploadResult::allSucceeded() const {
    if (status != Status::Completed)
        return false;
    for (const UploadSectionResult& s : sections) {
        if (!s.ok())
            return false;
    }
    return true;
}

UploadEngine::UploadEngine(DialogExchange& exchange, ConfigImage& image, QObject* parent)
    : QObject(parent), exchange_(exchange), image_(image) {
    userPause_.setSingleShot(true);
    // A coarse timer may fire early; the device needs the full pause.
    userPause_.setTimerType(Qt::PreciseTimer);
    connect(&userPause_, &QTimer::timeout, this, &UploadEngine::onUserPause);
}

UploadEngine::~UploadEngine() {
    if (!running_)
        return;
    // The listener goes first, so nothing that closing sets off can call into an engine being
    // destroyed.
    listener_.detach();
    exchange_.close();
}

void UploadEngine::setRebootTarget(DeviceStore* store, int slot) {
    store_ = store;
    storeSlot_ = slot;
}

bool UploadEngine::start(const DeviceEndpoint& endpoint, const Protocol::Credentials& credentials,
                         const UploadPlan::Selection& selection) {
    if (running_ || exchange_.state() != DialogExchange::State::Closed)
        return false;
    result_ = UploadResult();
    credentials_ = credentials;
    address_ = endpoint.addressText();
    sections_ = UploadPlan::Sections(selection);
    position_ = 0;
    lost_ = false;
    phase_ = Phase::Connecting;
    // The listener and running_ are set before open(), so a callback made from inside it already
    // finds a running engine. When open() refuses, both are undone and no finished() is emitted.
    listener_.attach(exchange_, this);
    running_ = true;
    if (!exchange_.open(endpoint)) {
        running_ = false;
        listener_.detach();
        return false;
    }
    return true;
}

void UploadEngine::cancel() {
    if (running_)
        finish(UploadResult::Status::Cancelled);
}

void UploadEngine::onConnected() {
    sendHeader();
}

void UploadEngine::sendHeader() {
    phase_ = Phase::Header;
    // A request that cannot be sent is treated as unanswered. The -1 means that no time-out was
    // measured, so lastTimeOutMs keeps its value.
    if (lost_ ||
        !exchange_.request(Protocol::BuildHeaderUpload(credentials_, image_),
                           limitMs(UploadPlan::HeaderReplyLimitMs()), DialogExchange::Wait::Upload))
        headerFailed(-1);
}

void UploadEngine::headerFailed(int elapsedMs) {
    if (elapsedMs >= 0)
        result_.lastTimeOutMs = elapsedMs;
    result_.message = ResultMessages::NoResponseToHeader(address_);
    finish(UploadResult::Status::NoHeaderResponse);
}

void UploadEngine::onReplied(const QByteArray& reply) {
    switch (phase_) {
        case Phase::Header: {
            // A reply too short to hold a code leaves this empty and takes the refusal path below.
            const std::optional<quint16> code = Protocol::ParseResultCode(reply);
            result_.headerCode = code;
            if (code && *code == Protocol::kResultAccepted) {
                position_ = 0;
                // With nothing selected, the accepted header alone completes the upload.
                if (sections_.empty())
                    finish(UploadResult::Status::Completed);
                else
                    beginSection();
                return;
            }
            result_.message = UploadPlan::HeaderRefusalMessage(code);
            finish(UploadResult::Status::HeaderRefused);
            return;
        }
        // The arrival of a reply is what counts for a section; its bytes are not read here.
        case Phase::Section:
            ++current_.requestsAnswered;
            if (current_.section != kUsersSection) {
                sectionSucceeded();
                return;
            }
            // The clock starts at the reply, because the pause is measured from there. Until it
            // ends, the phase makes stray replies and time-outs do nothing. The timer asks for 101
            // ms since onUserPause() goes on only after more than 100.
            sinceReply_.start();
            phase_ = Phase::UserPause;
            userPause_.start(LinkTimings::kUserUploadPauseMs + 1);
            return;
        case Phase::Connecting:
        case Phase::UserPause:
            return;
    }
}

void UploadEngine::onTimedOut(int elapsedMs) {
    result_.lastTimeOutMs = elapsedMs;
    const QPointer<UploadEngine> self(this);
    emit timedOut(elapsedMs);
    if (!self || !running_)
        return;
    if (phase_ == Phase::Header)
        headerFailed(elapsedMs);
    else if (phase_ == Phase::Section)
        sectionFailed(elapsedMs);
}

void UploadEngine::onFailed(const LinkError& error) {
    result_.error = error;
    finish(UploadResult::Status::ConnectionFailed);
}

void UploadEngine::onConnectionLost(const LinkError& error) {
    result_.error = error;
    lost_ = true;
    // Between requests, for example in the pause after a user's reply, only lost_ is recorded.
    // sendHeader() and send() test it before they touch the exchange.
    if (!exchange_.isWaiting())
        return;  // the next request notices
    // No reply can come over a lost connection: fail the request now rather than wait out its
    // limit. Closing ends the wait; every later request then fails at once.
    exchange_.close();
    if (phase_ == Phase::Header)
        headerFailed(-1);
    else if (phase_ == Phase::Section)
        sectionFailed(-1);
}

void UploadEngine::beginSection() {
    const int section = sections_[position_];
    current_ = UploadSectionResult();
    current_.section = section;
    current_.box = UploadPlan::StepOfSection(section).box;
    phase_ = Phase::Section;
    if (section != kUsersSection) {
        send(Protocol::BuildSectionUpload(credentials_, image_, section),
             UploadPlan::StepOfSection(section).replyLimitMs);
        return;
    }
    // The image's header gives the number of user records, so it must be right before this section
    // begins. A total of 0 succeeds without sending a request.
    userTotal_ = UploadPlan::UserRecordCount(image_.header().userCount());
    userSlot_ = 0;
    if (userTotal_ == 0)
        sectionSucceeded();
    else
        sendUser();
}

// Sends one user; onUserPause() moves to the next slot. A user that fails ends the whole section,
// and the users after it are not sent.
void UploadEngine::sendUser() {
    phase_ = Phase::Section;
    send(Protocol::BuildUserUpload(credentials_, image_, userSlot_),
         UploadPlan::StepOfSection(kUsersSection).replyLimitMs);
}

// On a lost connection this fails the section at once. The sections left then run through
// endSection() and beginSection() nested in one call, each still reporting its own failure, and
// the upload ends as Completed.
void UploadEngine::send(const QByteArray& request, int specifiedLimitMs) {
    ++current_.requestsSent;
    if (lost_ ||
        !exchange_.request(request, limitMs(specifiedLimitMs), DialogExchange::Wait::Upload))
        sectionFailed(-1);
}

int UploadEngine::limitMs(int specified) const {
    return limitOverrideMs_ > 0 ? limitOverrideMs_ : specified;
}

void UploadEngine::onUserPause() {
    if (phase_ != Phase::UserPause)
        return;
    const qint64 elapsed = sinceReply_.elapsed();
    // An early wake-up waits for the rest: at 97 ms elapsed the timer is started again for 100 -
    // 97 + 1 = 4 ms.
    if (elapsed <= LinkTimings::kUserUploadPauseMs) {
        userPause_.start(static_cast<int>(LinkTimings::kUserUploadPauseMs - elapsed) + 1);
        return;
    }
    ++userSlot_;
    if (userSlot_ < userTotal_)
        sendUser();
    else
        sectionSucceeded();
}

void UploadEngine::sectionSucceeded() {
    current_.outcome = UploadSectionResult::Outcome::Ok;
    current_.rebootNeeded = UploadPlan::NeedsReboot(current_.section, baudRateChanged_);
    // The device record is marked before endSection() reports the section, so rebootMarked() comes
    // before sectionFinished().
    if (current_.rebootNeeded) {
        const QPointer<UploadEngine> self(this);
        markReboot();
        if (!self || !running_)
            return;
    }
    endSection();
}

void UploadEngine::sectionFailed(int elapsedMs) {
    current_.outcome = UploadSectionResult::Outcome::Failed;
    current_.timeOutMs = elapsedMs;
    current_.message = ResultMessages::NoResponseToSection(address_);
    endSection();
}

void UploadEngine::endSection() {
    // Stored before the signal goes out, so a slot that cancels the upload still finds this
    // section in the final result.
    result_.sections.append(current_);
    const QPointer<UploadEngine> self(this);
    emit sectionFinished(current_);
    if (!self || !running_)
        return;
    ++position_;
    if (position_ < sections_.size())
        beginSection();
    else
        finish(UploadResult::Status::Completed);
}

void UploadEngine::markReboot() {
    result_.rebootNeeded = true;
    // One successful mark per upload is enough. After a failed write rebootMarkedSlot is still -1,
    // so the next section that needs a restart tries again, and a success then clears the earlier
    // error.
    if (!store_ || storeSlot_ < 0 || result_.rebootMarkedSlot >= 0)
        return;
    try {
        MarkRebootPending(*store_, storeSlot_);
    } catch (const VtrError& e) {
        result_.rebootMarkError = e.message();
        return;
    }
    result_.rebootMarkError.clear();
    result_.rebootMarkedSlot = storeSlot_;
    emit rebootMarked(storeSlot_);
}

void UploadEngine::finish(UploadResult::Status status) {
    // The engine is marked idle and detached before the exchange closes, so closing cannot lead
    // back into a running upload.
    running_ = false;
    userPause_.stop();
    listener_.detach();
    exchange_.close();
    result_.status = status;
    if (status == UploadResult::Status::Completed)
        result_.message = QString::fromLatin1(UploadPlan::kUploadComplete);
    // The signal carries a local copy, because a slot may delete the engine or call start(), which
    // resets result_, while other slots still have to read it.
    const UploadResult result = result_;
    emit finished(result);
}
