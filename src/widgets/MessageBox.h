#pragma once

#include <QFlags>
#include <QList>
#include <QString>
#include <initializer_list>

class QWidget;

// Every modal message box of the program goes through here, so that the texts are exact and GUI
// tests can run unattended.
//
// Test hook: while it is active (enableTestHook(), or any setNextAnswer()), no box is shown at
// all; each box is only recorded (kind, caption, text, buttons, beep, answer) and answered from
// the queue of answers. Queued answers are taken only by boxes that offer a choice (more than one
// button); a one-button box answers its button. A box that finds the queue empty, or finds an
// answer it does not offer, answers as if it were closed with Escape: No, else Cancel, else Ok.
class MessageBox {
  public:
    enum class Kind { Plain, Information, Warning, Error, Confirmation };
    enum Button {
        NoButton = 0x0,
        Ok = 0x1,
        Yes = 0x2,
        No = 0x4,
        Cancel = 0x8,
        Save = 0x10,
        Discard = 0x20
    };
    Q_DECLARE_FLAGS(Buttons, Button)
    enum class Beep { No, Yes };

    struct Shown {
        Kind kind = Kind::Plain;
        QString caption;
        QString text;
        Buttons buttons;
        bool beeped = false;
        Button answer = NoButton;
    };

    // Shows one box and returns the button the user chose. `text` is the program's exact text; a
    // "\r" in it is a line break. An empty caption takes the kind's standard caption. With no
    // parent the box belongs to the active window.
    static Button show(Kind kind, const QString& text, Buttons buttons, Beep beep = Beep::No,
                       QWidget* parent = nullptr, const QString& caption = QString());

    // One-button boxes.
    static void error(const QString& text, Beep beep = Beep::No, QWidget* parent = nullptr);
    static void warning(const QString& text, Beep beep = Beep::No, QWidget* parent = nullptr);
    static void information(const QString& text, Beep beep = Beep::No, QWidget* parent = nullptr);
    // A box without icon, captioned with the program's name.
    static void plain(const QString& text, Beep beep = Beep::No, QWidget* parent = nullptr);

    // A Yes/No question of the confirmation kind; true only when the user answered Yes.
    static bool confirm(const QString& text, Beep beep = Beep::No, QWidget* parent = nullptr);
    // Save, Discard or Cancel (also Escape and the close box) for edits not yet saved.
    static Button askToSave(const QString& text, QWidget* parent = nullptr);

    // The platform's beep, also for callers that beep without a box; counted for tests.
    static void beep();

    static QString standardCaption(Kind kind);

    // --- Test hook ---
    static void enableTestHook();
    // Leaves the hook, forgetting queued answers, the record and the beep count.
    static void disableTestHook();
    static bool testHookActive();
    // Queues one answer and activates the hook.
    static void setNextAnswer(Button answer);
    static void queueAnswers(std::initializer_list<Button> answers);
    static int pendingAnswers();
    // The boxes recorded since the hook became active or since clearShown(), oldest first.
    static const QList<Shown>& shown();
    // The newest recorded box; a default record when there is none.
    static Shown last();
    static void clearShown();
    // Beeps since the hook became active or since clearShown().
    static int beepCount();
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MessageBox::Buttons)
