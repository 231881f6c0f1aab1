#pragma once

#include <QString>

// What vtrctl does to the terminal, and undoes when Ctrl-C ends it: a progress line kept up to
// date on standard error, and echo switched off while a password is typed.
namespace Terminal {

// The exit code after Ctrl-C (128 + SIGINT, as shells report it).
constexpr int kExitInterrupted = 130;

// Installs the Ctrl-C handler: it switches echo back on when a password prompt had it off, ends
// an open progress line, and exits with kExitInterrupted.
void InstallInterruptHandler();

// Replaces the progress line on standard error with `line` (padded so that a shorter line covers
// a longer one).
void ShowProgress(const QString& line);
// Ends an open progress line with a line break.
void EndProgress();

// Switches echo off on the terminal `fd`; false when it is no terminal. RestoreEcho() undoes it.
bool HideEcho(int fd);
void RestoreEcho();

}  // namespace Terminal
