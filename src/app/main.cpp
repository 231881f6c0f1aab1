#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>

#include "core/RuntimeFolder.h"
#include "core/VtrError.h"
#include "crypto/Startup.h"
#include "ui/AppWindows.h"
#include "ui/TForm1.h"
#include "widgets/Fonts.h"
#include "widgets/MessageBox.h"

namespace {

// The settings file named with --settings FILE, if any. --help and --version print and end the
// program; an unknown option ends it with a message on stderr.
QString settingsArgument(const QApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Finds, switches and configures Voltaro network power bars.\n"
                       "The command line vtrctl does the same tasks without the window."));
    const QCommandLineOption settings(
        QStringLiteral("settings"),
        QStringLiteral("The installation settings file (default: $VTRTOOL_SETTINGS, else the "
                       "usual places)."),
        QStringLiteral("FILE"));
    parser.addOption(settings);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);
    return parser.value(settings);
}

}  // namespace

int main(int argc, char* argv[]) {
    PrepareRuntimeFolder();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(VTR_VERSION));
    const QString settingsPath = settingsArgument(app);
    RegisterFormFonts();
    try {
        InitialiseInstallation(settingsPath);
    } catch (const VtrError& e) {
        MessageBox::error(e.message());
        return 1;
    }
    AppWindows windows;
    TForm1& form1 = windows.form1();
    if (const QScreen* screen = form1.screen())
        form1.move(screen->availableGeometry().center() - form1.rect().center());
    form1.show();
    return app.exec();
}
