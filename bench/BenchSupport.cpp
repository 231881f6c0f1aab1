/*
 * Takes the time, CPU and memory readings of the benchmark and runs the peers it is compared with.
 * Servers are started and watched until a ready line appears on their output, while a measured
 * child runs to its end and is reaped with its resource usage. Comparison traffic comes from a
 * blocking echo pair and from an epoll client with a matching epoll responder on the same address
 * scheme. Setup failures are thrown as BenchError, but the responder returns an exit code because
 * it is the body of its own process. Servers must be ready before their clients start, since no
 * client retries a connection.
 */
#include "BenchSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

// POSIX leaves this declaration to the program; RunChild() walks the array to build the child's
// environment.
extern char** environ;

namespace {

// CPU time of the whole process, so work done on a helper thread such as the echo server's is
// counted too. threadCpuNs() is the counterpart for the calling thread alone.
qint64 processCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

[[noreturn]] void fail(const QString& what) {
    throw BenchError(what.toStdString());
}

[[noreturn]] void failErrno(const char* what) {
    fail(
        QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno))));
}

// Port and address are converted to network byte order here, so callers pass plain host-order
// numbers. Port 0 asks the kernel to pick a free one when binding.
sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads or writes exactly `size` bytes; false when the peer went away.
bool sendAll(int fd, const char* data, int size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        // A result of 0 or less ends the transfer at once; bytes already moved are not reported,
        // so the caller has to give up the connection rather than go on with it.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<int>(n);
    }
    return true;
}

// TCP may deliver one message in several pieces, so this loops until the count is reached. With
// size 48 and pieces of 30 and 18 bytes it calls recv() twice, the second time asking for 18.
bool receiveAll(int fd, char* data, int size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, static_cast<size_t>(size), 0);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<int>(n);
    }
    return true;
}

// Turns off Nagle's algorithm, which could hold back a small message until earlier data is
// acknowledged and so add waiting time to the round trips being measured.
void noDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// ---- Stopwatch ----------------------------------------------------------------------------

void Stopwatch::start() {
    wall_.start();
    cpuStartNs_ = processCpuNs();
}

double Stopwatch::wallMs() const {
    return static_cast<double>(wall_.nsecsElapsed()) / 1e6;
}

double Stopwatch::cpuMs() const {
    return static_cast<double>(processCpuNs() - cpuStartNs_) / 1e6;
}

// ---- LoopWaiter ---------------------------------------------------------------------------

void LoopWaiter::finish() {
    done_ = true;
    loop_.quit();
}

bool LoopWaiter::wait(int limitMs) {
    if (done_)
        return true;
    // The timer and finish() both end the loop through quit(), so the return value comes from
    // done_, which the timer leaves untouched. A waiter used again needs reset() first, or the
    // next wait() returns at once.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop_, &QEventLoop::quit);
    deadline.start(limitMs);
    loop_.exec();
    return done_;
}

// ---- SimProcess ---------------------------------------------------------------------------

void SimProcess::start(const QStringList& arguments, int limitMs) {
    // Keeps standard error apart from standard output, so its text cannot mix with the ready line
    // and is still there for the failure message below.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(program_, arguments);
    if (!process_.waitForStarted(limitMs))
        fail(QStringLiteral("%1 did not start: %2").arg(program_, process_.errorString()));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        while (process_.canReadLine()) {
            const QString line = QString::fromLocal8Bit(process_.readLine()).trimmed();
            if (!line.startsWith(readyPrefix_))
                continue;
            QStringList words =
                line.mid(readyPrefix_.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const int discovery = words.indexOf(QStringLiteral("discovery"));
            endpoints_ = discovery < 0 ? words : words.mid(0, discovery);
            return;
        }
        // Checked after the buffered lines are used up, so a ready line already received still
        // counts. A process that has ended fails here without sitting out the rest of the limit.
        if (process_.state() != QProcess::Running)
            break;
        // At least 1 ms, because the limit can pass between the loop test and this line, and Qt
        // takes a timeout of -1 as waiting without end.
        process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, limitMs - clock.elapsed())));
    }
    const QString err = QString::fromLocal8Bit(process_.readAllStandardError()).trimmed();
    // The process is stopped before the throw, so a server that never became ready does not run on
    // beside later measurements.
    stop();
    fail(QStringLiteral("%1 did not become ready: %2").arg(program_, err));
}

