#pragma once

#include <QString>
#include <optional>

#include "core/Settings.h"
#include "fleet/OutletAlias.h"

// The aliases of the installation settings ([aliases] of every layer, in file order).
AliasTable AliasesOf(const InstallationSettings& settings);

// The alias `name` of the installation settings, its definition read: for the fence agent and the
// service. nullopt with *error empty when no alias has the name; with *error set when its
// definition is malformed.
std::optional<OutletAlias> FindOutletAlias(const InstallationSettings& settings,
                                           const QString& name, QString* error);
