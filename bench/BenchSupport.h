#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

// Small tools of the link benchmark: clocks, a bounded event-loop wait, a vtrsim process and a
// bare echo peer to compare against.

struct BenchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Wall time and this process's CPU time (all threads, user and system) since start().
class Stopwatch {
  public:
    Stopwatch() { start(); }
    void start();
    double wallMs() const;
    double cpuMs() const;

  private:
    QElapsedTimer wall_;
    qint64 cpuStartNs_ = 0;
};

// Runs the event loop until finish() or until the limit passes. The loop sleeps between events,
// so waiting costs no CPU and does not disturb what is measured.
class LoopWaiter {
  public:
    void finish();
    // True when finish() was called (before or during the wait).
    bool wait(int limitMs);
    void reset() { done_ = false; }

  private:
    QEventLoop loop_;
    bool done_ = false;
};

// A vtrsim process (or another server that says when it is ready the same way), stopped with
// SIGTERM when the object goes.
class SimProcess {
  public:
    explicit SimProcess(QString program, QString readyPrefix = QStringLiteral("vtrsim ready:"))
        : program_(std::move(program)), readyPrefix_(std::move(readyPrefix)) {}
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts it and waits until it reports every device listening. Throws BenchError.
    void start(const QStringList& arguments, int limitMs = 20000);
    // "127.0.0.1:41234" per device, in the order given.
    const QStringList& endpoints() const { return endpoints_; }
    quint16 port(int device) const;
    // CPU time its main thread has used so far (all of a single-threaded server's work).
    double cpuMs() const;
    void stop();

  private:
    QString program_;
    QString readyPrefix_;
    QProcess process_;
    QStringList endpoints_;
};

// The bare round trip: a peer on 127.0.0.1 that sends back every byte it receives, served from a
// thread with blocking sockets, and a blocking client for it.
class EchoServer {
  public:
    EchoServer();  // throws BenchError
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    quint16 port() const { return port_; }

    // Connects, makes `pairs` exchanges of `bytes` bytes each way, closes. Returns the wall time
    // in milliseconds. Throws BenchError.
    double roundTrips(int pairs, int bytes) const;

  private:
    void serve();

    int listenFd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A program run to its end, with what it cost: wall time from start to exit and the peak
// resident memory of the process (its VmHWM, from the kernel's accounting when it is reaped).
struct ChildRun {
    double wallMs = 0;
    int exitCode = -1;       // -1: killed by a signal or by the time limit
    long maxResidentKb = 0;  // peak resident set size in KiB
    double cpuMs = 0;        // user and system CPU time of the process
    bool timedOut = false;
    QByteArray out;  // standard output
    QByteArray err;  // standard error
};

// Runs `program` with `arguments` and this process's environment plus `extraEnvironment`
// ("NAME=value" each), standard output and error into files of `folder`. Waits for its end
// without spinning, at most `limitMs` (then kills it). Throws BenchError when it cannot start.
ChildRun RunChild(const QString& program, const QStringList& arguments,
                  const QStringList& extraEnvironment, const QString& folder, int limitMs);

// ---- the floor of a fleet: raw sockets on epoll, nothing between the program and the kernel --

// What one round of a raw client took: wall and CPU time of the calling thread, hosts answered.
struct RawRound {
    double wallMs = 0;
    double cpuMs = 0;
    int answered = 0;
};

// Connects to `count` hosts at once (IPv4 `firstAddress` and the addresses after it, all on
// `port`) with non-blocking sockets on one epoll set, sends `request` to each, reads
// `replyBytes` back and closes. Hosts that have not answered after `limitMs` are dropped.
RawRound RawStatusRound(quint32 firstAddress, int count, quint16 port, const QByteArray& request,
                        int replyBytes, int limitMs);

// The other side: listens on the same addresses and port, and answers each connection's first
// `requestBytes` bytes with `replyBytes` bytes `delayMs` later. Prints `readyLine` once every
// address listens; serves until killed. Returns an exit code when it cannot start.
int RunRawResponder(quint32 firstAddress, int count, quint16 port, int delayMs, int requestBytes,
                    int replyBytes, const char* readyLine);

// Bars per server process: each needs two descriptors while a client talks to all at once (its
// listening socket and the connection), beyond 64 the process keeps for itself, so a fleet
// larger than the open-file limit allows is split over several processes.
int BarsPerServerProcess(int openFileLimit);

// Median of the values (0 for none).
double Median(std::vector<double> values);
