/*
 * Builds an address entry from four line edits in one frame and makes them act as a single field.
 * Events of the fields, the dots and the panel pass through eventFilter() first: a key press may
 * move the caret to a neighbour or lock the field against the key, and the release unlocks the
 * fields and raises OnIPChange. Changed text then goes to OctetChange(), which corrects large
 * values and moves on after a third digit. settingText_ tells that handler which changes come from
 * the program, and focusInside_ turns the application's focus changes into entered() and exited().
 */
#include "widgets/UEditIPAddr.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include "core/TextNumbers.h"
#include "core/UIPAddrUtils.h"
#include "core/VtrError.h"
#include "widgets/ErrorReport.h"
#include "widgets/MessageBox.h"

namespace {

const char* const kSourceUnit = "components/UEditIPAddr";

[[noreturn]] void assertionFailed(const char* text, int line) {
    throw AssertionFailure(QString::asprintf("%s (%s, line %d)", text, kSourceUnit, line));
}

// An octet field's number. Only pasted or dropped text can hold anything but digits.
int octetValue(const QString& text) {
    if (text.isEmpty() || !AllDigits(text))
        RefuseInteger(text);
    bool ok = false;
    // In base 10 a leading zero means nothing: "010" is 10, not 8.
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

int digitKey(int key) {
    return key >= Qt::Key_0 && key <= Qt::Key_9 ? key - Qt::Key_0 : -1;
}

}  // namespace

CEditIPAddr::CEditIPAddr(QWidget* parent) : QWidget(parent) {
    resize(kWidth, kHeight);
    setMinimumWidth(kWidth);

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("panel"));
    panel_->setFrameStyle(QFrame::Box | QFrame::Plain);
    panel_->setLineWidth(1);
    panel_->setBackgroundRole(QPalette::Base);
    panel_->setAutoFillBackground(true);
    panel_->setCursor(Qt::IBeamCursor);
    panel_->installEventFilter(this);

    for (int k = 0; k < 4; ++k) {
        auto* field = new QLineEdit(panel_);
        field->setObjectName(QStringLiteral("octet%1").arg(k));
        field->setFrame(false);
        field->setMaxLength(3);
        field->setAlignment(Qt::AlignCenter);
        field->setFocusPolicy(k == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        field->setTextMargins(0, 0, 0, 0);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, [this, k] { OctetChange(k); });
        octets_[static_cast<size_t>(k)] = field;
        if (k < 3) {
            auto* dot = new QLabel(QStringLiteral("."), panel_);
            dot->setObjectName(QStringLiteral("dot%1").arg(k));
            dot->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            dot->setIndent(0);
            dot->installEventFilter(this);
            dots_[static_cast<size_t>(k)] = dot;
        }
    }
    // A hidden widget gets its resize event only when it is about to be shown, so the first layout
    // is done here.
    layOut();

    setFocusProxy(octets_[0]);
    setFocusPolicy(Qt::StrongFocus);
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this, &CEditIPAddr::focusChanged);
}

CEditIPAddr::~CEditIPAddr() {
    // Destroying the children moves the focus; this object must no longer hear of it.
    disconnect(focusConnection_);
    // The children are deleted by the QWidget destructor, after this class's part is gone, so
    // their events must no longer be sent here.
    for (QLineEdit* field : octets_)
        field->removeEventFilter(this);
    for (QLabel* dot : dots_)
        dot->removeEventFilter(this);
    panel_->removeEventFilter(this);
}

QSize CEditIPAddr::sizeHint() const {
    return QSize(kWidth, kHeight);
}

void CEditIPAddr::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

// The panel fills the control; inside its border the fields and dots stack from the left at the
// full inner height: octet, dot, octet, dot, octet, dot, octet.
void CEditIPAddr::layOut() {
    panel_->setGeometry(rect());
    const QRect inner = panel_->contentsRect();
    // At the default width of 110 the border leaves x from 1 to 108: the octets start at 1, 28, 55
    // and 82, the dots at 25, 52 and 79, and the last octet ends at 105. Extra width stays free at
    // the right.
    int x = inner.left();
    for (int k = 0; k < 4; ++k) {
        octets_[static_cast<size_t>(k)]->setGeometry(x, inner.top(), kOctetWidth, inner.height());
        x += kOctetWidth;
        if (k < 3) {
            dots_[static_cast<size_t>(k)]->setGeometry(x, inner.top(), kDotWidth, inner.height());
            x += kDotWidth;
        }
    }
}

