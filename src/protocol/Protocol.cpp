/*
 * Builds and reads the byte messages exchanged with a device, for both ends of the link. Control,
 * get and set requests share the header made by BuildRequestHeader(), and FrameRequest() encrypts
 * the finished bytes as the last step. The receiving end reverses this with UnframeRequest() and
 * then DecodeRequest(). Section replies go through the same cipher helpers, while status replies,
 * result codes and discovery datagrams are encoded and parsed here as plain bytes. No state is
 * kept between calls, but BuildUserUpload() changes the image it is given.
 */
#include "protocol/Protocol.h"

#include <algorithm>
#include <cstring>

#include "config/WireMapping.h"
#include "core/Bytes.h"
#include "core/UIPAddrUtils.h"
#include "core/VtrError.h"
#include "protocol/DownloadPlan.h"

namespace Protocol {

namespace {

quint8* bytesOf(QByteArray& a) {
    return reinterpret_cast<quint8*>(a.data());
}
const quint8* bytesOf(const QByteArray& a) {
    return reinterpret_cast<const quint8*>(a.constData());
}

// `bytes` zero-filled or cut to exactly `size`.
QByteArray fixedSize(const QByteArray& bytes, int size) {
    QByteArray out(size, '\0');
    std::memcpy(out.data(), bytes.constData(),
                static_cast<size_t>(std::min<qsizetype>(bytes.size(), size)));
    return out;
}

// Copies a fixed number of bytes without a check, so the caller must make sure that
// DeviceIdentity::kSize bytes follow p.
DeviceIdentity identityAt(const quint8* p) {
    DeviceIdentity identity;
    std::copy_n(p, DeviceIdentity::kSize, identity.bytes.begin());
    return identity;
}

void putIdentity(quint8* p, const DeviceIdentity& identity) {
    std::copy_n(identity.bytes.begin(), DeviceIdentity::kSize, p);
}

// The section number travels in one byte, and without this check a cast would turn 257 into 1. The
// upper limit is that of the byte, not of the section table.
void checkSection(int section) {
    if (section < 1 || section > 255)
        throw AssertionFailure(
            QStringLiteral("Section number %1 cannot be sent.").arg(QString::number(section)));
}

QByteArray encrypted(const QByteArray& plain, const CipherKey& key) {
    // The cipher works in place on whole blocks, so the buffer is rounded up first and zeros fill
    // the last block. The result keeps the rounded length, which is what FramedLength() predicts.
    QByteArray out(RoundedLength(static_cast<qint32>(plain.size())), '\0');
    std::memcpy(out.data(), plain.constData(), static_cast<size_t>(plain.size()));
    EncryptBuffer(bytesOf(out), static_cast<qint32>(plain.size()), key);
    return out;
}

QByteArray decrypted(const QByteArray& wire, const CipherKey& key) {
    const qint32 n = static_cast<qint32>(wire.size());
    QByteArray buffer(RoundedLength(n), '\0');
    std::memcpy(buffer.data(), wire.constData(), static_cast<size_t>(n));
    DecryptBuffer(bytesOf(buffer), n, key);
    // The result is as long as the data received. Padding added by the sender is part of that, so
    // a caller that knows the real length has to cut it, as DownloadPlan::ApplyReply() does.
    buffer.truncate(n);
    return buffer;
}

}  // namespace

// ---- Requests ------------------------------------------------------------------------------

QByteArray BuildRequestHeader(char command, const Credentials& credentials, quint8 actionOrSection,
                              quint8 maskOrIndex) {
    QByteArray header(kHeaderSize, '\0');
    quint8* p = bytesOf(header);
    p[kCommandOffset] = static_cast<quint8>(command);
    Bytes::writeText(p + kUserNameOffset, kCredentialWidth, credentials.userName);
    Bytes::writeText(p + kPasswordOffset, kCredentialWidth, credentials.password);
    // The meaning of these two bytes depends on the command: action and outlet mask for control,
    // section and entry index for get, section and 0 for set.
    p[kActionOffset] = actionOrSection;
    p[kMaskOffset] = maskOrIndex;
    return header;
}

// A query carries no times and ends with the header, two bytes shorter than an outlet command.
QByteArray BuildStatusQuery(const Credentials& credentials) {
    return BuildRequestHeader(kCommandControl, credentials, kActionQuery, 0);
}

QByteArray BuildOutletCommand(const Credentials& credentials, Action action, quint8 outletMask,
                              int delaySeconds, int cycleSeconds) {
    QByteArray request = BuildRequestHeader(kCommandControl, credentials, action, outletMask);
    // Each time has one byte on the wire and only its low eight bits are sent, so 300 goes out as
    // 44. A caller that wants to refuse such values must do it beforehand.
    request.append(static_cast<char>(delaySeconds & 0xff));
    request.append(static_cast<char>(cycleSeconds & 0xff));
    return request;
}

QByteArray BuildGetRequest(const Credentials& credentials, int section, int index) {
    checkSection(section);
    if (index < 0 || index > 255)
        throw AssertionFailure(
            QStringLiteral("Entry index %1 cannot be sent.").arg(QString::number(index)));
    return BuildRequestHeader(kCommandGet, credentials, static_cast<quint8>(section),
                              static_cast<quint8>(index));
}

QByteArray BuildSetRequest(const Credentials& credentials, int section, const QByteArray& payload) {
    checkSection(section);
    if (kHeaderSize + payload.size() > kMaxRequestSize)
        throw AssertionFailure(QStringLiteral("A request of %1 bytes exceeds %2 bytes.")
                                   .arg(QString::number(kHeaderSize + payload.size()),
                                        QString::number(kMaxRequestSize)));
    QByteArray request =
        BuildRequestHeader(kCommandSet, credentials, static_cast<quint8>(section), 0);
    request.append(payload);
    return request;
}

QByteArray BuildHeaderUpload(const Credentials& credentials, const ConfigImage& image) {
    return BuildSetRequest(credentials, kHeaderSection, image.section(kHeaderSection));
}

// A reboot is a set request with its own section number, carrying the same payload as the header
// upload.
QByteArray BuildRebootRequest(const Credentials& credentials, const ConfigImage& image) {
    return BuildSetRequest(credentials, kRebootSectionNumber, image.section(kHeaderSection));
}

QByteArray BuildSectionUpload(const Credentials& credentials, const ConfigImage& image,
                              int section) {
    // The header and the users have their own builders, BuildHeaderUpload() and BuildUserUpload(),
    // and are refused here so that neither goes out in the wrong form.
    if (section == kHeaderSection || section == kUsersSection || section < kFirstSection ||
        section > kLastSection)
        throw AssertionFailure(QStringLiteral("Section %1 is not uploaded as a whole section.")
                                   .arg(QString::number(section)));
    if (section != kTimedEventsSection)
        return BuildSetRequest(credentials, section, image.section(section));
    // Timed events need their wire form, so each record is converted and the payload is joined in
    // record order. The image itself is const here and stays as it was.
    QByteArray payload;
    const SectionDef& events = Section(kTimedEventsSection);
    for (int e = 0; e < events.recordCount; ++e)
        payload.append(WireMapping::TimedEventForUpload(image, e));
    return BuildSetRequest(credentials, section, payload);
}

QByteArray BuildUserUpload(const Credentials& credentials, ConfigImage& image, int slot) {
    // Writes the slot's wire values into the image, which is why the image is not const. It has to
    // run before the record is copied into the request.
    WireMapping::UserBeforeUpload(image, slot);
    return BuildSetRequest(credentials, kUsersSection, image.record(kUsersSection, slot));
}

QByteArray FrameRequest(const QByteArray& request) {
    return FrameRequest(request, ActiveCipherKey());
}

QByteArray FrameRequest(const QByteArray& request, const CipherKey& key) {
    // The limit applies to the plain bytes, before padding. It is checked again here because a
    // request may reach this function without having passed through BuildSetRequest().
    if (request.size() > kMaxRequestSize)
        throw AssertionFailure(
            QStringLiteral("A request of %1 bytes exceeds %2 bytes.")
                .arg(QString::number(request.size()), QString::number(kMaxRequestSize)));
    return encrypted(request, key);
}

int FramedLength(int requestSize) {
    return RoundedLength(requestSize);
}

// ---- Device side ---------------------------------------------------------------------------

quint8 DecodedRequest::delaySeconds() const {
    // The offsets count from the start of the request, while payload begins at kPayloadOffset,
    // hence the subtraction. A request too short to hold the byte reads as 0.
    const int at = kDelayOffset - kPayloadOffset;
    return payload.size() > at ? static_cast<quint8>(payload[at]) : 0;
}

quint8 DecodedRequest::cycleSeconds() const {
    const int at = kCycleOffset - kPayloadOffset;
    return payload.size() > at ? static_cast<quint8>(payload[at]) : 0;
}

QByteArray UnframeRequest(const QByteArray& wire) {
    return UnframeRequest(wire, ActiveCipherKey());
}

QByteArray UnframeRequest(const QByteArray& wire, const CipherKey& key) {
    return decrypted(wire, key);
}

std::optional<DecodedRequest> DecodeRequest(const QByteArray& plain) {
    // Only the length is checked. The command, section and index are passed on as received, so the
    // caller must test them before use.
    if (plain.size() < kHeaderSize)
        return std::nullopt;
    const quint8* p = bytesOf(plain);
    DecodedRequest request;
    request.command = static_cast<char>(p[kCommandOffset]);
    request.userName = Bytes::readText(p + kUserNameOffset, kCredentialWidth);
    request.password = Bytes::readText(p + kPasswordOffset, kCredentialWidth);
    request.actionOrSection = p[kActionOffset];
    request.maskOrIndex = p[kMaskOffset];
    // After UnframeRequest() this includes the sender's padding, so the payload can be longer than
    // the one that was built.
    request.payload = plain.mid(kPayloadOffset);
    return request;
}

// ---- Replies -------------------------------------------------------------------------------

bool IsWholeReply(const QByteArray& request, const QByteArray& received) {
    // Called with the bytes gathered so far, this tells whether to stop waiting. The request must
    // be the plain one, since its command and section bytes decide what length is expected.
    if (received.isEmpty())
        return false;
    const char command = request.isEmpty() ? '\0' : request.at(kCommandOffset);
    switch (command) {
        case kCommandControl:
            // A non-zero result byte marks a refusal, which is complete at any length; an accepted
            // status needs the full record.
            return received.at(StatusLayout::kResult) != 0 || received.size() >= kStatusReplySize;
        case kCommandGet: {
            const int section =
                request.size() > kActionOffset ? static_cast<quint8>(request.at(kActionOffset)) : 0;
            if (section < kFirstSection || section > kLastSection)
                return true;  // no section a reply could be measured against
            // A two-byte refusal of the Header request is shorter than this and counts as
            // incomplete here. False therefore does not make the received bytes worthless:
            // ApplyReply() recognises the refusal by its size.
            return received.size() >= DownloadPlan::ReplySize(section);
        }
        case kCommandSet:
            return received.size() >= kResultCodeSize;
        default:
            return true;
    }
}

bool IsIncompleteStatusReply(const QByteArray& reply) {
    if (reply.isEmpty())
        return true;
    const bool refused = reply.at(StatusLayout::kResult) != 0;
    // Measured against kStatusReplyMinSize, whereas IsWholeReply() waits for kStatusReplySize. A
    // reply between the two can still be parsed, because ParseStatusReply() fills up what is
    // absent.
    return !refused && reply.size() < kStatusReplyMinSize;
}

StatusReply ParseStatusReply(const QByteArray& reply) {
    using namespace StatusLayout;
    // Bringing the reply to full size first lets every fixed offset below be read whatever its
    // length. Fields that did not arrive read as zero or empty, and extra bytes are dropped.
    const QByteArray record = fixedSize(reply, kStatusReplySize);
    const quint8* p = bytesOf(record);
    StatusReply status;
    status.result = p[kResult];
    for (int i = 0; i < kOutletCount; ++i) {
        const auto k = static_cast<size_t>(i);
        status.state[k] = p[kState + i];
        status.present[k] = p[kPresent + i];
        status.outletNames[k] = Bytes::readText(p + kNames + i * kNameWidth, kNameWidth);
    }
    status.currentA = Bytes::get<float>(p + kCurrentA);
    status.currentB = Bytes::get<float>(p + kCurrentB);
    status.delaySeconds = p[kDelay];
    status.cycleSeconds = p[kCycle];
    // The device name is limited to one character less than its field, while the outlet names
    // above may use their full width.
    status.deviceName =
        Bytes::readText(p + kDeviceName, kDeviceNameWidth).left(kDeviceNameWidth - 1);
    status.identity = identityAt(p + kIdentity);
    return status;
}

QByteArray EncodeStatusReply(const StatusReply& status) {
    using namespace StatusLayout;
    // Uses the same offsets as ParseStatusReply(), so a layout change must keep the two in step.
    // Bytes that belong to no field stay 0.
    QByteArray record(kStatusReplySize, '\0');
    quint8* p = bytesOf(record);
    p[kResult] = status.result;
    for (int i = 0; i < kOutletCount; ++i) {
        const auto k = static_cast<size_t>(i);
        p[kState + i] = status.state[k];
        p[kPresent + i] = status.present[k];
        Bytes::writeText(p + kNames + i * kNameWidth, kNameWidth, status.outletNames[k]);
    }
    Bytes::put<float>(p + kCurrentA, status.currentA);
    Bytes::put<float>(p + kCurrentB, status.currentB);
    p[kDelay] = status.delaySeconds;
    p[kCycle] = status.cycleSeconds;
    Bytes::writeText(p + kDeviceName, kDeviceNameWidth, status.deviceName);
    putIdentity(p + kIdentity, status.identity);
    return record;
}

std::optional<quint16> ParseResultCode(const QByteArray& reply) {
    // Bytes after the code are ignored. A caller that must tell a refusal from section data has to
    // compare the exact size first, as ApplyReply() does.
    if (reply.size() < kResultCodeSize)
        return std::nullopt;
    return Bytes::get<quint16>(bytesOf(reply));
}

QByteArray EncodeResultCode(quint16 code) {
    QByteArray out(kResultCodeSize, '\0');
    Bytes::put<quint16>(bytesOf(out), code);
    return out;
}

// ---- Section replies -----------------------------------------------------------------------

QByteArray EncodeSectionReply(const QByteArray& sectionBytes) {
    return EncodeSectionReply(sectionBytes, ActiveCipherKey());
}

QByteArray EncodeSectionReply(const QByteArray& sectionBytes, const CipherKey& key) {
    return encrypted(sectionBytes, key);
}

QByteArray DecryptSectionReply(const QByteArray& reply) {
    return DecryptSectionReply(reply, ActiveCipherKey());
}

QByteArray DecryptSectionReply(const QByteArray& reply, const CipherKey& key) {
    return decrypted(reply, key);
}

// ---- Discovery -----------------------------------------------------------------------------

QByteArray BuildHello() {
    QByteArray hello(kHelloSize, '\0');
    // The text is copied without its terminator; the zero-filled buffer supplies it, and IsHello()
    // relies on it being there.
    std::memcpy(hello.data(), kHelloText, std::strlen(kHelloText));
    return hello;
}

bool IsHello(const QByteArray& datagram) {
    // The extra byte is the terminating zero, so a datagram whose text merely begins with the
    // hello text does not match.
    const int prefix = static_cast<int>(std::strlen(kHelloText)) + 1;
    return datagram.size() >= prefix &&
           std::memcmp(datagram.constData(), kHelloText, static_cast<size_t>(prefix)) == 0;
}

std::optional<DiscoveryReply> ParseDiscoveryReply(const QByteArray& datagram) {
    using namespace DiscoveryLayout;
    // A longer datagram is accepted, and only its leading fields are read.
    if (datagram.size() < kDiscoveryReplySize)
        return std::nullopt;
    const quint8* p = bytesOf(datagram);
    DiscoveryReply reply;
    reply.name = Bytes::readText(p + kName, kNameWidth).left(kNameWidth - 1);
    reply.address = Bytes::readText(p + kAddress, kAddressWidth).left(kAddressWidth - 1);
    reply.identity = identityAt(p + kIdentity);
    try {
        // Used as a filter: the validator throws on a malformed address, and the datagram is then
        // dropped like one that is too short instead of raising an error.
        ValidateIPString(reply.address);
    } catch (const VtrError&) {
        return std::nullopt;
    }
    return reply;
}

QByteArray EncodeDiscoveryReply(const DiscoveryReply& reply) {
    using namespace DiscoveryLayout;
    QByteArray out(kDiscoveryReplySize, '\0');
    quint8* p = bytesOf(out);
    Bytes::writeText(p + kName, kNameWidth, reply.name);
    // The address is written unchecked; if it is not a valid IP text, ParseDiscoveryReply()
    // rejects the datagram at the other end.
    Bytes::writeText(p + kAddress, kAddressWidth, reply.address);
    putIdentity(p + kIdentity, reply.identity);
    return out;
}

}  // namespace Protocol