// A running total since the process started; callers subtract two readings to get the cost of one
// run. When the file cannot be opened the reading is 0.
double SimProcess::cpuMs() const {
    // The first field is the nanoseconds the thread has run.
    QFile file(QStringLiteral("/proc/%1/schedstat").arg(process_.processId()));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().split(' ').value(0).toDouble() / 1e6;
}

quint16 SimProcess::port(int device) const {
    const QString text = endpoints_.value(device);
    return static_cast<quint16>(text.section(QLatin1Char(':'), -1).toUInt());
}

void SimProcess::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // Asks with SIGTERM first and kills after 5 seconds. Waiting after each signal lets the
    // process be reaped. The destructor calls this as well, so a second call finds NotRunning and
    // returns.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// ---- EchoServer ---------------------------------------------------------------------------

EchoServer::EchoServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0)
        failErrno("echo socket");
    // Binding to port 0 lets the kernel choose; getsockname() below then reads back the chosen
    // port for clients.
    sockaddr_in address = loopback(0);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0) {
        ::close(listenFd_);
        failErrno("echo bind");
    }
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket is listening and port_ is set, because serve() uses the
    // members from its own thread.
    thread_ = std::thread([this] { serve(); });
}

EchoServer::~EchoServer() {
    // Set before the shutdown, so the thread sees it when accept() returns. The listening
    // descriptor is closed after the join, so its number cannot be reused while the thread may
    // still call accept() on it. A client still connected would hold up the join, as serve() stays
    // in recv() until that client closes.
    stopping_ = true;
    // Wakes the accept() the thread is blocked in.
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    ::close(listenFd_);
}

// Serves one connection at a time: the inner loop echoes until the client closes, and only then is
// the next one accepted. Clients must therefore take turns.
void EchoServer::serve() {
    char buffer[2048];
    while (!stopping_) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) {
            // An interrupted call or a client that gave up before being accepted is no reason to
            // stop. Other errors, such as the one after the destructor's shutdown, end the thread.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        noDelay(fd);
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !sendAll(fd, buffer, static_cast<int>(n)))
                break;
        }
        ::close(fd);
    }
}

double EchoServer::roundTrips(int pairs, int bytes) const {
    std::vector<char> request(static_cast<size_t>(bytes), 'G');
    std::vector<char> reply(static_cast<size_t>(bytes));
    // Starts after the buffers are allocated and before the socket is made, so the result covers
    // connecting, the exchanges and closing, but not the allocation.
    Stopwatch clock;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        failErrno("echo client socket");
    const sockaddr_in address = loopback(port_);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        failErrno("echo connect");
    }
    noDelay(fd);
    for (int i = 0; i < pairs; ++i) {
        if (!sendAll(fd, request.data(), bytes) || !receiveAll(fd, reply.data(), bytes)) {
            ::close(fd);
            fail(QStringLiteral("the echo peer went away"));
        }
    }
    ::close(fd);
    return clock.wallMs();
}

// ---- RunChild -----------------------------------------------------------------------------

namespace {

// Builds the null-terminated array that posix_spawn() expects. The pointers lead into the strings
// of the argument, so that vector must neither change nor go away while the result is in use.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

QByteArray readAndRemove(const QString& path) {
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    file.remove();
    return data;
}

}  // namespace

// The output files have fixed names within the folder, so two runs must not use the same folder at
// the same time. Writing to files instead of pipes means the child cannot stall on a full pipe
// while this process only waits for its end.
ChildRun RunChild(const QString& program, const QStringList& arguments,
                  const QStringList& extraEnvironment, const QString& folder, int limitMs) {
    std::vector<std::string> argv{program.toStdString()};
    for (const QString& argument : arguments)
        argv.push_back(argument.toStdString());
    std::vector<std::string> envp;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        bool replaced = false;
        // An inherited variable is left out when an extra one has the same name, so the child does
        // not get the name twice. The '=' is part of the comparison: an extra "A=1" replaces "A=0"
        // but leaves "AB=0" alone.
        for (const QString& extra : extraEnvironment)
            replaced =
                replaced || text.startsWith(extra.section(QLatin1Char('='), 0, 0).toUtf8() + '=');
        if (!replaced)
            envp.emplace_back(*entry);
    }
    for (const QString& extra : extraEnvironment)
        envp.push_back(extra.toStdString());
    // Taken only now that both vectors are complete, since a later push_back() could move the
    // strings and leave the pointers dangling.
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(envp);

    const QString outPath = QDir(folder).filePath(QStringLiteral("child.out"));
    const QString errPath = QDir(folder).filePath(QStringLiteral("child.err"));
    const QByteArray outName = QFile::encodeName(outPath);
    const QByteArray errName = QFile::encodeName(errPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outName.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errName.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Stopwatch clock;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv.front().c_str(), &actions, nullptr,
                                    argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // posix_spawn() returns its error number instead of setting errno, which is where
        // failErrno() looks.
        errno = spawned;
        failErrno("cannot start a child process");
    }

    ChildRun run;
    // A descriptor for the process: poll() wakes when it ends, so the wait costs no CPU.
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        pollfd ended{pidFd, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&ended, 1, limitMs);
        } while (ready < 0 && errno == EINTR);
        ::close(pidFd);
        // poll() returning 0 means the limit passed. The killed child is still a zombie until
        // wait4() below collects it, so both paths go through the same reaping and accounting.
        if (ready == 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
        }
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Read straight after the child is reaped, before the output files are loaded, so reading them
    // does not add to the wall time.
    run.wallMs = clock.wallMs();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxResidentKb = usage.ru_maxrss;
    // Seconds and microseconds are both brought to milliseconds: 1 s and 250000 us of CPU time
    // give 1000 + 250 = 1250.
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.out = readAndRemove(outPath);
    run.err = readAndRemove(errPath);
    return run;
}

