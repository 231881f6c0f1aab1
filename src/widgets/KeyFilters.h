#pragma once

#include <QObject>

class QKeyEvent;

// Key rules shared by the number entries of the windows. A printable character the rule does
// not allow beeps and is dropped; keys without a printable character (Tab, Backspace, Delete,
// arrows) always pass, so the user can still move between and edit fields. Each returns true
// when it dropped the key.

// Digits only.
bool Num19KeyPress(const QKeyEvent* key);
// Digits and ".".
bool FloatKeyPress(const QKeyEvent* key);

// Applies one of the rules above to the key presses of the objects it is installed on.
class KeyPressFilter : public QObject {
  public:
    using Rule = bool (*)(const QKeyEvent*);
    KeyPressFilter(Rule rule, QObject* parent) : QObject(parent), rule_(rule) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Rule rule_;
};
