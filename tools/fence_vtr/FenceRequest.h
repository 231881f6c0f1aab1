#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "FenceParameters.h"
#include "core/Settings.h"

enum class FenceAction {
    On,
    Off,
    Reboot,
    Status,
    List,
    ListStatus,
    Monitor,
    Metadata,
    ValidateAll
};

struct FenceActionName {
    FenceAction action;
    const char* name;
};
// Every action with its name, in the order the metadata lists them.
const std::vector<FenceActionName>& FenceActionNames();
// nullopt for a name that is no action.
std::optional<FenceAction> FenceActionFromName(const QString& name);

// The outlet to fence: a number (1..8), or else a name compared without regard to case.
struct PlugSpec {
    int number = 0;
    QString name;

    QString shown() const;
};

// The parameters checked and in their working form.
struct FenceRequest {
    FenceAction action = FenceAction::Reboot;
    QString host;  // dotted IPv4 or a DNS name
    quint16 port = 0;
    QString userName;
    std::optional<QString> password;  // else the password script gives it
    QString passwordScript;
    std::optional<PlugSpec> plug;  // for on, off, reboot and status
    int powerTimeoutMs = 20000;
    bool verbose = false;

    bool needsDevice() const;
};

constexpr int kDefaultPowerTimeoutSeconds = 20;
constexpr int kMaxPowerTimeoutSeconds = 3600;

// The action alone, for what must be known before the settings are read (metadata needs none).
// Sets *error for an unknown action.
FenceAction ActionOf(const RawOptions& options, QString* error);

// Checks the parameters against each other and the settings (the port and user name defaults);
// contacts nothing and runs no password script. Returns nullopt and sets *error on a mistake.
std::optional<FenceRequest> CheckRequest(const RawOptions& options,
                                         const InstallationSettings& settings, QString* error);
