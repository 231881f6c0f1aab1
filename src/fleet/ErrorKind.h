#pragma once

// The kinds of failure a script can tell apart: the "kind" of a JSON "error" of vtrctl and of the
// service.
namespace ErrorKind {
inline constexpr const char* kRefused = "refused";        // credentials, rights, type mismatch
inline constexpr const char* kUsage = "usage";            // the command line, missing credentials
inline constexpr const char* kConnection = "connection";  // refused, reset or closed connection,
                                                          // a name that does not resolve
inline constexpr const char* kTimeout = "timeout";        // silent device or --timeout reached
inline constexpr const char* kIncomplete = "incomplete";  // a reply or a download cut short
inline constexpr const char* kFile = "file";              // a file or the store
inline constexpr const char* kOutlet = "outlet";          // an outlet the device does not have
// The kinds above: those a failed job for a device can have.
inline constexpr const char* kJobKinds[] = {kRefused,    kUsage, kConnection, kTimeout,
                                            kIncomplete, kFile,  kOutlet};
// The service's own: no or a bad token, a role too low, no such bar or endpoint.
inline constexpr const char* kAuth = "auth";
inline constexpr const char* kForbidden = "forbidden";
inline constexpr const char* kNotFound = "not-found";
}  // namespace ErrorKind