// ---- the raw fleet -----------------------------------------------------------------------

namespace {

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

sockaddr_in hostAddress(quint32 firstAddress, int index, quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(firstAddress + static_cast<quint32>(index));
    return address;
}

}  // namespace

// Each host goes through three steps: connecting (waits for EPOLLOUT), request sent (waits for
// EPOLLIN), then closed with -1 in fds. Hosts that cannot be connected are skipped, so failures
// show as a lower answered count and not as an exception.
RawRound RawStatusRound(quint32 firstAddress, int count, quint16 port, const QByteArray& request,
                        int replyBytes, int limitMs) {
    const int epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0)
        failErrno("epoll_create1");
    std::vector<int> fds(static_cast<size_t>(count), -1);
    std::vector<int> received(static_cast<size_t>(count), 0);
    std::vector<char> buffer(static_cast<size_t>(replyBytes) + 512);
    RawRound round;
    int open = 0;
    const qint64 cpuStart = threadCpuNs();
    Stopwatch clock;
    // Closing the descriptor also takes it out of the epoll set. The -1 keeps later code from
    // using the number, and the loop below ends when open reaches 0.
    const auto drop = [&](int host) {
        ::close(fds[static_cast<size_t>(host)]);
        fds[static_cast<size_t>(host)] = -1;
        --open;
    };
    for (int host = 0; host < count; ++host) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        noDelay(fd);
        const sockaddr_in address = hostAddress(firstAddress, host, port);
        // EINPROGRESS is the normal result of a non-blocking connect(); the outcome is collected
        // later through SO_ERROR.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            ::close(fd);
            continue;
        }
        epoll_event event{};
        event.events = EPOLLOUT;
        event.data.u32 = static_cast<quint32>(host);
        epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
        fds[static_cast<size_t>(host)] = fd;
        ++open;
    }
    epoll_event events[256];
    // One deadline for the whole round, so slow hosts share the limit instead of getting it anew
    // with each wakeup.
    const qint64 deadline = monotonicMs() + limitMs;
    while (open > 0) {
        const qint64 left = deadline - monotonicMs();
        if (left <= 0)
            break;
        const int ready = epoll_wait(epollFd, events, 256, static_cast<int>(left));
        for (int i = 0; i < ready; ++i) {
            const int host = static_cast<int>(events[i].data.u32);
            const int fd = fds[static_cast<size_t>(host)];
            if (fd < 0)
                continue;
            if (events[i].events & EPOLLOUT) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                // Writability only says that the connection attempt has ended, so its result is
                // checked first. A partly sent request counts as a failure, as nothing here would
                // send the rest.
                if (error != 0 ||
                    ::send(fd, request.constData(), static_cast<size_t>(request.size()),
                           MSG_NOSIGNAL) != request.size()) {
                    drop(host);
                    continue;
                }
                // Switches to reading. An idle socket stays writable, so leaving EPOLLOUT set
                // would wake the loop again and again and spoil the CPU figure.
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.u32 = static_cast<quint32>(host);
                epoll_ctl(epollFd, EPOLL_CTL_MOD, fd, &event);
                continue;
            }
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EAGAIN)
                continue;
            if (n > 0)
                received[static_cast<size_t>(host)] += static_cast<int>(n);
            // Tested on the running total, since a reply may arrive in pieces. A peer that closes
            // or fails before the total is reached is dropped without being counted.
            if (received[static_cast<size_t>(host)] >= replyBytes) {
                ++round.answered;
                drop(host);
            } else if (n <= 0) {
                drop(host);
            }
        }
    }
    round.wallMs = clock.wallMs();
    round.cpuMs = static_cast<double>(threadCpuNs() - cpuStart) / 1e6;
    for (int host = 0; host < count; ++host) {
        if (fds[static_cast<size_t>(host)] >= 0)
            ::close(fds[static_cast<size_t>(host)]);
    }
    ::close(epollFd);
    return round;
}