QLineEdit* CEditIPAddr::octetField(int index) const {
    return index >= 0 && index < 4 ? octets_[static_cast<size_t>(index)] : nullptr;
}

QString CEditIPAddr::text() {
    bool allEmpty = true;
    for (QLineEdit* field : octets_)
        allEmpty = allEmpty && field->text().isEmpty();
    // Returns before the loop below, which would turn an untouched entry into 0.0.0.0.
    if (allEmpty)
        return QString();

    QStringList parts;
    for (int k = 0; k < 4; ++k) {
        QLineEdit* field = octets_[static_cast<size_t>(k)];
        if (field->text().isEmpty())
            setOctetText(k, QStringLiteral("0"));
        else if (!acceptOctal_)
            setOctetText(k, QString::number(octetValue(field->text())));
        parts.append(field->text());
    }
    return parts.join(QLatin1Char('.'));
}

void CEditIPAddr::setText(const QString& dotted) {
    if (dotted.isEmpty()) {
        for (int k = 0; k < 4; ++k)
            setOctetText(k, QString());
        return;
    }
    // The whole text is checked before the first field changes; that keeps the old address on
    // failure.
    try {
        ValidateIPString(dotted);
    } catch (const VtrError&) {
        assertionFailed("Bad IP address string given to component", __LINE__);
    }
    for (int k = 0; k < 4; ++k)
        setOctetText(k, QString::number(GetIPOctet(dotted, k + 1)));
    octets_[0]->selectAll();
}

