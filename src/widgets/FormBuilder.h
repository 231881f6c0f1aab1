#pragma once

#include <QString>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Controls placed at the pixel positions the forms were drawn with, each named so that code and
// tests find it by its objectName.
namespace FormBuilder {

// A label sized to its text, its top-left corner at (x, y).
QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y);
QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y,
                    int w = 75, int h = 25);
// A single-line edit; `maxLength` 0 sets no limit; `masked` shows each character as "*".
QLineEdit* edit(QWidget* parent, const char* name, int x, int y, int w, int h = 21,
                int maxLength = 0, bool masked = false);
QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                    int h = 17);
// A lowered panel showing a text on the window background, like a read-only display.
QLabel* displayPanel(QWidget* parent, const char* name, int x, int y, int w, int h);
// A pick-only drop-down list, 21 pixels high, without entries.
QComboBox* pickList(QWidget* parent, const char* name, int x, int y, int w);
// A plain container panel without a frame.
QFrame* panel(QWidget* parent, const char* name, int x, int y, int w, int h);

}  // namespace FormBuilder
