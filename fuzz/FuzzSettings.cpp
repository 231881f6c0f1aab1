// Installation settings files as an administrator may write them.
#include "FuzzSupport.h"
#include "core/Settings.h"
#include "core/VtrError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStartQt();
    const QString path = FuzzWriteFile(QStringLiteral("vtrtool.ini"), FuzzBytes(data, size));
    // Declared outside the try block so that the checks below can read what was loaded.
    InstallationSettings s;
    try {
        s = InstallationSettings::loadFile(path);
    } catch (const VtrError& e) {
        // Refusing the file is a normal outcome as long as the message has text. An exception of
        // another type is not caught here and ends the run as a crash.
        FuzzCheck(!e.message().isEmpty(), "a refusal says why");
        return 0;
    }
    FuzzCheck(IsCipherKeyText(s.cipherKeyText), "the key text has its form");
    FuzzCheck(s.devicePort > 0 && s.discoveryPort > 0, "ports are never 0");
    FuzzCheck(s.exchangeTimeoutMs >= kMinExchangeTimeoutMs &&
                  s.exchangeTimeoutMs <= kMaxExchangeTimeoutMs,
              "the time-out is in its range");
    FuzzCheck(FuzzValidAddress(s.discoveryAddress), "the discovery address is valid");
    // An empty time server is allowed, unlike an empty discovery address, which has to pass the
    // address rules.
    FuzzCheck(s.templateTimeServer.isEmpty() || FuzzValidAddress(s.templateTimeServer),
              "the time server is valid");
    // Exactly one entry is expected, so a second file read along the way would fail.
    FuzzCheck(s.files == QStringList{path}, "the values know their file");
    for (const SettingsAlias& alias : s.aliases)
        FuzzCheck(!alias.name.isEmpty() && !alias.definition.isEmpty(), "aliases have both parts");
    return 0;
}
