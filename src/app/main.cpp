#include <QApplication>
#include <QScreen>

#include "core/VtrError.h"
#include "crypto/Startup.h"
#include "ui/AppWindows.h"
#include "ui/TForm1.h"
#include "widgets/Fonts.h"
#include "widgets/MessageBox.h"

namespace {

// The settings file named with --settings FILE, if any.
QString settingsArgument(const QStringList& args) {
    const int at = args.indexOf(QStringLiteral("--settings"));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    RegisterFormFonts();
    try {
        InitialiseInstallation(settingsArgument(app.arguments()), app.applicationDirPath());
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
