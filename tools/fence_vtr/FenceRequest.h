#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "FenceParameters.h"
#include "core/Settings.h"
#include "fleet/OutletAlias.h"
#include "fleet/OutletList.h"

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
    bool listed;  // false: another name accepted for an action listed under its own name
};
// Every action's names, in the order the metadata lists them.
const std::vector<FenceActionName>& FenceActionNames();
// nullopt for a name that is no action.
std::optional<FenceAction> FenceActionFromName(const QString& name);

// The parameters checked and in their working form.
struct FenceRequest {
    FenceAction action = FenceAction::Reboot;
    QString host;  // dotted IPv4 or a DNS name; with an alias, empty or one of its bars
    quint16 port = 0;
    QString userName;
    std::optional<QString> password;  // else the password script gives it
    QString passwordScript;
    // For on, off, reboot and status (and validate-all when given): the outlets.
    std::optional<OutletList> outlets;
    // The alias of the settings the plug names: its bars and their outlets instead of host and
    // outlets.
    std::optional<OutletAlias> alias;
    int powerTimeoutMs = 20000;
    int powerWaitMs = 0;
    int delayMs = 0;
    // Bounds of the first exchange (the login) and of each later one; nullopt: the settings'
    // exchange time-out.
    std::optional<int> loginTimeoutMs;
    std::optional<int> shellTimeoutMs;
    int retryOn = 1;
    bool verbose = false;
    bool quiet = false;
    QString debugFile;

    bool needsDevice() const;
    // Off and reboot take the node's power away; they wait for the delay first.
    bool fences() const;
};

constexpr int kDefaultPowerTimeoutSeconds = 20;
// Bound of every time parameter.
constexpr int kMaxSeconds = 3600;
// The shortest time-out: below it no device could answer, and a tiny value must not become 0.
constexpr double kMinTimeoutSeconds = 0.1;
constexpr int kMaxRetryOn = 100;

// The action alone, for what must be known before the settings are read (metadata needs none).
// Sets *error for an unknown action.
FenceAction ActionOf(const RawOptions& options, QString* error);

// Checks the parameters against each other and the settings (the port and user name defaults);
// contacts nothing and runs no password script. Returns nullopt and sets *error on a mistake.
std::optional<FenceRequest> CheckRequest(const RawOptions& options,
                                         const InstallationSettings& settings, QString* error);
