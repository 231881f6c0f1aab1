#pragma once

#include <QString>

// Qt keeps per-user runtime files (sockets, locks) in the folder named by XDG_RUNTIME_DIR. A login
// session sets it; root in a plain shell, a service or a container often has none, and then the
// first Qt call that looks for it falls back to <temp>/runtime-<user> and prints
// "QStandardPaths: XDG_RUNTIME_DIR not set" on every start of the program.
//
// PrepareRuntimeFolder() does that fallback quietly: when the variable is unset or empty it makes
// sure `folder` is a private folder of this user (created with mode 0700; an existing one must be
// a real folder owned by this user, and is brought back to 0700) and sets the variable to it.
// A folder that fails those checks is left alone and the variable stays unset, so Qt still warns
// about a folder it cannot use. A variable that is already set is never changed.
// Call it first thing in main, before the application object exists. Returns true when the
// variable names a folder afterwards.
bool PrepareRuntimeFolder(const QString& folder);
bool PrepareRuntimeFolder();

// <temp>/runtime-<user name>, the folder Qt itself falls back to; empty when the temporary
// folder (TMPDIR) does not exist.
QString DefaultRuntimeFolder();
