/*
 * Shows the program's message boxes through QMessageBox or, while the test hook is active, answers
 * and records them without opening a window. The one-purpose calls such as error() and confirm()
 * all end in show(), which fills in defaults, beeps and then takes one of the two ways. Both ways
 * rely on escapeAnswer() for a box that gets no usable choice, so tests and users meet the same
 * result. The hook's state is a single object shared by the whole process, and it stays in force
 * until disableTestHook() resets it.
 */
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QQueue>

namespace {

struct TestHook {
    bool active = false;
    QQueue<MessageBox::Button> answers;
    QList<MessageBox::Shown> shown;
    int beeps = 0;
};

TestHook& hook() {
    static TestHook instance;
    return instance;
}

// Picks the first offered of No, Cancel and Ok: Save | Discard | Cancel gives Cancel, Yes | No
// gives No. A set with none of the three, such as Yes alone, gives NoButton.
MessageBox::Button escapeAnswer(MessageBox::Buttons buttons) {
    for (MessageBox::Button b : {MessageBox::No, MessageBox::Cancel, MessageBox::Ok}) {
        if (buttons.testFlag(b))
            return b;
    }
    return MessageBox::NoButton;
}

bool offersChoice(MessageBox::Buttons buttons) {
    int count = 0;
    for (MessageBox::Button b : {MessageBox::Ok, MessageBox::Yes, MessageBox::No,
                                 MessageBox::Cancel, MessageBox::Save, MessageBox::Discard}) {
        count += buttons.testFlag(b) ? 1 : 0;
    }
    return count > 1;
}

MessageBox::Button recordedAnswer(MessageBox::Buttons buttons) {
    TestHook& h = hook();
    if (!offersChoice(buttons))
        return escapeAnswer(buttons);
    if (h.answers.isEmpty())
        return escapeAnswer(buttons);
    // The answer leaves the queue even when the box does not offer it: a queued Save that meets a
    // Yes | No box is used up, and the box answers No.
    const MessageBox::Button answer = h.answers.dequeue();
    return buttons.testFlag(answer) ? answer : escapeAnswer(buttons);
}

QMessageBox::Icon iconOf(MessageBox::Kind kind) {
    switch (kind) {
        case MessageBox::Kind::Information:
            return QMessageBox::Information;
        case MessageBox::Kind::Warning:
            return QMessageBox::Warning;
        case MessageBox::Kind::Error:
            return QMessageBox::Critical;
        case MessageBox::Kind::Confirmation:
            return QMessageBox::Question;
        case MessageBox::Kind::Plain:
            break;
    }
    return QMessageBox::NoIcon;
}

// The program's texts mark line breaks with "\r".
QString displayText(const QString& text) {
    QString shown = text;
    // The pair goes first, so that "a\r\nb" gets one break; replacing the lone "\r" first would
    // leave "a\n\nb".
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

MessageBox::Button showModal(MessageBox::Kind kind, const QString& caption, const QString& text,
                             MessageBox::Buttons buttons, QWidget* parent) {
    QMessageBox box(iconOf(kind), caption, displayText(text), QMessageBox::NoButton,
                    parent ? parent : QApplication::activeWindow());
    // Texts quote device names and file contents: never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    const std::pair<MessageBox::Button, QMessageBox::StandardButton> map[] = {
        {MessageBox::Yes, QMessageBox::Yes},   {MessageBox::No, QMessageBox::No},
        {MessageBox::Ok, QMessageBox::Ok},     {MessageBox::Cancel, QMessageBox::Cancel},
        {MessageBox::Save, QMessageBox::Save}, {MessageBox::Discard, QMessageBox::Discard}};
    for (const auto& [ours, theirs] : map) {
        if (buttons.testFlag(ours))
            box.addButton(theirs);
    }
    const MessageBox::Button escape = escapeAnswer(buttons);
    // setEscapeButton() looks the button up among those already added, so this must follow the
    // loop above. NoButton matches no entry and leaves the escape button to Qt.
    for (const auto& [ours, theirs] : map) {
        if (ours == escape)
            box.setEscapeButton(theirs);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // Without a clicked button no entry matches, and the escape answer is returned.
    for (const auto& [ours, theirs] : map) {
        if (clicked && box.standardButton(clicked) == theirs)
            return ours;
    }
    return escape;
}

}  // namespace

MessageBox::Button MessageBox::show(Kind kind, const QString& text, Buttons buttons, Beep beep,
                                    QWidget* parent, const QString& caption) {
    // Without this an empty set would be recorded with the answer NoButton.
    if (!buttons)
        buttons = Ok;
    const QString title = caption.isEmpty() ? standardCaption(kind) : caption;
    // The parameter `beep` hides the member function of that name, so the call needs the class
    // name.
    if (beep == Beep::Yes)
        MessageBox::beep();
    TestHook& h = hook();
    if (h.active) {
        const Button answer = recordedAnswer(buttons);
        h.shown.append(Shown{kind, title, text, buttons, beep == Beep::Yes, answer});
        return answer;
    }
    return showModal(kind, title, text, buttons, parent);
}

void MessageBox::error(const QString& text, Beep beep, QWidget* parent) {
    show(Kind::Error, text, Ok, beep, parent);
}

void MessageBox::warning(const QString& text, Beep beep, QWidget* parent) {
    show(Kind::Warning, text, Ok, beep, parent);
}

void MessageBox::information(const QString& text, Beep beep, QWidget* parent) {
    show(Kind::Information, text, Ok, beep, parent);
}

void MessageBox::plain(const QString& text, Beep beep, QWidget* parent) {
    show(Kind::Plain, text, Ok, beep, parent);
}

bool MessageBox::confirm(const QString& text, Beep beep, QWidget* parent) {
    return show(Kind::Confirmation, text, Yes | No, beep, parent) == Yes;
}

MessageBox::Button MessageBox::askToSave(const QString& text, QWidget* parent) {
    return show(Kind::Warning, text, Save | Discard | Cancel, Beep::No, parent);
}

// The count moves only while the hook is active, but the platform's beep sounds either way.
void MessageBox::beep() {
    TestHook& h = hook();
    if (h.active)
        ++h.beeps;
    QApplication::beep();
}

QString MessageBox::standardCaption(Kind kind) {
    switch (kind) {
        case Kind::Information:
            return QStringLiteral("Information");
        case Kind::Warning:
            return QStringLiteral("Warning");
        case Kind::Error:
            return QStringLiteral("Error");
        case Kind::Confirmation:
            return QStringLiteral("Confirm");
        case Kind::Plain:
            break;
    }
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("VtrTool") : name;
}

void MessageBox::enableTestHook() {
    hook().active = true;
}

// The fresh TestHook also has `active` false, so the next show() opens a real box.
void MessageBox::disableTestHook() {
    hook() = TestHook{};
}

bool MessageBox::testHookActive() {
    return hook().active;
}

void MessageBox::setNextAnswer(Button answer) {
    enableTestHook();
    hook().answers.enqueue(answer);
}

void MessageBox::queueAnswers(std::initializer_list<Button> answers) {
    for (Button answer : answers)
        setNextAnswer(answer);
}

int MessageBox::pendingAnswers() {
    return static_cast<int>(hook().answers.size());
}

// Refers to the live record: later boxes lengthen it, and clearShown() or disableTestHook()
// empties it.
const QList<MessageBox::Shown>& MessageBox::shown() {
    return hook().shown;
}

MessageBox::Shown MessageBox::last() {
    const QList<Shown>& all = hook().shown;
    return all.isEmpty() ? Shown{} : all.constLast();
}

// Queued answers and the active state stay as they are.
void MessageBox::clearShown() {
    hook().shown.clear();
    hook().beeps = 0;
}

int MessageBox::beepCount() {
    return hook().beeps;
}
