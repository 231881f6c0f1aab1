/*
 * Starts the window program and runs it until it closes. Help and version are answered before any
 * application object exists; after that the remaining arguments are checked, the installation is
 * initialised, and the main window is placed and shown. Bad usage ends with 2 and a failed
 * initialisation with 1, both before the device store is located.
 */
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "app/AppCommandLine.h"
#include "app/WindowPlacement.h"
#include "core/RuntimeFolder.h"
#include "core/VtrError.h"
#include "crypto/Startup.h"
#include "devices/DeviceStore.h"
#include "ui/AppWindows.h"
#include "ui/TForm1.h"
#include "widgets/Fonts.h"
#include "widgets/MessageBox.h"

namespace {

// QApplication::arguments() needs an application object, so the early pass builds its list from
// argv.
QStringList ArgumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Prints the help or the version for those actions; true when the program is done.
bool PrintAndEnd(const AppCommandLine& line) {
    if (line.action == AppCommandLine::Action::Help)
        std::fputs(qPrintable(AppCommandLine::helpText()), stdout);
    else if (line.action == AppCommandLine::Action::Version)
        std::fputs(qPrintable(AppCommandLine::versionText()), stdout);
    else
        return false;
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    PrepareRuntimeFolder();
    // Before the application object, which cannot exist without a display.
    if (PrintAndEnd(AppCommandLine::parseEarly(ArgumentsOf(argc, argv))))
        return 0;
    QApplication app(argc, argv);
    // Constructing QApplication took out the options Qt knows, so one still unknown here is a
    // mistake.
    const AppCommandLine line = AppCommandLine::parse(QApplication::arguments());
    if (line.action == AppCommandLine::Action::Error) {
        std::fprintf(stderr, "VtrTool: %s See \"VtrTool --help\".\n", qPrintable(line.error));
        return 2;
    }
    if (PrintAndEnd(line))
        return 0;
    RegisterFormFonts();
    try {
        InitialiseInstallation(line.settingsPath);
    } catch (const VtrError& e) {
        // A message box needs the application object, which exists by now.
        MessageBox::error(e.message());
        return 1;
    }
    const DeviceStoreLocation store = LocateDeviceStore();
    // Declared after app, so the windows are destroyed before it.
    AppWindows windows(store.path);
    TForm1& form1 = windows.form1();
    WindowPlacement placement(WindowPlacement::defaultStateFile());
    // Done before show(), so the window does not appear elsewhere first and then jump.
    placement.manage(form1);
    form1.show();
    // Once the window is up, so the note stands in front of it.
    const QString hint = store.hint();
    // A zero timer fires once exec() runs the event loop. The hint is captured by value, and form1
    // as context cancels the call if the form is gone.
    if (!hint.isEmpty())
        QTimer::singleShot(0, &form1, [hint, &form1] {
            MessageBox::information(hint, MessageBox::Beep::No, &form1);
        });
    return app.exec();
}
