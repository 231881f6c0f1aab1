#pragma once

// The per-process limit on open files (RLIMIT_NOFILE). Many desktops and services start programs
// with a soft limit of 1,024 and a far higher hard one; a program that talks to many devices at
// once, or plays many of them, raises its soft limit to the hard one and then sizes its work to
// what it got.
namespace ResourceLimits {

// Raises the soft open-file limit to the hard limit (never lowers it). Returns the soft limit in
// force afterwards, at most kLargeOpenFileLimit; a failed raise leaves the old limit in force.
int RaiseOpenFileLimit();

// The soft open-file limit in force now, at most kLargeOpenFileLimit.
int OpenFileLimit();

// What an unlimited or very high limit counts as.
inline constexpr int kLargeOpenFileLimit = 1 << 20;

}  // namespace ResourceLimits
