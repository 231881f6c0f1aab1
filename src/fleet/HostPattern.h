#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The forms a HOST argument takes besides a plain address or name: bracketed ranges
// ("10.0.7.[1-17]"), address blocks ("10.0.7.0/28") and a port after a colon.
namespace HostPattern {

// At most this many hosts come from one pattern.
constexpr int kMaxExpandedHosts = 1024;

// True when `text` holds a bracketed range such as "127.0.7.[1-17]".
bool HasRange(const QString& text);

// True when `text` has the form of an address block, "A.B.C.D/N" (the numbers are not checked).
bool IsCidr(const QString& text);

// True when `text` is a range or a block: it stands for several hosts.
inline bool IsPattern(const QString& text) {
    return HasRange(text) || IsCidr(text);
}

// Expands every bracketed group, "[1-17]" or "[1-3,7]", into the texts it stands for, in order
// (the last group counts fastest). A text without brackets stands for itself. Returns false
// and sets *error for a malformed group, a range that runs backwards or more than
// kMaxExpandedHosts texts.
bool Expand(const QString& text, QStringList* texts, QString* error);

// Expands an address block "A.B.C.D/N" into its host addresses in order: the block's network
// and broadcast addresses are left out up to /30, while /31 and /32 stand for all of their
// addresses. Bits of the address beyond the prefix are ignored (10.0.7.5/28 is 10.0.7.0/28).
// Returns false and sets *error for a bad address or prefix and for more than kMaxExpandedHosts
// addresses.
bool ExpandCidr(const QString& text, QStringList* texts, QString* error);

// Splits "host:port". Returns false when `text` has no port part (*host is then the text);
// sets *error (and returns false) when the port part is not a port number.
bool SplitPort(const QString& text, QString* host, quint16* port, QString* error);

}  // namespace HostPattern
