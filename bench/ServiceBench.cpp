// Measures vtrd against a fleet that vtrsim plays on loopback and prints the figures against
// their goals:
//   (a) the CPU and memory of vtrd polling every bar of the fleet every 10 s (--bars, default
//       10,000);
//   (b) GET /metrics for that fleet, rendered and served;
//   (c) status reads of single bars from 64 clients at once (each its own loopback address and
//       keep-alive connection): the latency's median and 99th percentile;
//   (d) 100 outlet actions over 10 bars through vtrd, through the lab daemon that drives
//       `vtrctl` with its command-line driver (when it is installed), and as `vtrctl` runs.
// A program that prints a table, not a test: it always exits 0 unless it cannot run at all.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "core/ResourceLimits.h"
#include "core/Settings.h"
#include "core/VtrError.h"
#include "crypto/Startup.h"
#include "devices/DeviceStore.h"

namespace {

constexpr int kPollIntervalS = 10;
// The CPU figure is averaged over this window, which spans three poll intervals (30 s / 10 s), so
// one busy or idle moment weighs less.
constexpr int kCpuWindowS = 30;
constexpr int kLoadClients = 64;
constexpr int kLoadSeconds = 5;
constexpr int kLoadPeriodMs = 50;  // each client's requests: 20 a second
// Also the smallest fleet that --bars accepts, since the actions in (d) address bars 0 to 9.
constexpr int kActionBars = 10;
// Keep this a multiple of kActionBars: the vtrctl part of (d) runs kActions / kActionBars whole
// rounds, and a remainder would be dropped there but not in the HTTP runs.
constexpr int kActions = 100;
// Applies to each simulator process and to vtrd separately, not to the whole start-up.
constexpr int kStartLimitMs = 300000;
// Bounds a whole RunHttpLoad call that has a fixed number of requests, and also each single vtrctl
// run.
constexpr int kRequestLimitMs = 120000;

QTextStream out(stdout);

struct Options {
    int bars = 10000;
    QString only;  // "a" .. "d": just that figure (and what it needs)
    QString vtrsim;
    QString vtrctl;
    QString vtrd;
    // A path that is empty or not executable skips that comparison in (d) instead of ending the
    // program.
    QString labDaemon;
};

// Prints one line of the table and flushes it, since the next figure may take half a minute to
// arrive. Texts longer than their column are not cut; they push the rest of the line to the right.
void row(const QString& what, const QString& measured, const QString& goal = QString()) {
    out << "  " << what.leftJustified(58) << measured.rightJustified(14) << "  " << goal << "\n";
    out.flush();
}

// Keeps two decimals below 10 ms, where the latency goal lies, and none from there on: 3.456 gives
// "3.46 ms", 123.4 gives "123 ms".
QString ms(double value) {
    return QStringLiteral("%1 ms").arg(value, 0, 'f', value < 10 ? 2 : 0);
}

// Binding to port 0 makes the kernel choose a free port. The probe releases it on return, so the
// number is only known to be free at that moment, not reserved for the caller.
quint16 sparePort(const char* address) {
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QLatin1String(address)), 0))
        throw BenchError("no spare port on loopback");
    return probe.serverPort();
}

// Turns a 0-based index into a name with a 1-based, five-digit number: 0 gives "bar-00001", 9999
// gives "bar-10000". The device list, the HTTP requests, the vtrctl arguments and the lab daemon's
// configuration all use these names, so they must keep coming from here.
QString barName(int i) {
    return QStringLiteral("bar-%1").arg(i + 1, 5, 10, QLatin1Char('0'));
}

// The address as a number in host byte order, so that adding a bar's index carries across the
// octets: index 255 gives 127.0.3.0. The device list and the simulators both count from here,
// which is what makes bar i the same device in both.
quint32 firstBarAddress() {
    return QHostAddress(QStringLiteral("127.0.2.1")).toIPv4Address();
}

// ---- a process's own accounting -------------------------------------------------------------

// User and system CPU time of a process so far, in milliseconds.
double ProcessCpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Counted from the process state as index 0, user time is at index 11 and system time at 12,
    // so at least 13 fields are needed. An unreadable or short file gives 0.
    if (fields.size() < 13)
        return 0;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    // The kernel counts in clock ticks; at 100 ticks a second, 750 ticks are 7500 ms.
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/status in KiB ("VmRSS", "VmHWM").
long ProcessMemoryKb(qint64 pid, const char* key) {
    // Callers pass the key with its colon. The text after the key and one separator is trimmed and
    // cut at the first space, so "VmRSS:", a tab and "  51200 kB" give 51200. A missing file or
    // key gives 0.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(static_cast<int>(std::strlen(key)) + 1)
                .trimmed()
                .split(' ')
                .value(0)
                .toLong();
    }
    return 0;
}

