#pragma once

#include <QObject>

class QKeyEvent;

// Key rules shared by the number entries of the windows.

// The digit filter of number entries: a printable character other than 0..9 beeps and is
// dropped. Keys without a printable character (Tab, Backspace, Delete, arrows) pass, so the
// user can still move between and edit fields. Returns true when the key was dropped.
bool Num19KeyPress(const QKeyEvent* key);

// Applies Num19KeyPress to the key presses of the objects it is installed on.
class DigitKeyFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
