// Measures the device link on loopback and prints the figures against their targets:
//   (a) a full download (73 requests) against the bare round trips of as many pairs;
//   (b) the client's CPU time while a device takes 500 ms to answer;
//   (c) the status of 50 devices that each answer after 200 ms, in one bulk run;
//   (d) vtrctl status of fleets of 100 and 1,000 bars (--hosts: any sizes up to 10,000) that each
//       answer after 200 ms, as ratios to the floor measured in the same run: a raw epoll client
//       of this program against raw responders of its own; the same client against vtrsim; CPU
//       and memory of vtrctl, CPU of vtrsim per connection;
//   (e) vtrctl download --output-dir of 100 devices.
// A program that prints a table, not a test: it always exits 0 unless it cannot run at all.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "config/ConfigFile.h"
#include "config/ModelCatalogue.h"
#include "core/ResourceLimits.h"
#include "core/Settings.h"
#include "core/VtrError.h"
#include "crypto/Startup.h"
#include "net/DeviceCommand.h"
#include "net/DialogExchange.h"
#include "net/DownloadEngine.h"
#include "protocol/LinkTimings.h"
#include "protocol/Protocol.h"

namespace {

// Used both as the number of bare exchanges and as the request count a full download has to reach.
// It depends on the 15 users of writeFullDeviceConfig(), so the two have to change together.
constexpr int kDownloadRequests = 73;
// Bytes sent and echoed per bare exchange, the same in both directions.
constexpr int kFramedRequestBytes = 48;
constexpr int kSlowReplyMs = 500;
constexpr int kBulkDevices = 50;
constexpr int kBulkReplyMs = 200;
constexpr double kDownloadTargetRatio = 3.0;
constexpr double kIdleCpuTargetPercent = 2.0;
constexpr double kBulkTargetMs = 1000.0;
// Upper limit of a single wait or child run. In most places passing it throws; a raw epoll round
// instead ends with fewer answered hosts.
constexpr int kRunLimitMs = 30000;
constexpr int kFleetReplyMs = 200;
constexpr int kFleetDownloadDevices = 100;
constexpr double kFleetDownloadTargetMs = 3000.0;
// Repeats of (e) only; (d) takes its count from Options::fleetRuns.
constexpr int kFleetRuns = 3;

QTextStream out(stdout);

// The initial values of runs, hosts and fleetRuns are repeated as defaults of the command line
// parser, and parseOptions() overwrites them with the parsed ones. A changed default has to be
// changed in both places.
struct Options {
    int runs = 20;
    std::vector<int> hosts{100, 1000};  // fleet sizes of (d)
    int fleetRuns = 3;
    QString only;  // "a" .. "e": just that figure
    QString vtrsim;
    QString vtrctl;
};

// Reads the current installation settings, so main() has to call InitialiseInstallation() before
// any figure is measured.
Protocol::Credentials adminCredentials() {
    const InstallationSettings& s = InstallationSettings::current();
    return {s.templateAdminName, s.templateAdminPassword};
}

QString verdict(bool met) {
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

// The widths 52, 12 and 12 match the heading printed by main(). Longer text is not cut; it pushes
// the columns after it to the right.
void row(const QString& what, const QString& measured, const QString& target = QString(),
         const QString& result = QString()) {
    out << "  " << what.leftJustified(52) << measured.rightJustified(12) << "  "
        << target.leftJustified(12) << result << "\n";
}

// One sample is asked for, which is the one-minute average. It is printed so that a figure taken
// on a busy machine can be recognised.
QString loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? QString::number(load[0], 'f', 2) : QStringLiteral("?");
}

// Two decimals below 10 and none from there on: 1.234 prints as "1.23 ms" and 734.6 as "735 ms".
QString ms(double value) {
    return QStringLiteral("%1 ms").arg(value, 0, 'f', value < 10 ? 2 : 0);
}

// A port no one listens on at 127.0.1.1 right now, for devices that must share one port.
quint16 sparePort() {
    // Listening on port 0 makes the system choose. The probe closes when the function returns,
    // which frees the number for the simulators that will bind it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.1.1")), 0))
        throw BenchError("no spare port on 127.0.1.1");
    return probe.serverPort();
}

// The file lives in the temporary folder, so the path is good only as long as dir exists. The file
// object closes on return, which flushes the text before anyone reads it.
QString writeSettings(const QTemporaryDir& dir, quint16 devicePort) {
    const QString path = dir.filePath(QStringLiteral("bench.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw BenchError("cannot write the benchmark settings file");
    file.write(QStringLiteral("[vtrtool]\n"
                              "devicePort = %1\n"
                              "discoveryAddress = 127.255.255.255\n"
                              "exchangeTimeoutMs = 5000\n")
                   .arg(devicePort)
                   .toLatin1());
    return path;
}

// A device with 15 users, so a download makes all 73 requests.
QString writeFullDeviceConfig(const QTemporaryDir& dir) {
    ConfigImage image;
    MakeNewConfiguration(image, ModelByTag(7), InstallationSettings::current());
    constexpr int kUsers = 15;
    // Fills slots 1 to 14 and leaves slot 0 as MakeNewConfiguration() made it, which with the user
    // count of 15 set below makes slots 0 to 14 the used ones.
    for (int slot = 1; slot < kUsers; ++slot) {
        auto user = image.user(slot);
        user.setSlot(static_cast<quint8>(slot));
        user.setName(QStringLiteral("user%1").arg(slot));
        user.setPassword(QStringLiteral("pass%1").arg(slot));
    }
    image.header().setUserCount(kUsers);
    const QString path = dir.filePath(QStringLiteral("full.vtrcfg"));
    SaveConfigFile(path, image);
    return path;
}

// ---- (a) ----------------------------------------------------------------------------------

// The pairs of the bare round trip made through a QTcpSocket in this event loop: what the event
// loop and Qt's sockets cost by themselves, before any protocol work.
double qtRoundTrips(quint16 port) {
    // Driven by signals: connecting sends the first request, and a complete reply sends the next,
    // so one request is under way at a time, as in EchoServer::roundTrips().
    QTcpSocket socket;
    LoopWaiter waiter;
    const QByteArray request(kFramedRequestBytes, 'G');
    int pairs = 0;
    qint64 received = 0;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        // A reply can arrive in pieces. After 30 bytes the handler waits; after 18 more the sum is
        // 48, one pair is counted and the remainder is 0.
        received += socket.readAll().size();
        if (received < kFramedRequestBytes)
            return;
        received -= kFramedRequestBytes;
        if (++pairs == kDownloadRequests)
            waiter.finish();
        else
            socket.write(request);
    });
    Stopwatch clock;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!waiter.wait(kRunLimitMs))
        throw BenchError("the Qt round trips did not finish");
    // Read before the abort, so closing is not timed. The echo server takes one connection at a
    // time, and the abort frees it for the next client.
    const double wallMs = clock.wallMs();
    socket.abort();
    return wallMs;
}

