// Discovery datagrams as anyone on the network may send them.
#include "FuzzSupport.h"
#include "protocol/Protocol.h"

// The result of IsHello() is not used; the call only runs the input through that test too, where a
// crash would show.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = FuzzBytes(data, size);
    Protocol::IsHello(bytes);
    const std::optional<Protocol::DiscoveryReply> reply = Protocol::ParseDiscoveryReply(bytes);
    if (bytes.size() < 43)
        FuzzCheck(!reply, "a short datagram is ignored");
    if (!reply)
        return 0;
    FuzzCheck(FuzzValidAddress(reply->address), "a taken reply holds a valid address");
    FuzzCheck(reply->name.size() <= 20, "the name keeps at most 20 characters");
    FuzzCheck(reply->address.size() <= 15, "the address keeps at most 15 characters");

    // Parsed fields are compared, not datagrams, so input bytes the reply does not keep cannot
    // fail the check. A refused encoding fails as well, because again is tested before it is read.
    const std::optional<Protocol::DiscoveryReply> again =
        Protocol::ParseDiscoveryReply(Protocol::EncodeDiscoveryReply(*reply));
    FuzzCheck(again && again->name == reply->name && again->address == reply->address &&
                  again->identity == reply->identity,
              "encode and parse agree");
    return 0;
}
