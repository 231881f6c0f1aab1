#include "widgets/KeyFilters.h"

#include <QKeyEvent>

#include "widgets/MessageBox.h"

bool Num19KeyPress(const QKeyEvent* key) {
    for (const QChar c : key->text()) {
        if (c.isPrint() && !(c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            MessageBox::beep();
            return true;
        }
    }
    return false;
}

bool DigitKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && Num19KeyPress(static_cast<QKeyEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}