struct DownloadRun {
    double wallMs = 0;
    double cpuMs = 0;
    int requests = 0;
    int unanswered = 0;
    bool completed = false;
};

// Makes a new exchange and engine per call, so each measurement includes opening the connection.
// The engine is declared after the exchange and the image it is given, and is therefore destroyed
// before them.
DownloadRun downloadOnce(const DeviceEndpoint& endpoint) {
    ConfigImage image;
    DialogExchange exchange;
    DownloadEngine engine(exchange, image);
    LoopWaiter waiter;
    DownloadRun run;
    // The result is copied into run before finish() lets the wait return, so the fields are filled
    // when the code after the wait goes on.
    QObject::connect(&engine, &DownloadEngine::finished, [&](const DownloadResult& result) {
        run.requests = static_cast<int>(result.requests.size());
        run.unanswered = result.unansweredCount();
        run.completed = result.status == DownloadResult::Status::Completed;
        waiter.finish();
    });
    Stopwatch clock;
    // A finish during start() is not lost, as LoopWaiter remembers it. A refused start and a
    // passed limit end in the same error.
    if (!engine.start(endpoint, adminCredentials()) || !waiter.wait(kRunLimitMs))
        throw BenchError("a download did not finish");
    run.wallMs = clock.wallMs();
    run.cpuMs = clock.cpuMs();
    return run;
}

// Times the same number of exchanges in three ways: blocking sockets, Qt sockets and the real
// download. The middle one shows how much of the difference comes from the event loop rather than
// from the protocol code.
void benchDownload(const Options& options, const QString& settings, const QString& config) {
    out << "(a) Full download from a simulated device (vtrsim process), " << options.runs
        << " runs, medians\n";
    SimProcess sim(options.vtrsim);
    // Port 0 leaves the choice to the simulator's side; the actual number comes from its ready
    // line through sim.port(0).
    sim.start({QStringLiteral("--settings"), settings, QStringLiteral("--no-discovery"),
               QStringLiteral("--device"),
               QStringLiteral("address=127.0.0.1,port=0,name=Bench,config=%1").arg(config)});
    const DeviceEndpoint endpoint{QHostAddress(QStringLiteral("127.0.0.1")), sim.port(0)};

    EchoServer echo;
    // Warm-up: first connections, lazy initialisation on both sides.
    downloadOnce(endpoint);
    echo.roundTrips(kDownloadRequests, kFramedRequestBytes);
    qtRoundTrips(echo.port());
    // Interleaved, so a busy moment of the machine touches all three alike.
    std::vector<double> wall, cpu, bare, qt;
    // Keeps the newest run, so the request counts and the completed flag in the table describe the
    // last download, while the times are medians of all runs.
    DownloadRun last;
    for (int i = 0; i < options.runs; ++i) {
        bare.push_back(echo.roundTrips(kDownloadRequests, kFramedRequestBytes));
        qt.push_back(qtRoundTrips(echo.port()));
        last = downloadOnce(endpoint);
        wall.push_back(last.wallMs);
        cpu.push_back(last.cpuMs);
    }

    const double bareMs = Median(bare);
    const double wallMs = Median(wall);
    // With a bare median of 2 ms and a download of 5 ms the ratio is 2.5, within the target of 3.
    // A bare time of 0 gives 0 instead of a division by zero.
    const double ratio = bareMs > 0 ? wallMs / bareMs : 0;
    row(QStringLiteral("bare loopback: connect + %1 pairs of %2 bytes")
            .arg(kDownloadRequests)
            .arg(kFramedRequestBytes),
        ms(bareMs));
    row(QStringLiteral("the same through QTcpSocket and this event loop"), ms(Median(qt)));
    row(QStringLiteral("download: requests made / unanswered"),
        QStringLiteral("%1 / %2").arg(last.requests).arg(last.unanswered), QStringLiteral("73 / 0"),
        verdict(last.completed && last.requests == kDownloadRequests && last.unanswered == 0));
    row(QStringLiteral("download: wall time"), ms(wallMs));
    row(QStringLiteral("download: client CPU time"), ms(Median(cpu)));
    row(QStringLiteral("download wall / bare round trips, CPU %1").arg(ms(Median(cpu))),
        QStringLiteral("%1 x").arg(ratio, 0, 'f', 2),
        QStringLiteral("<= %1 x").arg(kDownloadTargetRatio, 0, 'f', 0),
        verdict(ratio <= kDownloadTargetRatio));
    out << "\n";
}