int RunRawResponder(quint32 firstAddress, int count, quint16 port, int delayMs, int requestBytes,
                    int replyBytes, const char* readyLine) {
    const int epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0)
        return 1;
    // A listener's tag has the top bit; a connection's tag is its descriptor.
    constexpr quint64 kListener = 1ULL << 63;
    for (int host = 0; host < count; ++host) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        // Allows the same address and port to be bound again while connections of an earlier run
        // are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = hostAddress(firstAddress, host, port);
        if (fd < 0 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 64) != 0) {
            std::perror("responder: listen");
            return 1;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kListener | static_cast<quint32>(fd);
        epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
    }
    std::printf("%s\n", readyLine);
    // Standard output is buffered when it goes to a pipe and the serving loop does not return, so
    // without the flush the starting process would not see the ready line.
    std::fflush(stdout);

    struct Pending {
        qint64 dueMs;
        int fd;
        quint32 serial;
    };
    // Every answer waits the same delay, so they are due in the order they were asked for.
    std::deque<Pending> pending;
    std::vector<int> received;
    // Tells apart connections that get the same descriptor number one after another. If descriptor
    // 7 closes with serial 3 and is reused with serial 9, the answer still queued for serial 3 no
    // longer matches. Serial 0 marks a closed connection, so numbering starts at 1.
    std::vector<quint32> serials;
    quint32 nextSerial = 1;
    const std::vector<char> reply(static_cast<size_t>(replyBytes), 'R');
    char buffer[4096];
    epoll_event events[256];
    for (;;) {
        // Without queued answers the wait has no limit; otherwise it ends when the oldest answer
        // is due, or at once if that time has passed.
        int timeoutMs = -1;
        if (!pending.empty())
            timeoutMs =
                static_cast<int>(std::max<qint64>(0, pending.front().dueMs - monotonicMs()));
        const int ready = epoll_wait(epollFd, events, 256, timeoutMs);
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.u64 & kListener) {
                const int listenFd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
                for (;;) {
                    const int fd =
                        ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0)
                        break;
                    noDelay(fd);
                    if (static_cast<size_t>(fd) >= received.size()) {
                        received.resize(static_cast<size_t>(fd) + 1024, 0);
                        serials.resize(static_cast<size_t>(fd) + 1024, 0);
                    }
                    received[static_cast<size_t>(fd)] = 0;
                    serials[static_cast<size_t>(fd)] = nextSerial++;
                    epoll_event event{};
                    event.events = EPOLLIN;
                    event.data.u64 = static_cast<quint32>(fd);
                    epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
                }
                continue;
            }
            const int fd = static_cast<int>(events[i].data.u64);
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EAGAIN)
                continue;
            if (n <= 0) {
                serials[static_cast<size_t>(fd)] = 0;
                ::close(fd);
                continue;
            }
            int& got = received[static_cast<size_t>(fd)];
            // True only for the read that crosses the threshold, so a connection is answered once.
            // With 48 request bytes arriving as 30 and 18, the second read gives 30 < 48 and 48 >=
            // 48; bytes after that find the count already at 48.
            const bool whole = got < requestBytes && got + n >= requestBytes;
            got += static_cast<int>(n);
            if (whole)
                pending.push_back({monotonicMs() + delayMs, fd, serials[static_cast<size_t>(fd)]});
        }
        const qint64 now = monotonicMs();
        while (!pending.empty() && pending.front().dueMs <= now) {
            const Pending due = pending.front();
            pending.pop_front();
            if (serials[static_cast<size_t>(due.fd)] == due.serial)
                ::send(due.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }
}

// ---- Median -------------------------------------------------------------------------------

double Median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

int BarsPerServerProcess(int openFileLimit) {
    constexpr int kServerReservedDescriptors = 64;
    // A limit of 1024 gives (1024 - 64) / 2 = 480 bars. The result is at least 1, because
    // startFleetServers() steps through the fleet by it and a step of 0 would not end.
    return std::max(1, (openFileLimit - kServerReservedDescriptors) / 2);
}
