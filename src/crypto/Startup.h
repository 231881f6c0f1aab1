#pragma once

#include <QString>

#include "core/Settings.h"

// What every executable does before it touches a device or a file: check the cipher against its
// known answer, then read and install the installation settings (see InstallationSettings::locate
// for the places searched; `systemDir` is the system-wide folder, replaced only by tests).
// Throws VtrError with a message for the user when either fails.
InstallationSettings InitialiseInstallation(
    const QString& explicitSettingsPath, const QString& executableDir,
    const QString& systemDir = QString::fromLatin1(InstallationSettings::kSystemSettingsDir));
