#include <QApplication>
#include <QMessageBox>

#include "core/Startup.h"
#include "core/VtrError.h"
#include "ui/TForm1.h"

namespace {

// The settings file named with --settings FILE, if any.
QString settingsArgument(const QStringList& args) {
    const int at = args.indexOf(QStringLiteral("--settings"));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    try {
        InitialiseInstallation(settingsArgument(app.arguments()), app.applicationDirPath());
    } catch (const VtrError& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Voltaro Setup"), e.message());
        return 1;
    }
    TForm1 form1;
    form1.show();
    return app.exec();
}
