/*
 * Turns the byte stream of one accepted socket into whole requests and carries them through to
 * logged answers. Arriving bytes collect in buffer_, processBuffered() cuts requests from its
 * front, handleRequest() applies the configured faults and asks the device's model, and
 * sendAnswer() writes the reply and records the entry. Two flags steer this path: answerPending_
 * holds back later requests while a delayed answer waits, and closing_, once set, is not cleared
 * again and stops further handling. One timer limits how long a partial request may linger, the
 * other how long the peer may stay silent.
 */
#include "sim/SimConnection.h"

#include <QTcpSocket>

#include "protocol/Protocol.h"
#include "sim/RequestFraming.h"
#include "sim/SimulatedDevice.h"

namespace {

// More than any request: what is left of the received bytes once every whole request in them has
// been handled must stay below this, or the peer is not a client.
constexpr int kMaxBuffered = 2 * Protocol::kMaxRequestSize;
// While an answer waits for its delay, requests that came with it queue up to this many bytes.
constexpr int kMaxQueued = 64 * 1024;
// How long the rest of a started request may take to arrive.
constexpr int kIncompleteRequestMs = 1000;
constexpr char kFillerByte = '\xA5';

}  // namespace

// The device is the QObject parent, which is how its stop() and beginReboot() find the connection
// among their direct children.
SimConnection::SimConnection(SimulatedDevice& device, QTcpSocket* socket)
    : QObject(&device), device_(device), socket_(socket) {
    // The socket comes in as a child of the device; moved here, it is deleted together with this
    // connection.
    socket_->setParent(this);
    incompleteTimer_.setSingleShot(true);
    incompleteTimer_.setInterval(kIncompleteRequestMs);
    connect(&incompleteTimer_, &QTimer::timeout, this, &SimConnection::dropIncomplete);
    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(device.idleMs());
    connect(&idleTimer_, &QTimer::timeout, this, &SimConnection::closeIdle);
    idleTimer_.start();
    connect(socket_, &QTcpSocket::readyRead, this, &SimConnection::readIncoming);
    connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
}

// closing_ is set before the socket is touched, because disconnectFromHost() can emit disconnected
// at once when nothing is left to write. The object then deletes itself through that signal.
void SimConnection::closeGracefully() {
    closing_ = true;
    incompleteTimer_.stop();
    idleTimer_.stop();
    socket_->disconnectFromHost();
}

void SimConnection::abort() {
    closing_ = true;
    incompleteTimer_.stop();
    idleTimer_.stop();
    socket_->abort();
    // A socket that was no longer connected emits no disconnected signal, so deletion is requested
    // here too; asking twice does no harm.
    deleteLater();
}

RequestLogEntry SimConnection::newEntry(int requestBytes) const {
    RequestLogEntry entry;
    entry.device = device_.endpointText();
    entry.requestBytes = requestBytes;
    return entry;
}

void SimConnection::readIncoming() {
    buffer_ += socket_->readAll();
    if (closing_) {
        // Bytes that arrive while the last reply drains are thrown away, so no new request starts
        // on a closing connection.
        buffer_.clear();
        return;
    }
    idleTimer_.start();
    // Requests sent one after the other in a single write are handled before the rest is judged.
    processBuffered();
    if (closing_)
        return;
    // The limit depends on why bytes are left over. Behind a delayed answer they may be valid
    // requests, so 65536 bytes are still accepted and 65537 end the connection; otherwise they can
    // only be one unfinished request.
    if (buffer_.size() > (answerPending_ ? kMaxQueued : kMaxBuffered)) {
        RequestLogEntry entry = newEntry(static_cast<int>(buffer_.size()));
        entry.outcome = RequestLogEntry::Outcome::BadRequest;
        entry.detail = QStringLiteral("too many bytes without a request");
        device_.record(entry);
        buffer_.clear();
        closeGracefully();
    }
}

void SimConnection::closeIdle() {
    if (answerPending_) {
        idleTimer_.start();  // the device itself is taking its time
        return;
    }
    RequestLogEntry entry = newEntry(static_cast<int>(buffer_.size()));
    entry.outcome = RequestLogEntry::Outcome::BadRequest;
    entry.detail = QStringLiteral("idle connection closed");
    device_.record(entry);
    buffer_.clear();
    closeGracefully();
}

// Handles requests strictly in order of arrival. The loop stops for a partial request, a delayed
// answer or a closing connection, and the delayed answer calls it again once it is out.
void SimConnection::processBuffered() {
    while (!answerPending_ && !closing_) {
        const FramedRequest next = TakeRequest(buffer_);
        if (next.kind == FramedRequest::Kind::NeedMore)
            break;
        if (next.kind == FramedRequest::Kind::Unknown) {
            RequestLogEntry entry = newEntry(static_cast<int>(buffer_.size()));
            entry.command = next.header.command;
            entry.actionOrSection = next.header.actionOrSection;
            entry.maskOrIndex = next.header.maskOrIndex;
            entry.outcome = RequestLogEntry::Outcome::BadRequest;
            entry.detail = QStringLiteral("unknown command or section");
            device_.record(entry);
            buffer_.clear();
            closeGracefully();
            return;
        }
        handleRequest(next.wire);
    }
    // Starting a running timer restarts it, so the second counts from the latest bytes. With one
    // and a half requests in the buffer, the whole one is handled and the half one begins the
    // wait.
    if (buffer_.isEmpty() || closing_)
        incompleteTimer_.stop();
    else if (!answerPending_)
        incompleteTimer_.start();
}