// ---- HTTP from many raw sockets ------------------------------------------------------------

struct HttpLoad {
    // Takes in answers of any status, so it also holds the times of those counted in `failed`.
    std::vector<double> latenciesMs;  // of the answered requests
    int ok = 0;                       // answers with a 2xx status
    int failed = 0;                   // other answers, and connections lost
    // Runs from before the first connection is made until the last is closed, so the cost of
    // connecting is included.
    double wallMs = 0;
    // Body of whichever answer was completed last, whatever its status; stays empty when nothing
    // was answered.
    QByteArray lastBody;
};

// Keeps `connections` keep-alive connections to 127.0.0.1:`port` (from their own loopback
// addresses 127.0.9.1 and on when `ownAddresses`), each sending the requests `request(connection,
// sequence)` gives one after the other, until each has sent `perConnection` requests (0: until
// `seconds` have passed). With a `periodMs`, a connection's requests start that far apart (the
// next one at once when an answer took longer), spread over the period from one connection to
// the next. Everything on one epoll set in this thread.
HttpLoad RunHttpLoad(quint16 port, int connections, bool ownAddresses, int perConnection,
                     int seconds, const std::function<QByteArray(int, int)>& request,
                     int periodMs = 0) {
    struct Conn {
        int fd = -1;
        QByteArray in;
        int sent = 0;
        QElapsedTimer since;
        // When the next request is due. The -1 keeps the scheduling pass from sending a second
        // request on a connection whose answer is still to come, so each connection has at most
        // one request under way.
        qint64 nextAtMs = 0;  // on the wall clock below; -1: waiting for an answer
        bool done = false;
    };
    HttpLoad load;
    std::vector<Conn> conns(static_cast<size_t>(connections));
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    QElapsedTimer wall;
    wall.start();
    // With a fixed number of requests this is only an upper limit on the run; otherwise it is the
    // moment from which no further request is sent.
    const QDeadlineTimer ends(perConnection > 0 ? kRequestLimitMs : seconds * 1000);
    // Sends connection i's next request, or closes the connection when its share is done. A timed
    // run checks the clock only here, before a request, so one already sent is still waited for
    // and counted.
    const auto sendNext = [&](int i) {
        Conn& c = conns[static_cast<size_t>(i)];
        if ((perConnection > 0 && c.sent >= perConnection) ||
            (perConnection == 0 && ends.hasExpired())) {
            c.done = true;
            ::close(c.fd);
            return;
        }
        // Sequence numbers start at 0 on each connection and count the requests handed out.
        const QByteArray bytes = request(i, c.sent++);
        // Started before the send, so the latency covers sending, the service's work and receiving
        // the whole answer.
        c.since.start();
        c.nextAtMs = -1;
        // A request of a few hundred bytes fits the socket's send buffer whole.
        if (::send(c.fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) !=
            bytes.size()) {
            // A failed or partial send gives up the connection, as the rest of the request is not
            // kept for later. MSG_NOSIGNAL makes a connection closed by the peer show up here as
            // an error instead of a SIGPIPE that would end the program.
            ++load.failed;
            c.done = true;
            ::close(c.fd);
        }
    };
    // Sockets connect while still blocking, so a refused connection is reported at once by the
    // throw, and become non-blocking only afterwards for the event loop.
    for (int i = 0; i < connections; ++i) {
        Conn& c = conns[static_cast<size_t>(i)];
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (ownAddresses) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(QHostAddress(QStringLiteral("127.0.9.1")).toIPv4Address() +
                                         static_cast<quint32>(i));
            ::bind(c.fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            throw BenchError("cannot connect to the service");
        ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        // Events carry the index into `conns` rather than the descriptor, which leads straight to
        // the connection's state.
        event.data.u32 = static_cast<uint32_t>(i);
        epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &event);
        // A paced run spreads the first requests over one period: with 50 ms and 64 connections,
        // connection 32 starts at 25 ms. Without a period the first request goes out right away,
        // while later connections are still being made; its answer waits in the socket until the
        // loop below reads it.
        if (periodMs > 0)
            c.nextAtMs = static_cast<qint64>(periodMs) * i / connections;
        else
            sendNext(i);
    }
    std::vector<epoll_event> events(static_cast<size_t>(connections));
    char buffer[65536];
    const auto open = [&] {
        return std::any_of(conns.begin(), conns.end(), [](const Conn& c) { return !c.done; });
    };
    // Each turn first sends the paced requests that are due, then waits for answers. In an unpaced
    // run the next request is sent straight from the answer to the one before.
    while (open()) {
        // Upper bound of one wait, so that the loop looks at the time limit about once a second
        // even when nothing arrives.
        int timeoutMs = 1000;
        if (periodMs > 0) {
            const qint64 now = wall.elapsed();
            for (int i = 0; i < connections; ++i) {
                Conn& c = conns[static_cast<size_t>(i)];
                if (c.done || c.nextAtMs < 0)
                    continue;
                // Due requests go out now; the others shorten the wait to the earliest of them. If
                // the nearest is due in 12 ms, epoll_wait returns after 12 ms at the latest.
                // Without this, a paced request would wait for some other connection's answer or
                // for the full second.
                if (c.nextAtMs <= now)
                    sendNext(i);
                else
                    timeoutMs = std::min<int>(timeoutMs, static_cast<int>(c.nextAtMs - now));
            }
        }
        const int n = epoll_wait(epoll, events.data(), connections, timeoutMs);
        // A run with a fixed number of requests gives up here once its limit has passed and a wait
        // brought nothing, so a service that stops answering cannot hold it forever.
        if (n <= 0 && QDeadlineTimer(ends).hasExpired() && perConnection > 0)
            break;
        for (int e = 0; e < n; ++e) {
            const int i = static_cast<int>(events[static_cast<size_t>(e)].data.u32);
            Conn& c = conns[static_cast<size_t>(i)];
            if (c.done)
                continue;
            // One read per event is enough: epoll is level-triggered here, so bytes left in the
            // socket bring another event on the next turn.
            const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
            // Zero means the peer closed the connection, a negative value an error. Both end it
            // and count one failure, except EAGAIN, which only says that nothing is there yet.
            if (got <= 0) {
                if (got < 0 && errno == EAGAIN)
                    continue;
                ++load.failed;
                c.done = true;
                ::close(c.fd);
                continue;
            }
            c.in.append(buffer, static_cast<int>(got));
            // An answer may arrive in many pieces, above all a large /metrics page. They gather in
            // `in`, and nothing is counted until the blank line after the headers and then the
            // full body are there.
            const int headEnd = c.in.indexOf("\r\n\r\n");
            if (headEnd < 0)
                continue;
            // Header names may come in any case, so the head is lowered before the search.
            const QByteArray head = c.in.left(headEnd).toLower();
            const int lengthAt = head.indexOf("content-length:");
            // The 15 is the length of "content-length:". When it is the last header, no '\r'
            // follows within the head; the computed length is then negative and mid() takes
            // everything to the end. An answer without the header counts as having no body.
            const int length =
                lengthAt < 0 ? 0
                             : head.mid(lengthAt + 15, head.indexOf('\r', lengthAt) - lengthAt - 15)
                                   .trimmed()
                                   .toInt();
            if (c.in.size() < headEnd + 4 + length)
                continue;
            load.latenciesMs.push_back(static_cast<double>(c.since.nsecsElapsed()) / 1e6);
            (c.in.startsWith("HTTP/1.1 2") ? load.ok : load.failed)++;
            load.lastBody = c.in.mid(headEnd + 4, length);
            // Takes just this answer out of the buffer, so that the next one on the same
            // connection is parsed from its first byte.
            c.in.remove(0, headEnd + 4 + length);
            if (periodMs > 0) {
                // The next start is one period after the previous start, but never in the past.
                // With 50 ms, a request sent at 100 and answered at 103 is followed at 150; one
                // answered at 170 is followed at 170. A slow answer thus delays the schedule
                // without a burst of requests to catch up.
                c.nextAtMs =
                    std::max(wall.elapsed(), wall.elapsed() - c.since.elapsed() + periodMs);
                continue;
            }
            sendNext(i);
        }
    }
    // Connections are still open here only when the time limit broke the loop; the others were
    // closed when they were marked done.
    for (Conn& c : conns) {
        if (!c.done)
            ::close(c.fd);
    }
    ::close(epoll);
    load.wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    return load;
}

