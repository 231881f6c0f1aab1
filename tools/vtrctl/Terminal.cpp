/*
 * Tracks in file-level variables what has been done to the terminal, so that the normal calls and
 * the SIGINT handler can both undo it. ShowProgress and HideEcho set the flags, EndProgress and
 * RestoreEcho clear them.
 */
#include "Terminal.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace Terminal {

namespace {

// Read by the signal handler: only plain flags and the saved settings, set before use.
volatile std::sig_atomic_t progressOpen = 0;
volatile std::sig_atomic_t echoHidden = 0;
int echoFd = -1;
termios savedSettings{};

void onInterrupt(int) {
    // Only async-signal-safe calls here.
    if (echoHidden)
        tcsetattr(echoFd, TCSAFLUSH, &savedSettings);
    if (progressOpen || echoHidden) {
        const ssize_t written = write(STDERR_FILENO, "\n", 1);
        static_cast<void>(written);
    }
    _exit(kExitInterrupted);
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void ShowProgress(const QString& line) {
    // The carriage return overwrites the previous line in place; 78 columns stay short of the edge
    // of an 80-column terminal, where wrapping would defeat that.
    std::fprintf(stderr, "\r%-78s", line.toLocal8Bit().constData());
    std::fflush(stderr);
    progressOpen = 1;
}

void EndProgress() {
    if (!progressOpen)
        return;
    progressOpen = 0;
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

bool HideEcho(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    // The settings and descriptor are stored before the flag, and the flag is set before echo goes
    // off, so Ctrl-C at any point between finds what it needs.
    savedSettings = settings;
    echoFd = fd;
    echoHidden = 1;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (tcsetattr(fd, TCSAFLUSH, &settings) != 0) {
        echoHidden = 0;
        return false;
    }
    return true;
}

void RestoreEcho() {
    if (!echoHidden)
        return;
    tcsetattr(echoFd, TCSAFLUSH, &savedSettings);
    echoHidden = 0;
}

}  // namespace Terminal
