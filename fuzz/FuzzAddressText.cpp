// The address text rules against the C library's own parser of dotted IPv4 text.
#include <arpa/inet.h>

#include "FuzzSupport.h"
#include "core/UIPAddrUtils.h"
#include "core/VtrError.h"

namespace {

// Four decimal groups of 1..3 digits, 0..255, no leading zeros: what inet_pton accepts, for text
// that is plain ASCII without a zero character (inet_pton stops at the first zero byte).
bool independentlyValid(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return false;
    }
    in_addr address{};
    return inet_pton(AF_INET, text.toLatin1().constData(), &address) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(FuzzBytes(data, size));
    bool valid = true;
    bool assertion = false;
    try {
        ValidateIPString(text);
    } catch (const AssertionFailure&) {
        valid = false;
        assertion = true;
    } catch (const ValidationError&) {
        valid = false;
    }
    FuzzCheck(valid == independentlyValid(text), "the rules agree with inet_pton");
    // The length and the number of dots are the caller's contract; everything else is the
    // user's mistake.
    FuzzCheck(assertion == (text.size() > 15 || text.count(QLatin1Char('.')) != 3),
              "assertions only for a broken contract");
    if (!valid)
        return 0;
    in_addr address{};
    inet_pton(AF_INET, text.toLatin1().constData(), &address);
    const quint32 value = ntohl(address.s_addr);
    for (int k = 1; k <= 4; ++k)
        FuzzCheck(GetIPOctet(text, k) == static_cast<int>((value >> (8 * (4 - k))) & 0xFF),
                  "octets as inet_pton reads them");
    FuzzCheck(GetIPOctet(text, 0) == 0 && GetIPOctet(text, 5) == 0, "no octet 0 or 5");
    return 0;
}