// Nearest-rank percentile, which returns a measured value and does not interpolate. With 100
// values and a share of 0.99 the rank is 99, index 98 after sorting. The share must be above 0; no
// values give 0. The vector is taken by copy because it is sorted here.
double Percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(std::ceil(share * values.size())) - 1);
    return values[at];
}

// Sends no Connection header: HTTP/1.1 keeps the connection open by default, which the runs with
// many requests per connection depend on.
QByteArray Get(const QString& target) {
    return "GET " + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// ---- the fleet, its device list and the service -------------------------------------------

struct Bench {
    Options options;
    // Holds the settings file, the device list and the lab daemon's configuration, and is the
    // working directory of the programs started. It is declared before the processes, so it is
    // destroyed, and the folder removed, after them.
    QTemporaryDir dir;
    QString settings;
    QString store;
    // Both ports are 0 until writeSettings() picks them. All simulated bars share devicePort and
    // differ only in their address.
    quint16 devicePort = 0;
    quint16 servicePort = 0;
    std::vector<std::unique_ptr<SimProcess>> sims;
    QProcess vtrd;

    // Stops the service before the members are destroyed, so it is gone before its fleet and its
    // folder are. It gets 30 s to end by itself before it is killed. This also runs when a figure
    // throws.
    ~Bench() {
        if (vtrd.state() != QProcess::NotRunning) {
            vtrd.terminate();
            if (!vtrd.waitForFinished(30000))
                vtrd.kill();
        }
    }

    void writeSettings() {
        devicePort = sparePort("127.0.2.1");
        servicePort = sparePort("127.0.0.1");
        settings = dir.filePath(QStringLiteral("bench.ini"));
        // The file name must match deviceListPath in the settings below, or the service would not
        // read the list that writeStore() fills.
        store = dir.filePath(QStringLiteral("devices.vtrData"));
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly))
            throw BenchError("cannot write the benchmark settings file");
        file.write(QStringLiteral("[vtrtool]\ndevicePort = %1\ndiscoveryAddress = 127.255.255.255\n"
                                  "exchangeTimeoutMs = 5000\ndeviceListPath = devices.vtrData\n"
                                  "[vtrd]\nlisten = 127.0.0.1:%2\npollIntervalS = %3\n"
                                  "pdudaemonClients = 127.0.0.1\n")
                       .arg(devicePort)
                       .arg(servicePort)
                       .arg(kPollIntervalS)
                       .toLatin1());
    }

    // Every bar in the device list with the login of a new configuration.
    void writeStore() {
        // The login comes from the loaded settings, so InitialiseInstallation() has to run before
        // this method.
        const InstallationSettings& s = InstallationSettings::current();
        DeviceStore list;
        if (!list.OpenDeviceStore(store))
            throw BenchError("cannot make the device list");
        // One lock is held over the whole loop, so the fleet is added under a single lock instead
        // of one per bar.
        DeviceStore::WriteLock lock(list);
        for (int i = 0; i < options.bars; ++i) {
            DeviceRecord record;
            record.setName(barName(i));
            record.setIpText(QHostAddress(firstBarAddress() + static_cast<quint32>(i)).toString());
            record.setUserName(s.templateAdminName);
            record.setPassword(s.templateAdminPassword);
            list.AppendDevice(record);
        }
    }

    void startFleet(int openFileLimit) {
        // The open-file limit decides how many bars one simulator process can carry. If that were
        // 4000, a fleet of 10000 would become three processes with 4000, 4000 and 2000 bars,
        // starting at offsets 0, 4000 and 8000.
        const int perProcess = BarsPerServerProcess(openFileLimit);
        for (int offset = 0; offset < options.bars; offset += perProcess) {
            const int share = std::min(perProcess, options.bars - offset);
            sims.push_back(std::make_unique<SimProcess>(options.vtrsim));
            // The address and count must cover the same run of addresses that writeStore() put in
            // the device list; both add the bar's index to firstBarAddress().
            sims.back()->start(
                {QStringLiteral("--settings"), settings, QStringLiteral("--no-discovery"),
                 QStringLiteral("--device"),
                 QStringLiteral("address=%1,port=%2,model=Vtr-2U20-M,count=%3")
                     .arg(QHostAddress(firstBarAddress() + static_cast<quint32>(offset)).toString())
                     .arg(devicePort)
                     .arg(share)},
                kStartLimitMs);
        }
    }

    void startService() {
        // Both channels are read as one, so the waiting below sees the "listening" message on
        // either, and an early end can be reported with whatever the service printed.
        vtrd.setProcessChannelMode(QProcess::MergedChannels);
        vtrd.setWorkingDirectory(dir.path());
        vtrd.start(options.vtrd, {QStringLiteral("--settings"), settings});
        QByteArray said;
        QDeadlineTimer limit(kStartLimitMs);
        // The output is gathered rather than checked piece by piece, because the word may be split
        // between two reads. The one-second wait lets the loop notice a process that has already
        // ended instead of waiting out the full limit.
        while (!said.contains("listening") && !limit.hasExpired()) {
            if (!vtrd.waitForReadyRead(1000) && vtrd.state() == QProcess::NotRunning)
                throw BenchError("vtrd ended: " + said.toStdString());
            said += vtrd.readAll();
        }
        if (!said.contains("listening"))
            throw BenchError("vtrd did not start");
    }

    // How many bars the service has heard from.
    int reachable() {
        // One connection with one request. If it fails, the body is empty, parses to an empty
        // array and the count is 0.
        const HttpLoad load = RunHttpLoad(servicePort, 1, false, 1, 0, [](int, int) {
            return Get(QStringLiteral("/api/v1/bars"));
        });
        int count = 0;
        for (const QJsonValue bar : QJsonDocument::fromJson(load.lastBody).array())
            count += bar.toObject().value(QStringLiteral("reachable")).toBool() ? 1 : 0;
        return count;
    }
};

