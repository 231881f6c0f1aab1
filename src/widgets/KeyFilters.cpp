/*
 * Keeps unwanted characters out of a field by swallowing the key press with a beep. The filter
 * puts each press to its rule, and a true result means the watched object never receives it.
 */
#include "widgets/KeyFilters.h"

#include <QKeyEvent>

#include "widgets/MessageBox.h"

namespace {

bool dropUnless(const QKeyEvent* key, bool allowPoint) {
    for (const QChar c : key->text()) {
        // Compared with plain 0 to 9, since isDigit would also accept digits of other scripts.
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool point = allowPoint && c == QLatin1Char('.');
        // Backspace, Enter and the arrows carry no printable text, so they pass.
        if (c.isPrint() && !digit && !point) {
            MessageBox::beep();
            return true;
        }
    }
    return false;
}

}  // namespace

bool Num19KeyPress(const QKeyEvent* key) {
    return dropUnless(key, false);
}

bool FloatKeyPress(const QKeyEvent* key) {
    return dropUnless(key, true);
}

bool KeyPressFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && rule_(static_cast<QKeyEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}
