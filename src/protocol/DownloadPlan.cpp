/*
 * Lists the entries a download asks for and puts each reply into the configuration image.
 * Indexes() fixes the order within a section and Requests() joins the sections; ApplyReply() then
 * checks, decrypts and stores one reply at the slot SlotOfIndex() gives. Record sizes come from
 * the section table, so the reply check, the stored length and the gauge agree.
 */
#include "protocol/DownloadPlan.h"

#include <algorithm>

#include "config/WireMapping.h"
#include "protocol/Protocol.h"

namespace DownloadPlan {

std::vector<int> Indexes(int section, int userCount) {
    const SectionDef& def = Section(section);
    std::vector<int> indexes;
    if (section == kOutletsSection) {
        for (int k = 1; k <= def.recordCount; ++k)
            indexes.push_back(k);
    } else if (section == kUsersSection) {
        // The last index is included: 3 users give indexes 0 to 3, a count of 20 stops at 15, and
        // a negative count still gives index 0.
        const int last = std::clamp(userCount, 0, kMaxUserRecords - 1);
        for (int s = 0; s <= last; ++s)
            indexes.push_back(s);
    } else {
        for (int i = 0; i < def.recordCount; ++i)
            indexes.push_back(i);
    }
    return indexes;
}

std::vector<Request> Requests(int userCount) {
    std::vector<Request> requests;
    for (int section = kFirstSection; section <= kLastSection; ++section) {
        for (int index : Indexes(section, userCount))
            requests.push_back({section, index});
    }
    return requests;
}

int SlotOfIndex(int section, int index) {
    return section == kOutletsSection ? index - 1 : index;
}

int StoredLength(int section) {
    return Section(section).recordSize;
}

int ReplySize(int section) {
    return Protocol::FramedLength(StoredLength(section));
}

int GaugeStep(int section) {
    return section == kHeaderSection ? 1 : StoredLength(section);
}

// Both numbers must match exactly, so 1.4 is refused just as 1.2 is. The answer means something
// only once the Header reply has been stored in the image.
bool FirmwareAccepted(const ConfigImage& image) {
    return image.header().firmwareMajor() == kRequiredFirmwareMajor &&
           image.header().firmwareMinor() == kRequiredFirmwareMinor;
}

ReplyEffect ApplyReply(ConfigImage& image, const Request& request, const QByteArray& reply,
                       const CipherKey& key) {
    // This test must come before the size check, which would report the short refusal as TooShort.
    // The exact size also guarantees that ParseResultCode() returns a value.
    if (request.section == kHeaderSection && reply.size() == Protocol::kResultCodeSize)
        return {ReplyKind::Refused, *Protocol::ParseResultCode(reply)};

    if (reply.size() < ReplySize(request.section))
        return {ReplyKind::TooShort, 0};
    const int length = StoredLength(request.section);
    const QByteArray plain = Protocol::DecryptSectionReply(reply, key);

    const int slot = SlotOfIndex(request.section, request.index);
    if (request.section == kHeaderSection)
        image.setSection(kHeaderSection, QByteArray(length, '\0'));
    // The decrypted reply still holds the padding of its last block, so it is cut to the record
    // size. The wire mapping below works on the stored bytes and has to follow.
    image.setRecord(request.section, slot, plain.left(length));
    if (request.section == kTimeSection)
        WireMapping::TimeAfterDownload(image);
    else if (request.section == kTimedEventsSection)
        WireMapping::TimedEventAfterDownload(image, slot);
    return {ReplyKind::Stored, 0};
}

QString RefusalMessage(quint16 code) {
    switch (code) {
        case Protocol::kResultBadCredentials:
            return QString::fromLatin1(kBadCredentialsMessage);
        case Protocol::kResultNoRights:
            return QString::fromLatin1(kNoRightsMessage);
        default:
            return QString();
    }
}

QString RequestLabel(const Request& request, int userCount) {
    const SectionDef& def = Section(request.section);
    const QString title = QString::fromLatin1(def.title);
    if (!def.repeated())
        return title;
    const int total = static_cast<int>(Indexes(request.section, userCount).size());
    // Outlet indexes already count from 1; others are shifted by one. With 3 users, index 0 is
    // shown as 1/4, because the record after the last user is requested too.
    const int position = request.section == kOutletsSection ? request.index : request.index + 1;
    return QStringLiteral("%1 %2/%3").arg(title).arg(position).arg(total);
}

}  // namespace DownloadPlan
