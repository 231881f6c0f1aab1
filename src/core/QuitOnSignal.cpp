/*
 * Turns termination signals into ordinary event loop work through a pipe. The handler writes one
 * byte per signal, and a socket notifier owned by the context object drains the pipe and then
 * quits the application or calls the hang-up callback. The pipe is shared by the whole process and
 * must exist before the handlers are installed, since they write to it.
 */
#include "core/QuitOnSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "core/VtrError.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int number) {
    // The handler can interrupt code that is about to read errno, and write() may change it.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void QuitOnTerminationSignals(QObject* context, std::function<void()> onHangUp) {
    if (::pipe(g_signalPipe) != 0)
        throw VtrError(QStringLiteral("Cannot create the signal pipe: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Without O_NONBLOCK the drain loop below would block once the pipe is empty, and a full pipe
    // would block the handler.
    for (int fd : g_signalPipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Without a callback SIGHUP keeps the disposition it had.
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0 ||
        (onHangUp && ::sigaction(SIGHUP, &action, nullptr) != 0))
        throw VtrError(QStringLiteral("Cannot install the signal handlers: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));

    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [notifier, onHangUp = std::move(onHangUp)] {
                         char drained[16];
                         bool quit = false;
                         bool hangUp = false;
                         ssize_t n = 0;
                         // Bytes drained together count once: three SIGHUPs in one batch make one
                         // call, and a quit in the batch outranks them.
                         while ((n = ::read(g_signalPipe[0], drained, sizeof drained)) > 0) {
                             for (ssize_t i = 0; i < n; ++i)
                                 (drained[i] == SIGHUP ? hangUp : quit) = true;
                         }
                         if (quit) {
                             notifier->setEnabled(false);
                             QCoreApplication::quit();
                             return;
                         }
                         if (hangUp)
                             onHangUp();
                     });
}
