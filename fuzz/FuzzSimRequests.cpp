// The byte stream a simulated device receives on one connection: framing, decoding and the
// device's answer to every request in it. The first byte chooses the input's form: odd, the rest
// is plaintext requests, each framed here as a client would (so the fuzzer reaches the device's
// handlers); even, the rest is the wire bytes as they arrive.
#include "FuzzSupport.h"
#include "sim/DeviceModel.h"
#include "sim/DeviceSpec.h"
#include "sim/RequestFraming.h"

namespace {

constexpr int kHeaderSize = 45;

QByteArray framedRequests(QByteArray plain) {
    QByteArray wire;
    while (plain.size() >= kHeaderSize) {
        const std::optional<Protocol::DecodedRequest> header = Protocol::DecodeRequest(plain);
        const std::optional<int> expected =
            DeviceModel::ExpectedRequestSize(header->command, header->actionOrSection);
        const int take =
            expected ? std::min<int>(*expected, static_cast<int>(plain.size())) : kHeaderSize;
        wire += Protocol::FrameRequest(plain.left(take));
        plain.remove(0, take);
    }
    return wire + plain;  // a last partial request arrives as it is
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 16 * 1024)
        return 0;
    FuzzStartQt();
    static const SimDeviceConfig config = ModelDeviceConfig(QStringLiteral("0"));
    const QByteArray rest = FuzzBytes(data + 1, size - 1);
    QByteArray buffer = (data[0] & 1) ? framedRequests(rest) : rest;

    DeviceModel model(config);
    SimSession session;
    for (int handled = 0; handled < 64; ++handled) {
        const qsizetype before = buffer.size();
        const FramedRequest next = TakeRequest(buffer);
        if (next.kind != FramedRequest::Kind::Complete) {
            FuzzCheck(buffer.size() == before, "only a whole request is taken");
            break;
        }
        FuzzCheck(buffer.size() + next.wire.size() == before, "a request is taken whole");
        const std::optional<Protocol::DecodedRequest> request =
            Protocol::DecodeRequest(Protocol::UnframeRequest(next.wire));
        FuzzCheck(request.has_value(), "a whole request decodes");
        RequestLogEntry entry;
        const SimAnswer answer = model.handle(*request, session, entry);
        FuzzCheck(!(answer.reply && answer.closeConnection), "a device answers or gives up");
        if (answer.closeConnection)
            break;
        if (answer.reply && request->command == Protocol::kCommandControl &&
            request->actionOrSection == 1)
            FuzzCheck(answer.reply->size() == 222, "a status query gets a status reply");
        for (int k = 1; k <= Protocol::kOutletCount; ++k)
            model.state(k);
    }
    return 0;
}
