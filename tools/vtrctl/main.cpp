#include <QCoreApplication>
#include <QTextStream>

#include "core/Startup.h"
#include "core/VtrError.h"

namespace {

constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage: vtrctl [--settings FILE] VERB [ARGS...]\n"
    "Configures and controls Voltaro power bars from the command line.\n";

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    QString settingsPath;
    const int at = args.indexOf(QStringLiteral("--settings"));
    if (at >= 0) {
        if (at + 1 >= args.size()) {
            err << "vtrctl: --settings needs a file name\n";
            return kExitUsage;
        }
        settingsPath = args.at(at + 1);
        args.remove(at, 2);
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help")) {
        (args.isEmpty() ? err : out) << kUsage;
        return args.isEmpty() ? kExitUsage : 0;
    }
    try {
        InitialiseInstallation(settingsPath, app.applicationDirPath());
    } catch (const VtrError& e) {
        err << "vtrctl: " << e.message() << "\n";
        return kExitUsage;
    }
    err << "vtrctl: unknown verb \"" << args.first() << "\"\n" << kUsage;
    return kExitUsage;
}
