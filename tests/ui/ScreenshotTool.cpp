// Shows the main window against running simulated devices and saves pictures of its Connect,
// Control and Setup views: finds the devices by discovery, selects DEVICE, logs in with USER and
// PASSWORD, downloads the device's configuration.
//   gui_screenshots --out DIR --device NAME --user USER --password PASSWORD
// The installation settings (VTRTOOL_SETTINGS) must point device port and discovery at loopback.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

#include "core/VtrError.h"
#include "crypto/Startup.h"
#include "ui/AppWindows.h"
#include "ui/TForm1.h"
#include "ui/TdownloadDLG.h"
#include "widgets/Fonts.h"

namespace {

QString argument(const QStringList& args, const QString& name) {
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

bool save(QWidget& window, const QString& path) {
    QTest::qWait(200);
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    RegisterFormFonts();
    const QStringList args = app.arguments();
    const QString out = argument(args, QStringLiteral("--out"));
    const QString device = argument(args, QStringLiteral("--device"));
    if (out.isEmpty() || device.isEmpty()) {
        std::fprintf(stderr,
                     "usage: gui_screenshots --out DIR --device NAME --user U --password P\n");
        return 2;
    }
    try {
        InitialiseInstallation(QString());
    } catch (const VtrError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    QTemporaryDir storeDir;
    AppWindows windows(storeDir.filePath(QStringLiteral("VtrList.vtrData")));
    TForm1& form = windows.form1();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;

    form.findChild<QAction*>(QStringLiteral("Discover1"))->trigger();
    auto* list = form.findChild<QListWidget*>(QStringLiteral("ListBox1"));
    const QList<QListWidgetItem*> items = list->findItems(device, Qt::MatchExactly);
    if (items.size() != 1) {
        std::fprintf(stderr, "device %s was not discovered\n", qPrintable(device));
        return 1;
    }
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(items.first()).center());
    QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("controlUSER")),
                     argument(args, QStringLiteral("--user")));
    QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("controlPASS")),
                     argument(args, QStringLiteral("--password")));
    bool ok = save(form, QDir(out).filePath(QStringLiteral("connect-view.png")));

    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("loginBtn")), Qt::LeftButton);
    for (const char* name : {"outletCB1", "outletCB4"})
        form.findChild<QCheckBox*>(QLatin1String(name))->setChecked(true);
    ok = save(form, QDir(out).filePath(QStringLiteral("control-view.png"))) && ok;

    // The Setup view after a download of the device's configuration: the Device page, then the
    // IP Address page.
    QTest::mouseClick(form.findChild<QToolButton*>(QStringLiteral("ConnectButton")),
                      Qt::LeftButton);
    TdownloadDLG& dialog = windows.downloadDLG();
    QTimer::singleShot(0, &dialog, [&dialog] {
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button1")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("downloadBtn")), Qt::LeftButton);
    ok = save(form, QDir(out).filePath(QStringLiteral("setup-view.png"))) && ok;
    form.findChild<QTabWidget*>(QStringLiteral("pagecontrol1"))->setCurrentIndex(4);
    ok = save(form, QDir(out).filePath(QStringLiteral("ip-address-page.png"))) && ok;
    return ok ? 0 : 1;
}
