/*
 * Plays simulated devices until a signal stops it. parseOptions turns the command line into an
 * Options value, and main expands each device spec into configurations, adds them to one
 * DeviceSimulator, checks the descriptor limit, and starts the devices and then discovery. Errors
 * in arguments, settings or specs give exit code 2; too many devices or a failed start give 1. The
 * "vtrsim ready:" line is printed after everything has started, so another process can wait for it
 * before connecting.
 */
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include "core/EpollEventDispatcher.h"
#include "core/QuitOnSignal.h"
#include "core/ResourceLimits.h"
#include "core/RuntimeFolder.h"
#include "core/VtrError.h"
#include "crypto/Startup.h"
#include "sim/DeviceSimulator.h"
#include "sim/DeviceSpec.h"
#include "sim/SimNetwork.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Descriptors for the program itself and the discovery sockets, beyond one per device.
constexpr int kReservedDescriptors = 16;

// Written by hand, as the parser's options are declared without descriptions; a new option has to
// be added in both places. In the last example the addresses count up through the last two bytes:
// 1.1 is 257, the thousandth is 257 + 999 = 1256, and that is 4 * 256 + 232, so 127.0.4.232.
QString usage() {
    return QStringLiteral(
               "Usage: vtrsim [--settings FILE] --device SPEC [--device SPEC ...]\n"
               "              [--discovery-port N] [--discovery-address A ...] [--no-discovery]\n"
               "              [--log]\n"
               "\n"
               "Plays one or many power bars on loopback addresses for the setup utility and its\n"
               "tests: status and outlet commands, configuration download and upload, reboot and\n"
               "discovery, with the users of each device's configuration checked on every\n"
               "request. Only loopback addresses (127.0.0.0/8) are ever used.\n"
               "\n"
               "Options:\n"
               "  --settings FILE          installation settings (cipher key, template user, "
               "ports)\n"
               "  --device SPEC            a device to play; repeat for more devices\n"
               "  --discovery-port N       UDP port for discovery hellos; 0 picks a free one\n"
               "                           (default: the settings' discovery port)\n"
               "  --discovery-address A    loopback address to receive hellos on; repeatable\n"
               "                           (default: 127.0.0.1 and 127.255.255.255)\n"
               "  --no-discovery           do not answer discovery hellos at all\n"
               "  --log                    print every request received (never a password)\n"
               "  --help                   show this text\n"
               "\n") +
           DeviceSpecHelp() +
           QStringLiteral(
               "\n"
               "Once every device listens, vtrsim prints a line beginning \"vtrsim ready:\" with\n"
               "each device's address:port, then runs until SIGTERM or Ctrl-C.\n"
               "Exit codes: 0 stopped by a signal, 1 a device could not listen, 2 bad usage.\n"
               "\n"
               "Example:\n"
               "  vtrsim --device address=127.0.0.2,model=Vtr-2U20,name=Rack 1,outlets=125 \\\n"
               "         --device address=127.0.0.3,port=0,reply=none,fault-command=G\n"
               "  vtrsim --device address=127.0.1.1,count=1000,delay=200   (127.0.1.1 .. "
               "127.0.4.232)\n");
}

struct Options {
    QString settingsPath;
    QStringList deviceSpecs;
    bool discovery = true;
    // Kept apart from the number because 0 is a valid choice, meaning a free port. Without this
    // flag, "--discovery-port 0" would look the same as no option and get the settings' port.
    bool discoveryPortGiven = false;
    quint16 discoveryPort = 0;
    QStringList discoveryAddresses;
    bool log = false;
};

// Throws ValidationError for bad usage.
Options parseOptions(const QStringList& arguments, bool& helpOnly) {
    QCommandLineParser parser;
    // Lets "-log" stand for --log; by default it would be read as the short options l, o and g.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption settings(QStringLiteral("settings"), QString(),
                                      QStringLiteral("FILE"));
    const QCommandLineOption device(QStringLiteral("device"), QString(), QStringLiteral("SPEC"));
    const QCommandLineOption port(QStringLiteral("discovery-port"), QString(), QStringLiteral("N"));
    const QCommandLineOption address(QStringLiteral("discovery-address"), QString(),
                                     QStringLiteral("A"));
    const QCommandLineOption noDiscovery(QStringLiteral("no-discovery"));
    const QCommandLineOption log(QStringLiteral("log"));
    const QCommandLineOption help(QStringList{QStringLiteral("help"), QStringLiteral("h")});
    parser.addOptions({settings, device, port, address, noDiscovery, log, help});
    if (!parser.parse(arguments))
        throw ValidationError(parser.errorText());
    // Set once parsing has succeeded, so an unknown option is reported as an error even when
    // --help is there too. The same holds for a stray positional argument, which is checked next.
    helpOnly = parser.isSet(help);
    if (!parser.positionalArguments().isEmpty())
        throw ValidationError(QStringLiteral("Unexpected argument \"%1\".")
                                  .arg(parser.positionalArguments().first()));

    Options options;
    options.settingsPath = parser.value(settings);
    // values() returns every occurrence in the order given, which becomes the order of the
    // devices; value(), as used for the settings path, returns just the last one.
    options.deviceSpecs = parser.values(device);
    options.discovery = !parser.isSet(noDiscovery);
    options.log = parser.isSet(log);
    options.discoveryAddresses = parser.values(address);
    if (parser.isSet(port)) {
        bool ok = false;
        const uint n = parser.value(port).toUInt(&ok);
        // The range is checked before the cast to 16 bits, which would otherwise wrap: 65536 would
        // become 0 and quietly ask for a free port. toUInt itself refuses an empty text or a
        // negative number.
        if (!ok || n > 65535)
            throw ValidationError(QStringLiteral("--discovery-port \"%1\" is not a port number.")
                                      .arg(parser.value(port)));
        options.discoveryPortGiven = true;
        options.discoveryPort = static_cast<quint16>(n);
    }
    // --help alone is a complete command line, so no device is demanded then.
    if (!helpOnly && options.deviceSpecs.isEmpty())
        throw ValidationError(QStringLiteral("Give at least one --device SPEC."));
    return options;
}

}  // namespace

