#include "BenchSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include <cstring>
#include <ctime>
#include <string>

extern char** environ;

namespace {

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
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<int>(n);
    }
    return true;
}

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
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop_, &QEventLoop::quit);
    deadline.start(limitMs);
    loop_.exec();
    return done_;
}

// ---- SimProcess ---------------------------------------------------------------------------

void SimProcess::start(const QStringList& arguments, int limitMs) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(program_, arguments);
    if (!process_.waitForStarted(limitMs))
        fail(QStringLiteral("%1 did not start: %2").arg(program_, process_.errorString()));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        while (process_.canReadLine()) {
            const QString line = QString::fromLocal8Bit(process_.readLine()).trimmed();
            if (!line.startsWith(QLatin1String("vtrsim ready:")))
                continue;
            QStringList words = line.mid(13).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const int discovery = words.indexOf(QStringLiteral("discovery"));
            endpoints_ = discovery < 0 ? words : words.mid(0, discovery);
            return;
        }
        if (process_.state() != QProcess::Running)
            break;
        process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, limitMs - clock.elapsed())));
    }
    const QString err = QString::fromLocal8Bit(process_.readAllStandardError()).trimmed();
    stop();
    fail(QStringLiteral("vtrsim did not become ready: %1").arg(err));
}

quint16 SimProcess::port(int device) const {
    const QString text = endpoints_.value(device);
    return static_cast<quint16>(text.section(QLatin1Char(':'), -1).toUInt());
}

void SimProcess::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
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
    sockaddr_in address = loopback(0);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0) {
        ::close(listenFd_);
        failErrno("echo bind");
    }
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

EchoServer::~EchoServer() {
    stopping_ = true;
    // Wakes the accept() the thread is blocked in.
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    ::close(listenFd_);
}

void EchoServer::serve() {
    char buffer[2048];
    while (!stopping_) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) {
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

ChildRun RunChild(const QString& program, const QStringList& arguments,
                  const QStringList& extraEnvironment, const QString& folder, int limitMs) {
    std::vector<std::string> argv{program.toStdString()};
    for (const QString& argument : arguments)
        argv.push_back(argument.toStdString());
    std::vector<std::string> envp;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        bool replaced = false;
        for (const QString& extra : extraEnvironment)
            replaced =
                replaced || text.startsWith(extra.section(QLatin1Char('='), 0, 0).toUtf8() + '=');
        if (!replaced)
            envp.emplace_back(*entry);
    }
    for (const QString& extra : extraEnvironment)
        envp.push_back(extra.toStdString());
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
        if (ready == 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
        }
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wallMs = clock.wallMs();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxResidentKb = usage.ru_maxrss;
    run.out = readAndRemove(outPath);
    run.err = readAndRemove(errPath);
    return run;
}

// ---- Median -------------------------------------------------------------------------------

double Median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}
