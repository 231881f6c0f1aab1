/*
 * Creates form controls at fixed pixel positions, without layouts. Each control is a child of the
 * given parent, which deletes it, so callers hold plain pointers and must not use them after the
 * parent is gone. A control added to a parent that is already visible stays hidden until the
 * caller shows it.
 */
#include "widgets/FormBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace FormBuilder {

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->move(x, y);
    // Fits the text given now; after a longer text is set, the label must be sized again or the
    // text is cut off.
    l->adjustSize();
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                    int h) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, y, w, h);
    // Inside a dialog Qt makes push buttons auto-default, and Enter could then press one unasked.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* name, int x, int y, int w, int h, int maxLength,
                bool masked) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(x, y, w, h);
    // Passing 0 on would allow no characters at all; skipping the call leaves Qt's own limit.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    // Masking changes only what is drawn: text() still returns the typed characters.
    if (masked) {
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
    }
    return e;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                    int h) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(x, y, w, h);
    return c;
}

QFrame* panel(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setGeometry(x, y, w, h);
    return f;
}

QComboBox* pickList(QWidget* parent, const char* name, int x, int y, int w) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setGeometry(x, y, w, 21);
    return list;
}

QLabel* displayPanel(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* display = new QLabel(parent);
    display->setObjectName(QLatin1String(name));
    display->setGeometry(x, y, w, h);
    display->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    display->setLineWidth(2);
    // A label normally lets its parent's background show through; the fill is needed for the Base
    // colour to appear.
    display->setAutoFillBackground(true);
    display->setBackgroundRole(QPalette::Base);
    display->setIndent(2);
    return display;
}

}  // namespace FormBuilder