// ---- the figures ---------------------------------------------------------------------------

void benchPolling(Bench& bench) {
    const qint64 pid = bench.vtrd.processId();
    // The share is the CPU time spent between two readings over the real length of the window, in
    // percent of one core: 7500 ms in 30000 ms are 25 %. A process busy on several cores can go
    // above 100 %.
    const double cpuBefore = ProcessCpuMs(pid);
    QElapsedTimer window;
    window.start();
    QThread::sleep(kCpuWindowS);
    const double cpuMs = ProcessCpuMs(pid) - cpuBefore;
    const double share = 100.0 * cpuMs / static_cast<double>(window.elapsed());
    // Asked only after the second CPU reading, so the cost of listing the whole fleet stays out of
    // the polling figure. The memory rows below are read after this request.
    row(QStringLiteral("(a) bars that answered a poll"),
        QStringLiteral("%1 of %2").arg(bench.reachable()).arg(bench.options.bars));
    row(QStringLiteral("(a) vtrd CPU polling every %1 s").arg(kPollIntervalS),
        QStringLiteral("%1 %").arg(share, 0, 'f', 1), QStringLiteral("goal < 25 % of a core"));
    row(QStringLiteral("(a) vtrd resident memory now / at its peak"),
        QStringLiteral("%1 / %2 MB")
            .arg(ProcessMemoryKb(pid, "VmRSS:") / 1024.0, 0, 'f', 0)
            .arg(ProcessMemoryKb(pid, "VmHWM:") / 1024.0, 0, 'f', 0),
        QStringLiteral("goal < 200 MB"));
}

