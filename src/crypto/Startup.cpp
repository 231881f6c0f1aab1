/*
 * Tests the cipher before reading any settings, then installs them process-wide and returns a
 * copy.
 */
#include "crypto/Startup.h"

#include "crypto/BlockCipher.h"

InstallationSettings InitialiseInstallation(const QString& explicitSettingsPath) {
    RunCipherSelfTest();
    const InstallationSettings settings = InstallationSettings::loadLayers(explicitSettingsPath);
    InstallationSettings::install(settings);
    return settings;
}
