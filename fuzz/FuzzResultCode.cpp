// Result codes of set and outlet commands, and the messages the program shows for them.
#include "FuzzSupport.h"
#include "protocol/Protocol.h"
#include "protocol/ResultMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = FuzzBytes(data, size);
    const std::optional<quint16> code = Protocol::ParseResultCode(bytes);
    // Holds both ways: a longer input must still give a code.
    FuzzCheck(code.has_value() == (bytes.size() >= 2), "a code needs two bytes");
    if (!code)
        return 0;
    // Bytes 0x34 0x12 must give 0x1234. Going through quint8 first stops a byte of 0x80 or more
    // from being sign-extended where char is signed.
    FuzzCheck(*code == (quint16(quint8(bytes[0])) | quint16(quint8(bytes[1])) << 8),
              "the code is little-endian");
    FuzzCheck(Protocol::ParseResultCode(Protocol::EncodeResultCode(*code)) == code,
              "encode and parse agree");
    // A code without a message is fine; only an empty message fails.
    const std::optional<QString> message = ResultMessages::ForCode(*code);
    FuzzCheck(!message || !message->isEmpty(), "a known code has a message");
    return 0;
}
