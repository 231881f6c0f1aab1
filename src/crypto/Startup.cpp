#include "crypto/Startup.h"

#include "crypto/BlockCipher.h"

InstallationSettings InitialiseInstallation(const QString& explicitSettingsPath,
                                            const QString& executableDir) {
    RunCipherSelfTest();
    const QString path = InstallationSettings::locate(explicitSettingsPath, executableDir);
    const InstallationSettings settings =
        path.isEmpty() ? InstallationSettings::defaults() : InstallationSettings::loadFile(path);
    InstallationSettings::install(settings);
    return settings;
}
