/*
 * Finds where the first request in a receive buffer ends by decoding a copy of its opening blocks
 * and looking up the size that belongs to them.
 */
#include "sim/RequestFraming.h"

#include "sim/DeviceModel.h"

FramedRequest TakeRequest(QByteArray& buffer) {
    FramedRequest result;
    if (buffer.size() < kFramedHeaderSize)
        return result;
    const std::optional<Protocol::DecodedRequest> header =
        Protocol::DecodeRequest(Protocol::UnframeRequest(buffer.left(kFramedHeaderSize)));
    if (!header)
        return result;
    const std::optional<int> size =
        DeviceModel::ExpectedRequestSize(header->command, header->actionOrSection);
    if (!size) {
        result.kind = FramedRequest::Kind::Unknown;
        result.header = *header;
        return result;
    }
    // The looked-up size is that of the unframed request, so it is converted before being compared
    // with buffered bytes.
    const int framed = Protocol::FramedLength(*size);
    if (buffer.size() < framed)
        return result;
    result.kind = FramedRequest::Kind::Complete;
    result.wire = buffer.left(framed);
    buffer.remove(0, framed);
    return result;
}
