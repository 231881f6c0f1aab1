// The address entry's text setter: a valid address shows as itself, anything else is refused
// without changing what the entry shows.
#include "FuzzSupport.h"
#include "core/VtrError.h"
#include "widgets/UEditIPAddr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStartQt(true);
    static CEditIPAddr* entry = new CEditIPAddr();
    const QString text = QString::fromUtf8(FuzzBytes(data, size));
    entry->setText(QStringLiteral("10.1.2.3"));
    bool refused = false;
    try {
        entry->setText(text);
    } catch (const VtrError&) {
        refused = true;
    }
    if (text.isEmpty()) {
        FuzzCheck(!refused && entry->text().isEmpty(), "an empty text empties the entry");
    } else if (FuzzValidAddress(text)) {
        FuzzCheck(!refused && entry->text() == text, "a valid address shows as itself");
    } else {
        FuzzCheck(refused, "an invalid address is refused");
        FuzzCheck(entry->text() == QStringLiteral("10.1.2.3"), "a refusal changes nothing");
    }
    return 0;
}