void benchMetrics(Bench& bench) {
    std::vector<double> times;
    HttpLoad last;
    // Each round opens a new connection, and wallMs covers connecting, rendering and receiving the
    // whole page. The median keeps one slow round from deciding the figure.
    for (int i = 0; i < 5; ++i) {
        last = RunHttpLoad(bench.servicePort, 1, false, 1, 0,
                           [](int, int) { return Get(QStringLiteral("/metrics")); });
        times.push_back(last.wallMs);
    }
    // Judged by the last of the five requests alone.
    if (last.ok == 0) {
        row(QStringLiteral("(b) GET /metrics"), QStringLiteral("not served"));
        return;
    }
    row(QStringLiteral("(b) GET /metrics, %1 bars (median of 5)").arg(bench.options.bars),
        ms(Median(times)), QStringLiteral("goal < 250 ms"));
    row(QStringLiteral("(b) its size"), QStringLiteral("%1 KB").arg(last.lastBody.size() / 1024));
}

void benchReads(Bench& bench) {
    const int bars = bench.options.bars;
    const auto reader = [bars](int connection, int sequence) {
        // Clients start 131 bars apart and walk on one bar at a time: in a fleet of 10000, client
        // 2 begins at index 262, which is bar-00263. The paced run makes about 100 reads per
        // client in its 5 s, fewer than 131, so there the clients read different bars. Smaller
        // fleets wrap around.
        return Get(QStringLiteral("/api/v1/bars/") + barName((connection * 131 + sequence) % bars));
    };
    // Paced at a fixed rate, at most about 1280 reads a second in total (64 clients times 20), so
    // the latency is that of a steady load rather than of a saturated service.
    const HttpLoad load =
        RunHttpLoad(bench.servicePort, kLoadClients, true, 0, kLoadSeconds, reader, kLoadPeriodMs);
    row(QStringLiteral("(c) status reads, %1 clients, %2 a second each")
            .arg(kLoadClients)
            .arg(1000 / kLoadPeriodMs),
        QStringLiteral("%1 /s").arg(load.ok * 1000.0 / load.wallMs, 0, 'f', 0));
    row(QStringLiteral("(c) latency p50 / p99"),
        QStringLiteral("%1 / %2").arg(ms(Percentile(load.latenciesMs, 0.5)),
                                      ms(Percentile(load.latenciesMs, 0.99))),
        QStringLiteral("goal p99 < 5 ms"));
    if (load.failed > 0)
        row(QStringLiteral("(c) failed reads"), QString::number(load.failed));
    // As fast as the 64 clients can ask: the most the service serves.
    const HttpLoad most =
        RunHttpLoad(bench.servicePort, kLoadClients, true, 0, kLoadSeconds, reader);
    row(QStringLiteral("(c) the same, each client asking again at once"),
        QStringLiteral("%1 /s").arg(most.ok * 1000.0 / most.wallMs, 0, 'f', 0));
    row(QStringLiteral("(c) latency p50 / p99 then"),
        QStringLiteral("%1 / %2").arg(ms(Percentile(most.latenciesMs, 0.5)),
                                      ms(Percentile(most.latenciesMs, 0.99))));
}