// Only the bytes go; the connection stays open and whatever arrives next is read as the start of a
// new request.
void SimConnection::dropIncomplete() {
    if (buffer_.isEmpty())
        return;
    RequestLogEntry entry = newEntry(static_cast<int>(buffer_.size()));
    // Fewer bytes than a framed header cannot be decoded, so such a remainder is logged by its
    // size alone.
    if (buffer_.size() >= kFramedHeaderSize) {
        const auto header =
            Protocol::DecodeRequest(Protocol::UnframeRequest(buffer_.left(kFramedHeaderSize)));
        entry.command = header->command;
        entry.actionOrSection = header->actionOrSection;
        entry.maskOrIndex = header->maskOrIndex;
        entry.userName = header->userName;
    }
    entry.outcome = RequestLogEntry::Outcome::BadRequest;
    entry.detail = QStringLiteral("incomplete request dropped");
    device_.record(entry);
    buffer_.clear();
}

void SimConnection::handleRequest(const QByteArray& wire) {
    const Protocol::DecodedRequest request =
        *Protocol::DecodeRequest(Protocol::UnframeRequest(wire));
    RequestLogEntry entry = newEntry(static_cast<int>(wire.size()));
    // Call this once per request: it also advances the device's count of matching requests, on
    // which skipRequests depends.
    const bool faulty = device_.faultsTouch(request.command, request.actionOrSection);
    const SimFaults& faults = device_.faults();

    if (faulty && faults.reply != SimFaults::Reply::Normal) {
        entry.command = request.command;
        entry.actionOrSection = request.actionOrSection;
        entry.maskOrIndex = request.maskOrIndex;
        entry.userName = request.userName;
        entry.outcome = RequestLogEntry::Outcome::Ignored;
        switch (faults.reply) {
            case SimFaults::Reply::Close:
                entry.detail = QStringLiteral("fault: closed without reply");
                device_.record(entry);
                closeGracefully();
                return;
            case SimFaults::Reply::Reset:
                entry.detail = QStringLiteral("fault: connection reset");
                device_.record(entry);
                abort();
                return;
            default:
                entry.detail = QStringLiteral("fault: no reply");
                device_.record(entry);
                return;
        }
    }

    // session_ belongs to this connection, so what the model keeps in it carries over from one
    // request to the next but not to other peers.
    const SimAnswer answer = device_.model_->handle(request, session_, entry);
    if (!answer.reply) {
        device_.record(entry);
        if (answer.closeConnection)
            closeGracefully();
        return;
    }
    QByteArray reply = *answer.reply;
    // Cutting comes before lengthening: a 100-byte reply with truncateReplyTo 40 and
    // extraReplyBytes 8 goes out as 40 real bytes and 8 fillers. A limit of 0 leaves an empty
    // reply, which sendAnswer() does not write.
    if (faulty && faults.truncateReplyTo >= 0 && faults.truncateReplyTo < reply.size()) {
        reply.truncate(faults.truncateReplyTo);
        entry.detail += QStringLiteral(" [fault: reply cut]");
    }
    if (faulty && faults.extraReplyBytes > 0) {
        reply.append(QByteArray(faults.extraReplyBytes, kFillerByte));
        entry.detail += QStringLiteral(" [fault: reply lengthened]");
    }
    if (faulty && faults.replyDelayMs > 0) {
        answerPending_ = true;
        // The lambda holds its own copies, so a setFaults() call during the wait does not alter
        // this answer. With the connection as context, the timer does not fire after the
        // connection is deleted.
        QTimer::singleShot(faults.replyDelayMs, this, [this, reply, entry, answer] {
            answerPending_ = false;
            idleTimer_.start();
            sendAnswer(reply, entry, answer);
            processBuffered();
        });
        return;
    }
    sendAnswer(reply, entry, answer);
}

void SimConnection::sendAnswer(QByteArray reply, RequestLogEntry entry, const SimAnswer& answer) {
    // During a delay the device may have rebooted or the connection begun to close, so the state
    // is checked again before writing.
    if (closing_ || socket_->state() != QAbstractSocket::ConnectedState) {
        entry.detail += QStringLiteral(" [peer gone before the reply]");
        device_.record(entry);
        return;
    }
    if (!reply.isEmpty()) {
        socket_->write(reply);
        socket_->flush();
    }
    entry.replyBytes = static_cast<int>(reply.size());
    device_.record(entry);
    // The reply is written and recorded first, because beginReboot() also closes this connection.
    // A reboot therefore needs no separate closeGracefully().
    if (answer.reboot)
        device_.beginReboot();
    else if (answer.closeConnection)
        closeGracefully();
}
