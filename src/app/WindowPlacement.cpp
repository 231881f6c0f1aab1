#include "app/WindowPlacement.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <cstdio>

#include "core/Settings.h"

namespace {

const QString kGroup = QStringLiteral("mainWindow");
const QString kX = QStringLiteral("x");
const QString kY = QStringLiteral("y");

// How much of the window's top edge must be on one screen for the user to reach it and drag it:
// the height of a title bar, and this width (or the whole window when it is narrower).
constexpr int kGripHeight = 32;
constexpr int kGripWidth = 100;

}  // namespace

WindowPlacement::WindowPlacement(QString stateFile, QObject* parent)
    : QObject(parent), stateFile_(std::move(stateFile)) {}

QString WindowPlacement::defaultStateFile() {
    return QDir(XdgBaseDir("XDG_STATE_HOME", ".local/state"))
        .filePath(QStringLiteral("vtrtool/window.ini"));
}

void WindowPlacement::manage(QWidget& window) {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect primaryArea = primary ? primary->availableGeometry() : QRect();
    window.move(choose(load(), window.frameGeometry().size(), screens, primaryArea));
    window_ = &window;
    window.installEventFilter(this);
}

QPoint WindowPlacement::choose(const std::optional<QPoint>& saved, const QSize& size,
                               const QList<QRect>& screens, const QRect& primary) {
    if (saved) {
        const QRect grip(*saved, QSize(size.width(), qMin(size.height(), kGripHeight)));
        const int width = qMin(grip.width(), kGripWidth);
        for (const QRect& screen : screens) {
            const QRect onScreen = grip & screen;
            if (onScreen.height() == grip.height() && onScreen.width() >= width)
                return *saved;
        }
    }
    return primary.center() - QRect(QPoint(), size).center();
}

std::optional<QPoint> WindowPlacement::load() const {
    if (!QFileInfo(stateFile_).isFile())
        return std::nullopt;
    QSettings file(stateFile_, QSettings::IniFormat);
    file.beginGroup(kGroup);
    bool xOk = false;
    bool yOk = false;
    const int x = file.value(kX).toString().toInt(&xOk);
    const int y = file.value(kY).toString().toInt(&yOk);
    if (!xOk || !yOk)
        return std::nullopt;
    return QPoint(x, y);
}

bool WindowPlacement::save(const QPoint& position) const {
    const QFileInfo info(stateFile_);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        // The user's state is for the user only (0700, as the convention asks).
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Written whole rather than through QSettings, which keeps a file it cannot read as it is.
    QSaveFile file(stateFile_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(
            QStringLiteral("[%1]\n%2=%3\n%4=%5\n")
                .arg(kGroup, kX, QString::number(position.x()), kY, QString::number(position.y()))
                .toUtf8());
        if (file.commit())
            return true;
    }
    std::fprintf(stderr, "VtrTool: the window's position could not be saved to %s: %s\n",
                 qPrintable(QDir::toNativeSeparators(stateFile_)), qPrintable(file.errorString()));
    return false;
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close)
        save(window_->pos());
    return QObject::eventFilter(watched, event);
}