// Action n of the 100: round n / 10 switches outlet (round % 8) + 1 of each of the 10 bars, on in
// even rounds and off in odd ones.
struct Action {
    int bar;
    int outlet;
    bool on;
};
// Action 37 is in round 3: bar index 7, outlet 4, off. Rounds 8 and 9 come back to outlets 1 and
// 2. As each round has one outlet and one direction, a single vtrctl run can carry out a whole
// round.
Action ActionNumber(int n) {
    const int round = n / kActionBars;
    return Action{n % kActionBars, round % 8 + 1, round % 2 == 0};
}

// The lab daemon with its command-line driver running vtrctl for each of the 10 bars.
std::unique_ptr<QProcess> StartLabDaemon(Bench& bench, quint16 port) {
    QJsonObject pdus;
    // The password reaches vtrctl through the daemon's environment, never a command line.
    const QString vtrctl = QStringLiteral("%1 --settings %2 %3 %4 --outlets %d -u %5")
                               .arg(bench.options.vtrctl, bench.settings);
    for (int i = 0; i < kActionBars; ++i) {
        pdus.insert(barName(i),
                    QJsonObject{{QStringLiteral("driver"), QStringLiteral("localcmdline")},
                                {QStringLiteral("cmd_on"),
                                 vtrctl.arg(QStringLiteral("on"), barName(i),
                                            InstallationSettings::current().templateAdminName)},
                                {QStringLiteral("cmd_off"),
                                 vtrctl.arg(QStringLiteral("off"), barName(i),
                                            InstallationSettings::current().templateAdminName)}});
    }
    const QJsonObject config{
        {QStringLiteral("daemon"),
         QJsonObject{{QStringLiteral("hostname"), QStringLiteral("127.0.0.1")},
                     {QStringLiteral("port"), port},
                     {QStringLiteral("listener"), QStringLiteral("http")},
                     {QStringLiteral("logging_level"), QStringLiteral("WARNING")}}},
        {QStringLiteral("pdus"), pdus}};
    const QString path = bench.dir.filePath(QStringLiteral("lab.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw BenchError("cannot write the lab daemon's configuration");
    file.write(QJsonDocument(config).toJson());
    // Closed before the daemon starts, so that the buffered text is on disk when it reads the
    // file.
    file.close();
    auto daemon = std::make_unique<QProcess>();
    daemon->setProcessChannelMode(QProcess::MergedChannels);
    daemon->setWorkingDirectory(bench.dir.path());
    // Starts from this program's own environment and adds one variable, so the daemon keeps PATH
    // and whatever else it needs to run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VTR_PASSWORD"),
                       InstallationSettings::current().templateAdminPassword);
    daemon->setProcessEnvironment(environment);
    daemon->start(bench.options.labDaemon, {QStringLiteral("--conf"), path});
    // Ready once its port answers.
    QDeadlineTimer limit(30000);
    // Tries a fresh connection about every 100 ms for up to 30 s. It stops early when the process
    // has ended, and the error then carries the daemon's output. On that throw the QProcess is
    // destroyed, which kills a daemon that is still running.
    while (!limit.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(500))
            return daemon;
        if (daemon->state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    throw BenchError("the lab daemon did not start: " + daemon->readAll().toStdString());
}

void benchActions(Bench& bench) {
    const auto throughVtrd = [&] {
        // One connection per action, where the connection's number is the action's number and the
        // sequence is not needed. The requests do not wait for each other, so many actions can be
        // under way at once, and the time is that until the last answer.
        return RunHttpLoad(bench.servicePort, kActions, false, 1, 0, [](int n, int) {
            const Action a = ActionNumber(n);
            return "POST " +
                   QStringLiteral("/api/v1/bars/%1/outlets/%2/%3")
                       .arg(barName(a.bar))
                       .arg(a.outlet)
                       .arg(a.on ? QLatin1String("on") : QLatin1String("off"))
                       .toUtf8() +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
        });
    };
    const HttpLoad vtrd = throughVtrd();
    row(QStringLiteral("(d) %1 actions over %2 bars through vtrd").arg(kActions).arg(kActionBars),
        ms(vtrd.wallMs), QStringLiteral("%1 ok").arg(vtrd.ok));

    // The same as vtrctl runs: one per round, each switching one outlet of each of the 10 bars.
    const InstallationSettings& s = InstallationSettings::current();
    QElapsedTimer took;
    took.start();
    int failedRuns = 0;
    double oneRunMs = 0;
    for (int round = 0; round < kActions / kActionBars; ++round) {
        // The first action of the round gives its outlet and direction; the loop below adds the
        // round's ten bars. Ten runs of ten bars make the same 100 actions as the HTTP run.
        const Action a = ActionNumber(round * kActionBars);
        QStringList args{QStringLiteral("--settings"), bench.settings,
                         a.on ? QStringLiteral("on") : QStringLiteral("off")};
        for (int bar = 0; bar < kActionBars; ++bar)
            args << barName(bar);
        args << QStringLiteral("--outlets") << QString::number(a.outlet) << QStringLiteral("-u")
             << s.templateAdminName;
        const ChildRun run =
            RunChild(bench.options.vtrctl, args,
                     {QStringLiteral("VTR_PASSWORD=%1").arg(s.templateAdminPassword)},
                     bench.dir.path(), kRequestLimitMs);
        failedRuns += run.exitCode == 0 ? 0 : 1;
        // The first run is kept as the sample of what a single call costs, including the start of
        // the process.
        if (round == 0)
            oneRunMs = run.wallMs;
    }
    const double vtrctlMs = static_cast<double>(took.elapsed());
    row(QStringLiteral("(d) the same as %1 vtrctl runs of %2 bars each")
            .arg(kActions / kActionBars)
            .arg(kActionBars),
        ms(vtrctlMs), QStringLiteral("%1 failed").arg(failedRuns));
    row(QStringLiteral("(d) one such vtrctl run (%1 actions)").arg(kActionBars), ms(oneRunMs));
    // Below 1 the service was faster: 300 ms against 600 ms of vtrctl runs prints 0.50 x.
    row(QStringLiteral("(d) vtrd / the vtrctl runs"),
        QStringLiteral("%1 x").arg(vtrd.wallMs / vtrctlMs, 0, 'f', 2),
        QStringLiteral("goal <= 1.5 x"));

    if (bench.options.labDaemon.isEmpty() || !QFileInfo(bench.options.labDaemon).isExecutable()) {
        row(QStringLiteral("(d) through the lab daemon"),
            QStringLiteral("not installed (apt-get install pdudaemon)"));
        return;
    }
    // Picked while vtrd is already listening, so the kernel cannot hand out the service's own
    // port.
    const quint16 port = sparePort("127.0.0.1");
    std::unique_ptr<QProcess> daemon = StartLabDaemon(bench, port);
    // The same 100 actions in the daemon's own URL form. The hostname must be one of the names
    // under "pdus" in its configuration, which is why both come from barName().
    const HttpLoad lab = RunHttpLoad(port, kActions, false, 1, 0, [](int n, int) {
        const Action a = ActionNumber(n);
        return Get(QStringLiteral("/power/control/%1?hostname=%2&port=%3")
                       .arg(a.on ? QLatin1String("on") : QLatin1String("off"), barName(a.bar))
                       .arg(a.outlet));
    });
    // The time was taken when the last answer came, so stopping the daemon does not count.
    daemon->terminate();
    if (!daemon->waitForFinished(10000))
        daemon->kill();
    row(QStringLiteral("(d) the same through the lab daemon and vtrctl"), ms(lab.wallMs),
        QStringLiteral("%1 ok").arg(lab.ok));
    // The other way round from the vtrctl ratio: here a larger number favours vtrd. 12000 ms
    // against 300 ms prints 40.0 x.
    row(QStringLiteral("(d) lab daemon / vtrd"),
        QStringLiteral("%1 x").arg(lab.wallMs / vtrd.wallMs, 0, 'f', 1),
        QStringLiteral("goal >= 20 x"));
}

Options parseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures vtrd against a fleet of simulated bars and prints the figures with their\n"
        "goals. All traffic stays on 127.0.0.0/8."));
    parser.addHelpOption();
    const QCommandLineOption bars(QStringLiteral("bars"),
                                  QStringLiteral("Bars in the fleet, 10 to 10000 (default 10000)."),
                                  QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption only(QStringLiteral("only"),
                                  QStringLiteral("Measures just one figure: a, b, c or d."),
                                  QStringLiteral("X"));
    // The three program paths default to macros set at build time, so the benchmark finds its
    // programs without options.
    const QCommandLineOption vtrsim(QStringLiteral("vtrsim"), QStringLiteral("The simulator."),
                                    QStringLiteral("PATH"), QStringLiteral(VTR_VTRSIM_PATH));
    const QCommandLineOption vtrctl(QStringLiteral("vtrctl"), QStringLiteral("The command line."),
                                    QStringLiteral("PATH"), QStringLiteral(VTR_VTRCTL_PATH));
    const QCommandLineOption vtrd(QStringLiteral("vtrd"), QStringLiteral("The service."),
                                  QStringLiteral("PATH"), QStringLiteral(VTR_VTRD_PATH));
    const QCommandLineOption lab(QStringLiteral("lab-daemon"),
                                 QStringLiteral("The lab daemon to compare with in (d)."),
                                 QStringLiteral("PATH"), QStringLiteral("/usr/sbin/pdudaemon"));
    parser.addOptions({bars, only, vtrsim, vtrctl, vtrd, lab});
    // Handles --help and unknown options itself by ending the program, so the lines below see only
    // options that were accepted.
    parser.process(app);
    Options options;
    bool ok = false;
    options.bars = parser.value(bars).toInt(&ok);
    // The lower bound comes from (d), which needs bars 0 to 9 to exist. Text that is not a number
    // fails in the same way as one out of range.
    if (!ok || options.bars < kActionBars || options.bars > 10000)
        throw BenchError("--bars takes a number from 10 to 10000");
    options.only = parser.value(only);
    if (!options.only.isEmpty() && !QStringList{"a", "b", "c", "d"}.contains(options.only))
        throw BenchError("--only takes a, b, c or d");
    options.vtrsim = parser.value(vtrsim);
    options.vtrctl = parser.value(vtrctl);
    options.vtrd = parser.value(vtrd);
    options.labDaemon = parser.value(lab);
    return options;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Done before anything is opened or started. The result later sets how many bars each
    // simulator process gets, and child processes inherit the limit of this one.
    const int openFileLimit = ResourceLimits::RaiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    try {
        // Lives inside the try block, so a throw from any step below destroys it, and with that
        // stops the service, before the message is printed.
        Bench bench;
        bench.options = parseOptions(app);
        if (!bench.dir.isValid())
            throw BenchError("cannot make a temporary folder");
        bench.writeSettings();
        // Loads the file just written. It has to come between writeSettings() and writeStore(),
        // which takes the bars' login from the loaded settings.
        InitialiseInstallation(bench.settings);
        out << "vtrd benchmark: " << std::thread::hardware_concurrency() << " cores, "
            << QSysInfo::prettyProductName() << ", " << bench.options.bars
            << " bars on loopback\n\n";
        out.flush();
        // The order matters: the service is started last, when its device list is complete and the
        // bars already answer, so its first polls do not meet missing devices.
        bench.writeStore();
        bench.startFleet(openFileLimit);
        bench.startService();
        // A whole interval for the first polls, which are spread over it: every figure is
        // taken of a fleet whose statuses are known.
        QThread::sleep(kPollIntervalS + 2);
        // Without --only every figure is wanted. The set-up above is the same in either case, so a
        // single figure is measured under the same polling load.
        const auto wanted = [&](const char* figure) {
            return bench.options.only.isEmpty() || bench.options.only == QLatin1String(figure);
        };
        if (wanted("a"))
            benchPolling(bench);
        if (wanted("b"))
            benchMetrics(bench);
        if (wanted("c"))
            benchReads(bench);
        if (wanted("d"))
            benchActions(bench);
        return 0;
    } catch (const BenchError& e) {
        err << "servicebench: " << e.what() << "\n";
    } catch (const VtrError& e) {
        err << "servicebench: " << e.message() << "\n";
    }
    // Reached only after an exception. Missed goals, failed requests and a lab daemon that is not
    // installed are printed in the table and still end with 0.
    return 1;
}