// ---- (b) ----------------------------------------------------------------------------------

void reportIdle(const QString& what, double wallMs, double cpuMs) {
    const double percent = 100.0 * cpuMs / wallMs;
    row(what, QStringLiteral("%1 %").arg(percent, 0, 'f', 2),
        QStringLiteral("< %1 %").arg(kIdleCpuTargetPercent, 0, 'f', 0),
        verdict(percent < kIdleCpuTargetPercent));
    row(QStringLiteral("   (wall %1, CPU %2)").arg(ms(wallMs), ms(cpuMs)), QString());
}

// Checks two client paths against a device that delays its answers: single commands first, then
// requests over one open dialog. Four answers at 500 ms make about 2 seconds of waiting per path,
// so a client that polled instead of sleeping would show in the CPU share.
void benchSlowDevice(const Options& options, const QString& settings) {
    constexpr int kRequests = 4;
    out << "(b) Client CPU time while the device answers after " << kSlowReplyMs << " ms, "
        << kRequests << " requests each\n";
    SimProcess sim(options.vtrsim);
    sim.start({QStringLiteral("--settings"), settings, QStringLiteral("--no-discovery"),
               QStringLiteral("--device"),
               QStringLiteral("address=127.0.0.1,port=0,delay=%1").arg(kSlowReplyMs)});
    const DeviceEndpoint endpoint{QHostAddress(QStringLiteral("127.0.0.1")), sim.port(0)};
    const QByteArray query = Protocol::BuildStatusQuery(adminCredentials());

    DeviceCommand command;
    LoopWaiter commandDone;
    int replied = 0;
    QObject::connect(&command, &DeviceCommand::finished, [&](const CommandOutcome& outcome) {
        replied += outcome.exchange.replied() ? 1 : 0;
        commandDone.finish();
    });
    Stopwatch mainClock;
    for (int i = 0; i < kRequests; ++i) {
        // Has to come before start(): without it the flag of the previous round would end the wait
        // at once, and resetting after start() could wipe out a finish that had already come.
        commandDone.reset();
        if (!command.start(endpoint, query) || !commandDone.wait(kRunLimitMs))
            throw BenchError("a status query did not finish");
    }
    reportIdle(QStringLiteral("main exchange: status queries (%1 answered)").arg(replied),
               mainClock.wallMs(), mainClock.cpuMs());

    DialogExchange exchange;
    LoopWaiter step;
    int answered = 0;
    // Each of the four outcomes ends the step, so a failure or a timeout goes on at once instead
    // of waiting for the run limit. Only real replies are counted, and the table shows that
    // number.
    QObject::connect(&exchange, &DialogExchange::connected, [&] { step.finish(); });
    QObject::connect(&exchange, &DialogExchange::failed, [&](const LinkError&) { step.finish(); });
    QObject::connect(&exchange, &DialogExchange::replied, [&](const QByteArray&) {
        ++answered;
        step.finish();
    });
    QObject::connect(&exchange, &DialogExchange::timedOut, [&](int) { step.finish(); });
    Stopwatch dialogClock;
    // A failed connection also finishes the step, so a successful wait does not yet mean
    // connected; the state tells the two apart.
    if (!exchange.open(endpoint) || !step.wait(kRunLimitMs) ||
        exchange.state() != DialogExchange::State::Open)
        throw BenchError("the dialog exchange did not connect");
    const QByteArray get = Protocol::BuildGetRequest(adminCredentials(), 2, 0);
    for (int i = 0; i < kRequests; ++i) {
        step.reset();
        if (!exchange.request(get, LinkTimings::kDownloadReplyMs, DialogExchange::Wait::Download) ||
            !step.wait(kRunLimitMs))
            throw BenchError("a dialog request did not end");
    }
    // Both clocks are read before close(), so tearing down the connection is not part of the
    // figure. Connecting is, because the clock started before open().
    const double dialogWallMs = dialogClock.wallMs();
    const double dialogCpuMs = dialogClock.cpuMs();
    exchange.close();
    reportIdle(QStringLiteral("dialog exchange: section requests (%1 answered)").arg(answered),
               dialogWallMs, dialogCpuMs);
    out << "\n";
}

// ---- (c) ----------------------------------------------------------------------------------

QStringList bulkAddresses() {
    QStringList addresses;
    for (int i = 1; i <= kBulkDevices; ++i)
        addresses << QStringLiteral("127.0.1.%1").arg(i);
    return addresses;
}

// Starts the 50 commands before the event loop runs, so their waits overlap. One after another
// they would take 50 * 200 = 10000 ms; side by side the delay itself costs about 200 ms.
double bulkInProcess(quint16 port, int& answered) {
    // Held by pointer, so growing the vector does not move the command objects that signals are
    // connected to.
    std::vector<std::unique_ptr<DeviceCommand>> commands;
    LoopWaiter allDone;
    int finished = 0;
    answered = 0;
    const QByteArray query = Protocol::BuildStatusQuery(adminCredentials());
    Stopwatch clock;
    for (const QString& address : bulkAddresses()) {
        commands.push_back(std::make_unique<DeviceCommand>());
        QObject::connect(commands.back().get(), &DeviceCommand::finished,
                         [&](const CommandOutcome& outcome) {
                             // Counts a device only when a status was decoded and accepted. The
                             // separate finished count also includes failed commands, so the wait
                             // ends even when some devices do not answer.
                             answered += outcome.status && outcome.status->accepted ? 1 : 0;
                             if (++finished == kBulkDevices)
                                 allDone.finish();
                         });
        commands.back()->start(DeviceEndpoint{QHostAddress(address), port}, query);
    }
    if (!allDone.wait(kRunLimitMs))
        throw BenchError("the bulk status queries did not finish");
    return clock.wallMs();
}

