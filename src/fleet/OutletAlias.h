#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "fleet/OutletList.h"

// One bar of an alias with its outlets: "Rack 2:3,4".
struct AliasTarget {
    QString bar;  // as a HOST is given: a store name, an address, ADDRESS:PORT or a host name
    OutletList outlets;
};

// A name that stands for outlets on one or more bars, defined in the [aliases] section of the
// settings: "web01 = Rack 2:3,4", "db01 = Rack 2:1 + Rack 3:1" (two power supplies on two bars).
struct OutletAlias {
    QString name;
    QString definition;
    std::vector<AliasTarget> targets;
};

// Reads a definition "BAR:OUTLETS [+ BAR:OUTLETS ...]"; the outlets after the last colon of each
// part, as OutletList reads them. Returns nullopt and sets *error for a malformed definition.
std::optional<std::vector<AliasTarget>> ParseAliasDefinition(const QString& definition,
                                                             QString* error);

// The aliases in force, in the order they were defined.
class AliasTable {
  public:
    // A definition as the settings hold it, with where it came from for messages ("FILE:LINE",
    // or empty).
    struct Entry {
        QString name;
        QString definition;
        QString origin;
    };

    AliasTable() = default;
    explicit AliasTable(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    const std::vector<Entry>& entries() const { return entries_; }

    // The alias `name` refers to: exactly that name, else the only one that differs from it in
    // case alone. nullopt with *error empty when no alias has the name; nullopt with *error set
    // when its definition is malformed (the message names the alias and where it was defined).
    std::optional<OutletAlias> find(const QString& name, QString* error) const;

  private:
    std::vector<Entry> entries_;
};
