#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The forms a HOST argument takes besides a plain address or name.
namespace HostPattern {

// At most this many hosts come from one pattern.
constexpr int kMaxExpandedHosts = 1024;

// True when `text` holds a bracketed range such as "127.0.7.[1-17]".
bool HasRange(const QString& text);

// Expands every bracketed group, "[1-17]" or "[1-3,7]", into the texts it stands for, in order
// (the last group counts fastest). A text without brackets stands for itself. Returns false
// and sets *error for a malformed group, a range that runs backwards or more than
// kMaxExpandedHosts texts.
bool Expand(const QString& text, QStringList* texts, QString* error);

// Splits "host:port". Returns false when `text` has no port part (*host is then the text);
// sets *error (and returns false) when the port part is not a port number.
bool SplitPort(const QString& text, QString* host, quint16* port, QString* error);

}  // namespace HostPattern