bool CEditIPAddr::eventFilter(QObject* watched, QEvent* event) {
    for (int k = 0; k < 4; ++k) {
        if (watched != octets_[static_cast<size_t>(k)])
            continue;
        // The filter runs before the field sees the event, and the false below still passes it on.
        // So OctetKeyDown() can make the field read-only in time to block the key.
        switch (event->type()) {
            case QEvent::KeyPress:
                OctetKeyDown(k, static_cast<QKeyEvent*>(event));
                break;
            case QEvent::KeyRelease:
                // A held key sends a release for each repeat; acting on those would unlock the
                // fields and raise OnIPChange while the key is still down.
                if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
                    OctetKeyUp();
                break;
            case QEvent::FocusIn:
                if (k == 0)
                    ControlFocused(static_cast<QFocusEvent*>(event)->reason());
                break;
            case QEvent::FocusOut:
                // A key that moved the focus elsewhere (Tab, a mnemonic, Enter closing a
                // dialog) is released over another control: never leave a field read-only.
                octets_[static_cast<size_t>(k)]->setReadOnly(false);
                break;
            default:
                break;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == panel_) {
            PanelClick();
            return true;
        }
        for (int k = 0; k < 3; ++k) {
            if (watched == dots_[static_cast<size_t>(k)]) {
                DotClick(k);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CEditIPAddr::OctetKeyDown(int index, QKeyEvent* event) {
    int key = event->key();
    // Going on would lock the field for the modifier key alone.
    if (key == Qt::Key_Shift || key == Qt::Key_Control)
        return;
    // Keypad digits arrive as the same keys; some layouts put a comma on the keypad's point.
    if (event->modifiers().testFlag(Qt::KeypadModifier) && key == Qt::Key_Comma)
        key = Qt::Key_Period;

    QLineEdit* field = octets_[static_cast<size_t>(index)];
    const int caret = field->cursorPosition();
    if (key == Qt::Key_Right && index < 3 && caret == field->text().size()) {
        focusOctet(index + 1, Caret::AtStart);
    } else if (key == Qt::Key_Left && index > 0 && caret == 0) {
        focusOctet(index - 1, Caret::AtEnd);
    } else if (key == Qt::Key_Backspace && index > 0 && caret == 0 && !field->hasSelectedText()) {
        // Backspace at the start of a field removes the last digit of the one before: "192"
        // becomes "19". The key still reaches the old field afterwards, but finds nothing before
        // the caret there.
        QLineEdit* previous = octets_[static_cast<size_t>(index - 1)];
        focusOctet(index - 1, Caret::AtEnd);
        if (!previous->text().isEmpty())
            setOctetText(index - 1, previous->text().chopped(1));
        previous->setCursorPosition(static_cast<int>(previous->text().size()));
    } else if ((key == Qt::Key_Period || key == Qt::Key_Space) && !field->text().isEmpty() &&
               index < 3) {
        // The next octet is selected, so the first digit typed replaces it. In an empty field a
        // period does not move the caret.
        focusOctet(index + 1, Caret::SelectAll);
    }

    // A read-only field drops letters and the period; with Ctrl held, copying works but pasting
    // does not. The keypad modifier is not in `held`, so keypad digits are still accepted.
    const Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier;
    const bool modified =
        (event->modifiers() & held) != 0 || QApplication::mouseButtons().testFlag(Qt::LeftButton);
    const bool editingKey = digitKey(key) >= 0 || key == Qt::Key_Backspace || key == Qt::Key_Delete;
    if (modified || !editingKey)
        field->setReadOnly(true);
}

void CEditIPAddr::OctetKeyUp() {
    // The press may have moved the focus, so its release can arrive at another field than the
    // locked one; hence all four are unlocked.
    for (QLineEdit* field : octets_)
        field->setReadOnly(false);
    emit OnIPChange(this);
}

void CEditIPAddr::OctetChange(int index) {
    // A text change is delivered by the field, inside the event loop: nothing may escape it.
    ErrorReport::run([this, index] {
        QLineEdit* field = octets_[static_cast<size_t>(index)];
        const QString typed = field->text();
        if (!typed.isEmpty() && octetValue(typed) > 255) {
            // For a typed 300 the field is corrected before the box opens, because the box runs
            // its own event loop while the field stays visible. The new text enters this handler
            // again, passes as 255 and does nothing more.
            setOctetText(index, QStringLiteral("255"));
            field->selectAll();
            MessageBox::error(typed +
                              QStringLiteral(" is not a valid entry. Please specify a value "
                                             "between 0 and 255 for this field."));
            return;
        }
        // Three digits with the caret behind them, as after typing 192, complete the octet. A
        // change by the program, or one in the middle of the number, leaves the caret alone.
        if (index < 3 && settingText_ == 0 && typed.size() == 3 && field->cursorPosition() == 3)
            focusOctet(index + 1, Caret::AtStart);
    });
}

void CEditIPAddr::PanelClick() {
    focusOctet(3, Caret::AtEnd);
}

void CEditIPAddr::DotClick(int index) {
    focusOctet(index, Caret::AtEnd);
}

void CEditIPAddr::PanelExit() {
    octets_[0]->selectAll();
}

void CEditIPAddr::ControlFocused(Qt::FocusReason reason) {
    // Focus given to the control itself (tab, shortcut, setFocus) lands on octet 0 with its text
    // selected. A click keeps the caret where the user put it, and a window coming back to the
    // front keeps the selection it had.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
        reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason)
        octets_[0]->selectAll();
}

void CEditIPAddr::focusChanged(QWidget* old, QWidget* now) {
    (void)old;
    const bool inside = contains(now);
    // `now` is null when the application loses the focus, and a message box is another window. In
    // both cases focusInside_ stays true, so coming back does not emit entered() again.
    if (inside && !focusInside_) {
        focusInside_ = true;
        emit entered();
    } else if (!inside && focusInside_ && now && now->window() == window()) {
        focusInside_ = false;
        PanelExit();
        emit exited();
    }
}

void CEditIPAddr::focusOctet(int index, Caret caret) {
    QLineEdit* field = octets_[static_cast<size_t>(index)];
    // The focus goes first: with this reason ControlFocused() selects the text of octet 0, and the
    // caret placed below has to override that.
    field->setFocus(Qt::OtherFocusReason);
    const int end = static_cast<int>(field->text().size());
    switch (caret) {
        case Caret::AtStart:
            field->setCursorPosition(0);
            break;
        case Caret::AtEnd:
            field->setCursorPosition(end);
            break;
        case Caret::SelectAll:
            field->selectAll();
            break;
    }
}

void CEditIPAddr::setOctetText(int index, const QString& text) {
    QLineEdit* field = octets_[static_cast<size_t>(index)];
    // Setting a field drops its selection and caret even when the text stays the same: a page
    // reading the address after every key would otherwise undo the selection a period made.
    if (field->text() == text)
        return;
    // setText() runs OctetChange() before it returns, so the handler sees a count above zero. With
    // a counter, a nested call from the correction to 255 does not unmark the outer one.
    ++settingText_;
    field->setText(text);
    --settingText_;
}

// isAncestorOf() is false for the widget itself, hence the separate test. Null counts as outside.
bool CEditIPAddr::contains(const QWidget* widget) const {
    return widget && (widget == this || isAncestorOf(widget));
}