// Asks for the help of the verb and takes exit code 0 within 10 seconds as a yes. A program that
// cannot be started gives false too, so the caller prints a note instead of failing.
bool vtrctlHasStatus(const QString& vtrctl) {
    QProcess probe;
    probe.start(vtrctl, {QStringLiteral("status"), QStringLiteral("--help")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

double bulkVtrctl(const QString& vtrctl, const QString& settings, int& exitCode) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password travels in the environment and not among the arguments, which other users can
    // commonly see in a process listing.
    env.insert(QStringLiteral("VTR_PASSWORD"),
               InstallationSettings::current().templateAdminPassword);
    process.setProcessEnvironment(env);
    QStringList args{QStringLiteral("--settings"), settings, QStringLiteral("status")};
    args << bulkAddresses()
         << QStringList{QStringLiteral("--user"), InstallationSettings::current().templateAdminName,
                        QStringLiteral("--json")};
    // Started before the process, so the figure includes launching vtrctl and its start-up, unlike
    // bulkInProcess(), which measures the exchanges alone.
    Stopwatch clock;
    process.start(vtrctl, args);
    if (!process.waitForFinished(kRunLimitMs)) {
        process.kill();
        process.waitForFinished(5000);
        throw BenchError("vtrctl status did not finish");
    }
    // A crash has no useful exit code, so it becomes -1, which the caller's test for 0 reports as
    // missed.
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return clock.wallMs();
}

// Measures the same 50 devices twice, through the command line program and through engines inside
// this process. Both have to stay below the same target, so a miss by the first alone points at
// start-up or output rather than at the exchanges.
void benchBulk(const Options& options, const QString& settings, quint16 port) {
    out << "(c) Status of " << kBulkDevices << " devices that each answer after " << kBulkReplyMs
        << " ms (one after another: " << kBulkDevices * kBulkReplyMs << " ms), medians of 5\n";
    // One --device option per address, with the same port and delay, all played by a single
    // simulator process.
    QStringList args{QStringLiteral("--settings"), settings, QStringLiteral("--no-discovery")};
    for (const QString& address : bulkAddresses())
        args << QStringLiteral("--device")
             << QStringLiteral("address=%1,port=%2,delay=%3")
                    .arg(address)
                    .arg(port)
                    .arg(kBulkReplyMs);
    SimProcess sim(options.vtrsim);
    sim.start(args);

    constexpr int kRuns = 5;
    const QString target = QStringLiteral("< %1 ms").arg(kBulkTargetMs, 0, 'f', 0);
    if (vtrctlHasStatus(options.vtrctl)) {
        std::vector<double> wall;
        // Overwritten by each run, so the table shows the exit code of the last one; the answered
        // count further down works the same way.
        int exitCode = -1;
        for (int i = 0; i < kRuns; ++i)
            wall.push_back(bulkVtrctl(options.vtrctl, settings, exitCode));
        const double median = Median(wall);
        row(QStringLiteral("vtrctl status H1 .. H%1 (one process, exit %2)")
                .arg(kBulkDevices)
                .arg(exitCode),
            ms(median), target, verdict(exitCode == 0 && median < kBulkTargetMs));
    } else {
        row(QStringLiteral("vtrctl status: verb not available in this build"), QStringLiteral("-"));
    }

    std::vector<double> wall;
    int answered = 0;
    for (int i = 0; i < kRuns; ++i)
        wall.push_back(bulkInProcess(port, answered));
    const double median = Median(wall);
    row(QStringLiteral("%1 DeviceCommand engines in one event loop (%2 ok)")
            .arg(kBulkDevices)
            .arg(answered),
        ms(median), target, verdict(answered == kBulkDevices && median < kBulkTargetMs));
    out << "\n";
}

// ---- (d) and (e) --------------------------------------------------------------------------

// `count` devices on 127.0.<first>.1 and the addresses after it, all on `port`.
QStringList fleetAddresses(int firstBlock, int count) {
    QStringList addresses;
    const quint32 first =
        QHostAddress(QStringLiteral("127.0.%1.1").arg(firstBlock)).toIPv4Address();
    for (int i = 0; i < count; ++i)
        addresses << QHostAddress(first + static_cast<quint32>(i)).toString();
    return addresses;
}

// The hosts of a --json-lines run that report "ok": true.
int okLines(const QByteArray& out) {
    int ok = 0;
    // The piece after the final newline is empty and does not parse as an object, so it adds
    // nothing. A line without an "ok" value, or with one that is not a boolean, counts as not ok.
    for (const QByteArray& line : out.split('\n')) {
        const QJsonDocument entry = QJsonDocument::fromJson(line);
        ok += entry.isObject() && entry.object().value(QStringLiteral("ok")).toBool() ? 1 : 0;
    }
    return ok;
}

// Puts the verb and its hosts between the settings and the login options. The time limit is not
// turned into an error here; the caller has to look at timedOut.
ChildRun vtrctlRun(const Options& options, const QString& settings, const QStringList& verbArgs,
                   const QTemporaryDir& dir) {
    const InstallationSettings& s = InstallationSettings::current();
    const QStringList args =
        QStringList{QStringLiteral("--settings"), settings} + verbArgs +
        QStringList{QStringLiteral("--user"), s.templateAdminName, QStringLiteral("--json-lines")};
    return RunChild(options.vtrctl, args,
                    {QStringLiteral("VTR_PASSWORD=%1").arg(s.templateAdminPassword)}, dir.path(),
                    kRunLimitMs);
}

void startFleet(SimProcess& sim, const QString& settings, quint16 port, int firstBlock, int count,
                int delayMs) {
    // A single --device option with a count stands for the whole fleet, beginning at the first
    // address of the block.
    sim.start({QStringLiteral("--settings"), settings, QStringLiteral("--no-discovery"),
               QStringLiteral("--device"),
               QStringLiteral("address=127.0.%1.1,port=%2,delay=%3,count=%4")
                   .arg(firstBlock)
                   .arg(port)
                   .arg(delayMs)
                   .arg(count)},
              60000);
    // The ready line names an endpoint per device, so a different number means that part of the
    // fleet is not there and the figures would describe a smaller one.
    if (sim.endpoints().size() != count)
        throw BenchError("vtrsim did not report every device");
}

// ---- (d) ----------------------------------------------------------------------------------

constexpr quint16 kResponderPortOffset = 1;

quint32 fleetFirstAddress() {
    return QHostAddress(QStringLiteral("127.0.2.1")).toIPv4Address();
}

// The servers of one fleet: vtrsim processes on `port`, raw responders on the next port, each
// process playing a consecutive share of the addresses.
struct FleetServers {
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::unique_ptr<SimProcess>> responders;

    // Sums running totals, so a caller takes it before and after a run and uses the difference.
    double simCpuMs() const {
        double total = 0;
        for (const auto& sim : sims)
            total += sim->cpuMs();
        return total;
    }
};

void startFleetServers(FleetServers& servers, const Options& options, const QString& settings,
                       quint16 port, int count, int perProcess) {
    // The framed form, because these are the bytes on the wire: the responder answers once it has
    // received request.size() bytes, and the raw client sends the same message.
    const QByteArray request =
        Protocol::FrameRequest(Protocol::BuildStatusQuery(adminCredentials()));
    for (int offset = 0; offset < count; offset += perProcess) {
        // The last process takes what is left. With 1000 bars and 480 per process the offsets 0,
        // 480 and 960 get shares of 480, 480 and 40.
        const int share = std::min(perProcess, count - offset);
        const quint32 first = fleetFirstAddress() + static_cast<quint32>(offset);
        servers.sims.push_back(std::make_unique<SimProcess>(options.vtrsim));
        servers.sims.back()->start({QStringLiteral("--settings"), settings,
                                    QStringLiteral("--no-discovery"), QStringLiteral("--device"),
                                    QStringLiteral("address=%1,port=%2,delay=%3,count=%4")
                                        .arg(QHostAddress(first).toString())
                                        .arg(port)
                                        .arg(kFleetReplyMs)
                                        .arg(share)},
                                   120000);
        if (servers.sims.back()->endpoints().size() != share)
            throw BenchError("vtrsim did not report every device");
        // Starts this same program in its responder mode. The prefix has to match the ready line
        // main() passes to RunRawResponder(), or the start would wait until its limit and fail.
        servers.responders.push_back(std::make_unique<SimProcess>(
            QCoreApplication::applicationFilePath(), QStringLiteral("linkbench responder ready:")));
        servers.responders.back()->start(
            {QStringLiteral("--responder"), QString::number(first),
             QString::number(port + kResponderPortOffset), QString::number(share),
             QString::number(kFleetReplyMs), QString::number(request.size()),
             QString::number(Protocol::kStatusReplySize)},
            60000);
    }
}

// One run of each client against a fleet, and what it cost.
struct FleetSample {
    RawRound floor;   // raw client, raw responders
    RawRound rawSim;  // raw client, vtrsim
    double rawSimServerCpuMs = 0;
    ChildRun vtrctl;
    int vtrctlAnswered = 0;
    double vtrctlServerCpuMs = 0;
};

// Takes milliseconds: 0.1 prints as "100 us".
QString microseconds(double ms) {
    return QStringLiteral("%1 us").arg(ms * 1000.0, 0, 'f', 0);
}

QString times(double ratio) {
    return QStringLiteral("%1 x").arg(ratio, 0, 'f', 2);
}

// For each fleet size, starts the servers, warms them up, takes the samples and prints medians.
// Comparing with a floor measured in the same run, rather than with fixed times, keeps the targets
// meaningful on machines of different speed.
void benchFleetStatus(const Options& options, const QString& settings, quint16 port,
                      int openFileLimit) {
    if (!vtrctlHasStatus(options.vtrctl)) {
        out << "(d) vtrctl status: verb not available in this build\n\n";
        return;
    }
    const QByteArray request =
        Protocol::FrameRequest(Protocol::BuildStatusQuery(adminCredentials()));
    const int perProcess = BarsPerServerProcess(openFileLimit);
    QTemporaryDir dir;
    const InstallationSettings& s = InstallationSettings::current();
    // Runs vtrctl on the first `count` bars and throws when the limit passes, so the callers get
    // only runs that came to an end. It serves both the one-bar start-up measurement and the full
    // fleet.
    const auto vtrctlStatus = [&](int count) {
        QStringList args{QStringLiteral("--settings"), settings, QStringLiteral("status")};
        const quint32 first = fleetFirstAddress();
        for (int i = 0; i < count; ++i)
            args << QHostAddress(first + static_cast<quint32>(i)).toString();
        args << QStringLiteral("--user") << s.templateAdminName << QStringLiteral("--json-lines");
        const ChildRun run = RunChild(
            options.vtrctl, args, {QStringLiteral("VTR_PASSWORD=%1").arg(s.templateAdminPassword)},
            dir.path(), kRunLimitMs);
        if (run.timedOut)
            throw BenchError("vtrctl status of the fleet did not finish");
        return run;
    };

    // Fleet size and simulator CPU per connection under the raw client, collected over the sizes
    // for the comparison after the loop.
    std::vector<std::pair<int, double>> simCpuPerConnection;
    for (const int count : options.hosts) {
        // Belongs to one pass of the loop, so the processes of this size are stopped before those
        // of the next one bind the same addresses and ports.
        FleetServers servers;
        startFleetServers(servers, options, settings, port, count, perProcess);
        out << "(d) Status of " << count << " bars that each answer after " << kFleetReplyMs
            << " ms (" << servers.sims.size() << " vtrsim process"
            << (servers.sims.size() > 1 ? "es" : "") << ", as many raw responders), medians of "
            << options.fleetRuns << "; load average " << loadAverage() << "\n";
        const quint32 first = fleetFirstAddress();
        // Warm-up: the first connection to each bar, and vtrctl's start-up cost alone (one bar).
        RawStatusRound(first, count, port, request, Protocol::kStatusReplySize, kRunLimitMs);
        RawStatusRound(first, count, port + kResponderPortOffset, request,
                       Protocol::kStatusReplySize, kRunLimitMs);
        // Status of a single bar stands for the fixed cost of starting vtrctl and is subtracted
        // below to get the cost per further bar.
        const double startCpuMs = vtrctlStatus(1).cpuMs;

        std::vector<FleetSample> samples;
        // The three clients take turns within each run, so a change in machine load touches all of
        // them and the ratio compares neighbours in time.
        for (int run = 0; run < options.fleetRuns; ++run) {
            FleetSample sample;
            sample.floor = RawStatusRound(first, count, port + kResponderPortOffset, request,
                                          Protocol::kStatusReplySize, kRunLimitMs);
            // Read again before each client, so the simulator's CPU time is charged to the client
            // that caused it; the floor run in front does not touch the simulators.
            double before = servers.simCpuMs();
            sample.rawSim = RawStatusRound(first, count, port, request, Protocol::kStatusReplySize,
                                           kRunLimitMs);
            sample.rawSimServerCpuMs = servers.simCpuMs() - before;
            before = servers.simCpuMs();
            sample.vtrctl = vtrctlStatus(count);
            sample.vtrctlServerCpuMs = servers.simCpuMs() - before;
            sample.vtrctlAnswered = okLines(sample.vtrctl.out);
            samples.push_back(std::move(sample));
        }
        const auto median = [&](const std::function<double(const FleetSample&)>& value) {
            std::vector<double> values;
            for (const FleetSample& sample : samples)
                values.push_back(value(sample));
            return Median(values);
        };
        // Starts from the full count and takes the lowest value of any run, so one run with
        // missing answers is enough to show in the table.
        const auto fewest = [&](const std::function<int(const FleetSample&)>& value) {
            int least = count;
            for (const FleetSample& sample : samples)
                least = std::min(least, value(sample));
            return least;
        };
        int exitCode = 0;
        for (const FleetSample& sample : samples)
            exitCode = std::max(exitCode, sample.vtrctl.exitCode);

        const double floorMs = median([](const FleetSample& x) { return x.floor.wallMs; });
        const double rawSimMs = median([](const FleetSample& x) { return x.rawSim.wallMs; });
        const double vtrctlMs = median([](const FleetSample& x) { return x.vtrctl.wallMs; });
        // The ratio is formed within each run and the median taken afterwards, which pairs vtrctl
        // with the floor measured just before it. A floor below 1 ms is taken as 1 ms, which also
        // rules out dividing by zero.
        const double vtrctlRatio = median(
            [](const FleetSample& x) { return x.vtrctl.wallMs / std::max(x.floor.wallMs, 1.0); });
        // Fleets of up to 1000 bars get the tighter factor of 1.3, larger ones 2.0.
        const double wallTarget = count > 1000 ? 2.0 : 1.3;
        const double cpuMs = median([](const FleetSample& x) { return x.vtrctl.cpuMs; });
        // The one-bar run already covers start-up and one bar, so the rest is spread over count -
        // 1. With 20 ms for one bar and 29.9 ms for 100, it is 9.9 / 99 = 0.1 ms, just at the
        // target of 100 us. For a fleet of one the whole CPU time is shown.
        const double perHostMs = count > 1 ? (cpuMs - startCpuMs) / (count - 1) : cpuMs;
        const double memoryMb =
            median([](const FleetSample& x) { return x.vtrctl.maxResidentKb / 1024.0; });
        // A fixed 40 MB plus 4 KB for each bar: 1000 bars give 43.9, printed as 44 MB.
        const double memoryTargetMb = 40.0 + 4.0 * count / 1024.0;
        const double rawSimPerConnMs =
            median([](const FleetSample& x) { return x.rawSimServerCpuMs; }) / count;
        const double vtrctlSimPerConnMs =
            median([](const FleetSample& x) { return x.vtrctlServerCpuMs; }) / count;
        simCpuPerConnection.emplace_back(count, rawSimPerConnMs);

        row(QStringLiteral("floor: raw epoll client against raw responders"), ms(floorMs));
        row(QStringLiteral("   its CPU per host"),
            microseconds(median([](const FleetSample& x) { return x.floor.cpuMs; }) / count));
        row(QStringLiteral("raw epoll client against vtrsim (/ floor)"),
            QStringLiteral("%1, %2").arg(ms(rawSimMs), times(rawSimMs / floorMs)));
        row(QStringLiteral("vtrctl status H1 .. H%1 / floor (exit %2)").arg(count).arg(exitCode),
            times(vtrctlRatio), QStringLiteral("<= %1 x").arg(wallTarget, 0, 'f', 1),
            verdict(exitCode == 0 && vtrctlRatio <= wallTarget));
        row(QStringLiteral("   its wall time"), ms(vtrctlMs));
        row(QStringLiteral("vtrctl CPU per host beyond start-up (%1 total)").arg(ms(cpuMs)),
            microseconds(perHostMs), QStringLiteral("<= 100 us"), verdict(perHostMs <= 0.1));
        row(QStringLiteral("vtrctl start-up CPU (status of one bar)"), ms(startCpuMs));
        row(QStringLiteral("vtrctl peak resident memory (VmHWM)"),
            QStringLiteral("%1 MB").arg(memoryMb, 0, 'f', 1),
            QStringLiteral("<= %1 MB").arg(memoryTargetMb, 0, 'f', 0),
            verdict(memoryMb <= memoryTargetMb));
        // The lowest count over the three clients and their runs, because a ratio means little
        // when one of them served fewer bars.
        const int answered =
            std::min({fewest([](const FleetSample& x) { return x.floor.answered; }),
                      fewest([](const FleetSample& x) { return x.rawSim.answered; }),
                      fewest([](const FleetSample& x) { return x.vtrctlAnswered; })});
        row(QStringLiteral("bars answered, fewest of floor, raw, vtrctl runs"),
            QStringLiteral("%1 / %2").arg(answered).arg(count), QStringLiteral("all"),
            verdict(answered == count));
        row(QStringLiteral("vtrsim CPU per connection: raw client, vtrctl"),
            QStringLiteral("%1, %2").arg(microseconds(rawSimPerConnMs),
                                         microseconds(vtrctlSimPerConnMs)));
        out << "\n";
    }
    // Each size against the one before it: a simulator whose passes cost what is ready, not
    // what is registered, spends the same on a connection however many bars it plays.
    for (size_t i = 1; i < simCpuPerConnection.size(); ++i) {
        const auto& [fewBars, fewMs] = simCpuPerConnection[i - 1];
        const auto& [manyBars, manyMs] = simCpuPerConnection[i];
        const double growth = fewMs > 0 ? manyMs / fewMs : 0;
        row(QStringLiteral("vtrsim CPU per connection, %1 bars / %2 bars")
                .arg(manyBars)
                .arg(fewBars),
            times(growth), QStringLiteral("<= 1.2 x"), verdict(growth <= 1.2));
    }
    out << "\n";
}

// ---- (e) ----------------------------------------------------------------------------------

void benchFleetDownload(const Options& options, const QString& settings, quint16 port) {
    out << "(e) vtrctl download --output-dir of " << kFleetDownloadDevices
        << " devices (one vtrsim process), medians of " << kFleetRuns << "\n";
    constexpr int kFirstBlock = 8;  // 127.0.8.1 .. 127.0.8.100
    SimProcess sim(options.vtrsim);
    startFleet(sim, settings, port, kFirstBlock, kFleetDownloadDevices, 0);
    QTemporaryDir dir;
    std::vector<double> wall, memoryMb;
    // Begins at the full number and can only go down, so the table shows the worst run for both
    // counts.
    int downloaded = kFleetDownloadDevices;
    int files = kFleetDownloadDevices;
    int exitCode = 0;
    for (int i = 0; i < kFleetRuns; ++i) {
        // A new folder for each run, so files of an earlier run cannot hide ones that a later run
        // did not write.
        const QString folder = dir.filePath(QStringLiteral("run%1").arg(i));
        if (!QDir().mkpath(folder))
            throw BenchError("cannot make a download folder");
        const QStringList args =
            QStringList{QStringLiteral("download"), QStringLiteral("--output-dir"), folder} +
            fleetAddresses(kFirstBlock, kFleetDownloadDevices);
        const ChildRun run = vtrctlRun(options, settings, args, dir);
        if (run.timedOut)
            throw BenchError("vtrctl download of the fleet did not finish");
        wall.push_back(run.wallMs);
        memoryMb.push_back(run.maxResidentKb / 1024.0);
        downloaded = std::min(downloaded, okLines(run.out));
        files = std::min(files, static_cast<int>(QDir(folder).entryList(QDir::Files).size()));
        exitCode = std::max(exitCode, run.exitCode);
    }
    const double wallMs = Median(wall);
    row(QStringLiteral("vtrctl download H1 .. H%1: wall time (exit %2)")
            .arg(kFleetDownloadDevices)
            .arg(exitCode),
        ms(wallMs), QStringLiteral("< %1 ms").arg(kFleetDownloadTargetMs, 0, 'f', 0),
        verdict(exitCode == 0 && wallMs < kFleetDownloadTargetMs));
    row(QStringLiteral("vtrctl peak resident memory (VmHWM)"),
        QStringLiteral("%1 MB").arg(Median(memoryMb), 0, 'f', 1));
    // Both markers in the target text are %1, and one arg() call fills them together, giving "100
    // / 100".
    row(QStringLiteral("devices downloaded / files written (fewest of the runs)"),
        QStringLiteral("%1 / %2").arg(downloaded).arg(files),
        QStringLiteral("%1 / %1").arg(kFleetDownloadDevices),
        verdict(downloaded == kFleetDownloadDevices && files == kFleetDownloadDevices));
    out << "\n";
}

// Turns the command line into Options and throws BenchError for a value out of range, which main()
// prints before any server is started.
Options parseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures the device link on loopback against simulated devices and prints the figures\n"
        "with their targets. All traffic stays on 127.0.0.0/8."));
    parser.addHelpOption();
    const QCommandLineOption runs(QStringLiteral("runs"),
                                  QStringLiteral("Runs per figure of (a) (default 20)."),
                                  QStringLiteral("N"), QStringLiteral("20"));
    // The default paths come from macros set by the build. They have to be string literals, as
    // QStringLiteral accepts nothing else.
    const QCommandLineOption vtrsim(QStringLiteral("vtrsim"), QStringLiteral("The simulator."),
                                    QStringLiteral("PATH"), QStringLiteral(VTR_VTRSIM_PATH));
    const QCommandLineOption vtrctl(QStringLiteral("vtrctl"),
                                    QStringLiteral("The command line to time in (c), (d) and (e)."),
                                    QStringLiteral("PATH"), QStringLiteral(VTR_VTRCTL_PATH));
    const QCommandLineOption only(QStringLiteral("only"),
                                  QStringLiteral("Measures just one figure: a, b, c, d or e."),
                                  QStringLiteral("X"));
    const QCommandLineOption hosts(
        QStringLiteral("hosts"),
        QStringLiteral("Fleet sizes of (d), comma-separated, 1 to 10000 each (default 100,1000;\n"
                       "10000 takes a few minutes)."),
        QStringLiteral("N,..."), QStringLiteral("100,1000"));
    const QCommandLineOption fleetRuns(QStringLiteral("fleet-runs"),
                                       QStringLiteral("Runs per fleet size of (d) (default 3)."),
                                       QStringLiteral("N"), QStringLiteral("3"));
    parser.addOptions({runs, vtrsim, vtrctl, only, hosts, fleetRuns});
    // Handles --help and unknown options itself and then ends the program, so in those cases the
    // code below is not reached.
    parser.process(app);
    Options options;
    bool ok = false;
    options.runs = parser.value(runs).toInt(&ok);
    if (!ok || options.runs < 1 || options.runs > 1000)
        throw BenchError("--runs takes a number from 1 to 1000");
    options.vtrsim = parser.value(vtrsim);
    options.vtrctl = parser.value(vtrctl);
    options.only = parser.value(only);
    // Drops the built-in sizes first, since the parsed list, which may be the parser's own
    // default, takes their place.
    options.hosts.clear();
    for (const QString& text : parser.value(hosts).split(QLatin1Char(','))) {
        // Spaces around a number are accepted, as in "100, 1000". An empty item, as in
        // "100,,1000", does not convert and is rejected.
        const int count = text.trimmed().toInt(&ok);
        if (!ok || count < 1 || count > 10000)
            throw BenchError("--hosts takes fleet sizes from 1 to 10000, comma-separated");
        options.hosts.push_back(count);
    }
    options.fleetRuns = parser.value(fleetRuns).toInt(&ok);
    if (!ok || options.fleetRuns < 1 || options.fleetRuns > 100)
        throw BenchError("--fleet-runs takes a number from 1 to 100");
    // An empty value means that all figures are measured.
    if (!options.only.isEmpty() && !QStringList{"a", "b", "c", "d", "e"}.contains(options.only))
        throw BenchError("--only takes a, b, c, d or e");
    return options;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The raw responder of (d), started by this program itself:
    //   --responder FIRST-ADDRESS PORT COUNT DELAY-MS REQUEST-BYTES REPLY-BYTES
    if (argc == 8 && std::strcmp(argv[1], "--responder") == 0) {
        // The responder holds a listening socket for each bar and a connection besides while it is
        // being asked, so it raises its own limit before opening any.
        ResourceLimits::RaiseOpenFileLimit();
        // The command line has the port before the count while the function takes the count first,
        // hence argv[4] ahead of argv[3].
        return RunRawResponder(static_cast<quint32>(std::strtoul(argv[2], nullptr, 10)),
                               std::atoi(argv[4]), static_cast<quint16>(std::atoi(argv[3])),
                               std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]),
                               "linkbench responder ready:");
    }
    // (d) holds a socket per bar of the largest fleet.
    const int openFileLimit = ResourceLimits::RaiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    try {
        const Options options = parseOptions(app);
        QTemporaryDir dir;
        if (!dir.isValid())
            throw BenchError("cannot make a temporary folder");
        // The order of these steps matters: the port goes into the settings file, the installation
        // is initialised from that file, and the device configuration is built from the
        // initialised settings.
        const quint16 port = sparePort();
        const QString settings = writeSettings(dir, port);
        InitialiseInstallation(settings);
        const QString config = writeFullDeviceConfig(dir);

        out << "VtrTool link benchmark: " << std::thread::hardware_concurrency() << " cores, "
            << QSysInfo::prettyProductName() << ", loopback only";
        out << ", load average " << loadAverage() << "\n\n";
        out << "  " << QStringLiteral("figure").leftJustified(52)
            << QStringLiteral("measured").rightJustified(12) << "  "
            << QStringLiteral("target").leftJustified(12) << "result\n";
        // True for each figure when --only was not given, otherwise just for the one named.
        const auto wanted = [&](const char* figure) {
            return options.only.isEmpty() || options.only == QLatin1String(figure);
        };
        // The figures run one after another, and each stops its own servers before returning, so
        // they neither compete for the CPU nor for the shared port.
        if (wanted("a"))
            benchDownload(options, settings, config);
        if (wanted("b"))
            benchSlowDevice(options, settings);
        if (wanted("c"))
            benchBulk(options, settings, port);
        if (wanted("d"))
            benchFleetStatus(options, settings, port, openFileLimit);
        if (wanted("e"))
            benchFleetDownload(options, settings, port);
        // Reached also when targets were missed; the verdicts stand in the table only. The value 1
        // is left for runs that broke off with an error.
        return 0;
    } catch (const BenchError& e) {
        err << "linkbench: " << e.what() << "\n";
    } catch (const VtrError& e) {
        // VtrError is thrown by the program's own libraries and offers its text through message(),
        // so it needs a handler apart from BenchError.
        err << "linkbench: " << e.message() << "\n";
    }
    return 1;
}