int main(int argc, char* argv[]) {
    PrepareRuntimeFolder();
    // A fleet of devices holds a listening socket each and one per connection: Qt's own event
    // loop would look at every one of them on every pass.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    // Has to come after the dispatcher is set; an application that finds none creates its own.
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    Options options;
    bool helpOnly = false;
    try {
        options = parseOptions(app.arguments(), helpOnly);
    } catch (const VtrError& e) {
        err << "vtrsim: " << e.message() << "\n"
            << "Try vtrsim --help.\n";
        return kExitUsage;
    }
    if (helpOnly) {
        out << usage();
        return 0;
    }

    // Every device holds a listening socket and one per connection; a thousand need more than
    // the usual soft limit.
    const int openFileLimit = ResourceLimits::RaiseOpenFileLimit();

    DeviceSimulator simulator;
    QList<QHostAddress> discoveryAddresses;
    quint16 discoveryPort = 0;
    try {
        // Read before the specs, since the settings' device port is handed to the spec parser.
        const InstallationSettings settings = InitialiseInstallation(options.settingsPath);
        for (const QString& spec : options.deviceSpecs) {
            try {
                // One spec can yield many devices (count=1000), so this loops over a list. The
                // list lives as long as the loop, which lets each configuration be moved out of
                // it.
                for (SimDeviceConfig& config : ParseDeviceSpecs(spec, settings.devicePort)) {
                    // Requests are printed (--log) as they come, never read back.
                    config.keepLog = false;
                    simulator.addDevice(std::move(config));
                }
            } catch (const VtrError& e) {
                // Thrown again with the spec's text in front, so that with several --device
                // options the user sees which one is wrong. The outer handler prints it and
                // returns the usage code.
                throw ValidationError(QStringLiteral("--device \"%1\": %2").arg(spec, e.message()));
            }
        }
        for (const QString& text : options.discoveryAddresses)
            discoveryAddresses << LoopbackAddress(text, QStringLiteral("--discovery-address"));
        // The defaults apply only when no address was given; a single --discovery-address replaces
        // them all.
        if (discoveryAddresses.isEmpty())
            discoveryAddresses = DeviceSimulator::DefaultDiscoveryAddresses();
        discoveryPort = options.discoveryPortGiven ? options.discoveryPort : settings.discoveryPort;
    } catch (const VtrError& e) {
        err << "vtrsim: " << e.message() << "\n";
        return kExitUsage;
    }

    // Said plainly before the sockets run out somewhere in the middle.
    if (simulator.deviceCount() + kReservedDescriptors > openFileLimit) {
        err << "vtrsim: " << simulator.deviceCount() << " devices need more descriptors than the "
            << "open-file limit of " << openFileLimit
            << " allows (one each, and one per connection); raise it with ulimit -n\n";
        return kExitFailure;
    }

    try {
        // Set up before the devices start, so a signal during a long start is already handled.
        QuitOnTerminationSignals(&app);
        simulator.start();
        // The returned port replaces the requested one, so the ready line can show the port picked
        // when 0 was asked for.
        if (options.discovery)
            discoveryPort = simulator.startDiscovery(discoveryPort, discoveryAddresses);
    } catch (const VtrError& e) {
        err << "vtrsim: " << e.message() << "\n";
        return kExitFailure;
    }

    if (options.log) {
        // Connected before the event loop runs. The stream is captured by reference, which holds
        // because the simulator is declared after it and so is destroyed first.
        QObject::connect(&simulator, &DeviceSimulator::requestHandled, &app,
                         [&out](const RequestLogEntry& entry) {
                             out << "log: " << entry.toText() << "\n";
                             // Flushed for each entry, so the log can be followed live when stdout
                             // is a pipe or a file.
                             out.flush();
                         });
    }

    QStringList endpoints;
    // Runs after start(), so the endpoints are those of started devices. The printed numbers begin
    // at 1, while the simulator's index begins at 0.
    for (int i = 0; i < simulator.deviceCount(); ++i) {
        const SimulatedDevice& device = simulator.device(i);
        out << "device " << (i + 1) << ": " << device.endpointText() << " name \"" << device.name()
            << "\" identity " << device.identity().toHex() << " firmware "
            << device.image().header().firmwareMajor() << "."
            << device.image().header().firmwareMinor() << "\n";
        endpoints << device.endpointText();
    }
    // The line is put together in pieces: all endpoints separated by spaces, then the discovery
    // addresses and port, which are left out with --no-discovery.
    out << "vtrsim ready: " << endpoints.join(QLatin1Char(' '));
    if (options.discovery) {
        QStringList addresses;
        for (const QHostAddress& a : discoveryAddresses)
            addresses << a.toString();
        out << " discovery " << addresses.join(QLatin1Char(',')) << " port " << discoveryPort;
    }
    out << "\n";
    // Without this the ready line could stay in the buffer for as long as the event loop runs, and
    // a process waiting for it would hang.
    out.flush();

    const int code = app.exec();
    // The devices are stopped after the loop has returned, so no request is being handled by it at
    // that moment.
    simulator.stop();
    err << "vtrsim: stopped\n";
    return code;
}
