#include <QCoreApplication>
#include <QTextStream>

#include "core/Startup.h"
#include "core/VtrError.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    const int at = args.indexOf(QStringLiteral("--settings"));
    try {
        InitialiseInstallation(at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString(),
                               app.applicationDirPath());
    } catch (const VtrError& e) {
        err << "vtrsim: " << e.message() << "\n";
        return 2;
    }
    err << "Usage: vtrsim [--settings FILE] --device SPEC...\n";
    return 2;
}
