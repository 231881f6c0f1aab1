#include "crypto/Startup.h"

#include "crypto/BlockCipher.h"

InstallationSettings InitialiseInstallation(const QString& explicitSettingsPath,
                                            const QString& executableDir,
                                            const QString& systemDir) {
    RunCipherSelfTest();
    const QString path =
        InstallationSettings::locate(explicitSettingsPath, executableDir, systemDir);
    const InstallationSettings settings =
        path.isEmpty() ? InstallationSettings::defaults() : InstallationSettings::loadFile(path);
    InstallationSettings::install(settings);
    return settings;
}
