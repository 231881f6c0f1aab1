/*
 * Brings the service up in a fixed order: arguments, settings, Service::start, signal handling,
 * then the event loop, with shutdown once the loop returns. Bad arguments or settings end it with
 * 2, a failed start or signal set-up with 1, and a normal stop with 0. main and the reload
 * callback share the one Service object; the callback reports a failed reload and lets the process
 * go on.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "core/EpollEventDispatcher.h"
#include "core/QuitOnSignal.h"
#include "core/RuntimeFolder.h"
#include "core/VtrError.h"
#include "crypto/Startup.h"
#include "service/Service.h"

// vtrd: the fleet service. Reads the installation settings, serves the bars of the device list
// store over HTTP and runs until it is stopped.
int main(int argc, char* argv[]) {
    PrepareRuntimeFolder();
    // Thousands of bars, each with its poll timer and, while asked, its socket: a pass of the
    // event loop costs what is ready, not what is registered.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vtrd"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VTR_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the bars of the device list over HTTP. It listens on the settings' [vtrd]\n"
        "listen address (127.0.0.1:16421 unless set), answers the API under /api/v1 and asks\n"
        "each bar for its status every pollIntervalS seconds. GET /metrics gives Prometheus\n"
        "the bars' statuses and the service's counters; a browser gets the fleet page at /."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("Reads FILE over the installation settings."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Listens on ADDRESS:PORT instead."),
                                    QStringLiteral("ADDRESS:PORT"));
    parser.addOption(settings);
    parser.addOption(listen);
    // parse() reports errors by its return value. process() would print them and exit with 1 by
    // itself, without the "vtrd: " prefix and the usage code 2. In return, help and version have
    // to be handled by hand.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "vtrd: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    // showHelp() and showVersion() end the process, so nothing below runs after them.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "vtrd: unexpected argument \"%s\"\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return 2;
    }

    Service::Options options;
    try {
        options.settings = InitialiseInstallation(parser.value(settings));
    } catch (const VtrError& e) {
        std::fprintf(stderr, "vtrd: %s\n", qPrintable(e.message()));
        return 2;
    }
    // Empty when --listen isn't given.
    options.listen = parser.value(listen);
    // Lives until main returns, which is after the event loop has ended, so the reload callback
    // may hold it by reference.
    Service service;
    QString error;
    if (!service.start(options, &error)) {
        std::fprintf(stderr, "vtrd: %s\n", qPrintable(error));
        return 1;
    }
    // Warnings are printed but don't stop the start; only a false result from start() does.
    for (const QString& warning : service.warnings())
        std::fprintf(stderr, "vtrd: %s\n", qPrintable(warning));
    if (!service.storeWarning().isEmpty())
        std::fprintf(stderr, "vtrd: %s\n", qPrintable(service.storeWarning()));
    try {
        // SIGHUP: the settings' layers, the tokens and the device list are read again.
        const QString settingsPath = parser.value(settings);
        // The path is captured by value because the local variable is gone once this block ends,
        // while the callback is still in use. Signals are set up before the "listening" line is
        // printed, so whoever waits for that line can send one straight away.
        QuitOnTerminationSignals(&app, [&service, settingsPath] {
            QString error;
            try {
                // A reload can fail in two ways, by returning false with error set or by throwing.
                // Both end at the "not reloaded" message below, and success returns before it.
                // Only the settings are passed, not the --listen value.
                if (service.reload(InstallationSettings::loadLayers(settingsPath), &error)) {
                    // Variable arguments aren't converted to fit the format, so the cast makes the
                    // count match %d whatever type size() returns.
                    std::fprintf(stderr, "vtrd: reloaded: %d bars\n",
                                 static_cast<int>(service.bars().size()));
                    if (!service.storeWarning().isEmpty())
                        std::fprintf(stderr, "vtrd: %s\n", qPrintable(service.storeWarning()));
                    std::fflush(stderr);
                    return;
                }
            } catch (const VtrError& e) {
                error = e.message();
            }
            std::fprintf(stderr, "vtrd: not reloaded, going on as before: %s\n", qPrintable(error));
            std::fflush(stderr);
        });
    } catch (const VtrError& e) {
        std::fprintf(stderr, "vtrd: %s\n", qPrintable(e.message()));
        return 1;
    }
    // The port is asked of the running service, not taken from the options.
    std::fprintf(stderr, "vtrd: listening on port %u, %d bars\n",
                 static_cast<unsigned>(service.port()), static_cast<int>(service.bars().size()));
    std::fflush(stderr);
    // Blocks until the application is told to quit. Its result isn't used: a stop after a
    // successful start counts as success.
    QCoreApplication::exec();
    // SIGTERM or SIGINT: the work in flight ends or is abandoned within a bound.
    service.shutdown();
    std::fprintf(stderr, "vtrd: stopped\n");
    return 0;
}
