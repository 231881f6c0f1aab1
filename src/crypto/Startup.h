#pragma once

#include <QString>

#include "core/Settings.h"

// What every executable does before it touches a device or a file: check the cipher against its
// known answer, then read and install the installation settings in their layers, the file given
// with --settings (empty for none) last (see InstallationSettings::layerFiles).
// Throws VtrError with a message for the user when either fails.
InstallationSettings InitialiseInstallation(const QString& explicitSettingsPath);
