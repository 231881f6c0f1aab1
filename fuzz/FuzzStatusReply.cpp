// Status replies as a device may send them: any length, any bytes.
#include <cstring>

#include "FuzzSupport.h"
#include "protocol/StatusResult.h"

namespace {

// Compares the bytes because arbitrary input can hold a NaN, which is unequal to itself under ==
// and would fail a correct round trip. It also tells 0.0 from -0.0.
bool sameFloat(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameReply(const Protocol::StatusReply& a, const Protocol::StatusReply& b) {
    return a.result == b.result && a.state == b.state && a.present == b.present &&
           a.outletNames == b.outletNames && sameFloat(a.currentA, b.currentA) &&
           sameFloat(a.currentB, b.currentB) && a.delaySeconds == b.delaySeconds &&
           a.cycleSeconds == b.cycleSeconds && a.deviceName == b.deviceName &&
           a.identity == b.identity;
}

}  // namespace

// No input returns early: incomplete and refused replies go through the row and encoding checks as
// well.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = FuzzBytes(data, size);
    const StatusResult result = StatusResult::FromReply(bytes);

    FuzzCheck(result.incomplete == Protocol::IsIncompleteStatusReply(bytes),
              "incomplete as the protocol says");
    FuzzCheck(!(result.incomplete && result.accepted), "an incomplete reply is never accepted");
    FuzzCheck(!bytes.isEmpty() || result.incomplete, "nothing at all is incomplete");
    // The empty test has to come before at(0), which needs at least one byte. A short reply with a
    // nonzero first byte is left open here.
    if (bytes.size() < Protocol::kStatusReplyMinSize && !bytes.isEmpty() && bytes.at(0) == 0)
        FuzzCheck(result.incomplete, "a short reply that does not refuse is incomplete");
    FuzzCheck(result.deviceName.size() <= 20, "the device name keeps at most 20 characters");

    // Starting at 0 makes the first row's outlet at least 1, and the strict comparison below also
    // rules out duplicates.
    int lastOutlet = 0;
    int row = 0;
    for (const OutletRow& r : result.rows) {
        FuzzCheck(r.outlet > lastOutlet && r.outlet <= Protocol::kOutletCount, "rows in order");
        // With only outlets 2 and 5 present, their rows are 0 and 1.
        FuzzCheck(r.row == row++, "rows count present outlets only");
        FuzzCheck(result.outletPresent(r.outlet), "a row is a present outlet");
        FuzzCheck(r.look == LookOfOutletState(r.stateCode), "a row's look is its state's");
        lastOutlet = r.outlet;
    }

    // What a device would send for these values reads back as the same values once the texts
    // have been cut to their fields.
    const QByteArray encoded = Protocol::EncodeStatusReply(result.reply);
    FuzzCheck(encoded.size() == 222, "a status reply is 222 bytes");
    const Protocol::StatusReply once = Protocol::ParseStatusReply(encoded);
    // The first pass may shorten texts, so the second starts from its result, where nothing is
    // left to cut and every field must match.
    const Protocol::StatusReply twice =
        Protocol::ParseStatusReply(Protocol::EncodeStatusReply(once));
    FuzzCheck(sameReply(once, twice), "encode and parse agree");
    // The texts are left out because encoding may have cut them.
    FuzzCheck(once.result == result.reply.result && once.state == result.reply.state &&
                  once.present == result.reply.present && once.identity == result.reply.identity,
              "the fixed fields survive encoding");
    return 0;
}
