#include "ui/ExchangeRunner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

#include "widgets/MessageBox.h"

ExchangeRunner::ExchangeRunner(QWidget* window) : QObject(window), window_(window) {}

ExchangeRunner::~ExchangeRunner() {
    abandonAll();
    while (refusing_ > 0)
        endRefusing();
}

bool ExchangeRunner::wait(QEventLoop& loop, const std::function<bool()>& start,
                          const std::function<bool()>& finished, Input input) {
    if (!start())
        return false;
    if (finished())
        return true;  // the engine reported before the wait began

    Wait entry{&loop, false};
    const QPointer<ExchangeRunner> self(this);
    waits_.push_back(&entry);
    if (input == Input::Refused)
        beginRefusing();
    loop.exec();
    // A handler of the window's destruction may have ended the loop with the runner itself.
    if (!self)
        return false;
    if (input == Input::Refused)
        endRefusing();
    waits_.erase(std::remove(waits_.begin(), waits_.end(), &entry), waits_.end());
    return !entry.abandoned && finished();
}

void ExchangeRunner::abandonAll() {
    for (Wait* entry : waits_) {
        entry->abandoned = true;
        entry->loop->quit();
    }
}

void ExchangeRunner::beginRefusing() {
    if (refusing_++ > 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
}

void ExchangeRunner::endRefusing() {
    if (--refusing_ > 0)
        return;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
}

bool ExchangeRunner::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            break;
        default:
            return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !window_ || widget->window() != window_)
        return false;
    // A shortcut override taken here keeps a menu or button shortcut from firing; the key press
    // that follows is the one refused with the beep.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // A modifier alone is refused quietly: Alt+L beeps once, not twice.
    if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_AltGr:
            case Qt::Key_Meta:
                return true;
            default:
                break;
        }
    }
    MessageBox::beep();
    return true;
}
