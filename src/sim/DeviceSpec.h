#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

#include "sim/SimDeviceConfig.h"

// Device configurations made from a catalogue model, from a configuration file, or from the
// text of vtrsim's --device option. Each starts with firmware 1.3 and every outlet present.

// A model by its catalogue text ("Vtr-2U20-M", any case) or tag ("0".."15"), with the
// configuration template's users (its admin from the installation settings). Throws
// ValidationError for a model the catalogue does not hold.
SimDeviceConfig ModelDeviceConfig(const QString& modelOrTag);

// The image of a .vtrcfg file. Throws the file reader's errors (FileError, ConversionError).
SimDeviceConfig FileDeviceConfig(const QString& path);

// Comma-separated key=value pairs, e.g. "address=127.0.0.2,port=0,model=Vtr-U15,name=Rack 1".
// A missing port means `defaultPort`. Throws ValidationError naming the key for anything
// malformed, unknown or out of range, and for a spec that makes more than one device.
SimDeviceConfig ParseDeviceSpec(const QString& spec, quint16 defaultPort);

// The devices of one spec: one, or with count=N that many alike, on the following addresses
// (spread=address, the default) or the following ports of one address (spread=port). Throws as
// ParseDeviceSpec.
std::vector<SimDeviceConfig> ParseDeviceSpecs(const QString& spec, quint16 defaultPort);

// The most devices one spec makes.
inline constexpr int kMaxDevicesPerSpec = 10000;

// The keys of a device spec, for --help.
QString DeviceSpecHelp();
