#pragma once

#include <functional>

#include "ui/setup/SetupPage.h"

class CEditIPAddr;
class QComboBox;
class KeyPressFilter;

// What the network service pages share: a column of captioned controls, address entries that
// report a stored address they cannot show instead of failing the whole fill, the range check
// of a numeric field on leaving, and handlers connected so that fills run them too.
class NetworkPage : public SetupPage {
    Q_OBJECT

  protected:
    NetworkPage(int index, SetupContext& context);

    // The top of row `row` of the page's column of controls.
    static int rowTop(int row);
    // The caption of a row; named so that the enabling rules can reach it.
    QLabel* caption(const char* name, const QString& text, int row);
    QLineEdit* textField(const char* name, int row, int width, int maxLength, bool masked = false);
    QCheckBox* box(const char* name, int row, const QString& text = QString());
    CEditIPAddr* addressEntry(const char* name, int row);
    // Only digits may be typed into `field`.
    void digitsOnly(QLineEdit* field);

    // Shows a stored address. One that is not a valid address is reported and leaves the
    // entry empty, and the rest of the page still fills; the stored text is not touched.
    static void showAddress(CEditIPAddr* entry, const QString& stored);

    // A number field left: an empty text or a value outside min..max is refused with
    // `message` (beep, focus back); a text that is not a number throws the conversion error.
    void checkRange(QLineEdit* field, int min, int max, const QString& message);
    // The field's number, or false for a text that is not one (the empty text included).
    static bool numberIn(const QLineEdit* field, int& value);
    // The field holds a number from min to max (a text that is not a number throws the
    // conversion error).
    static bool inRange(const QLineEdit* field, int min, int max);
    // A port of the servers: 1 to 65535.
    static bool portValid(const QLineEdit* field) { return inRange(field, 1, 65535); }

    // Handlers run through the error report; text fields and boxes also when a fill sets them.
    void onText(QLineEdit* field, std::function<void()> handler);
    void onToggle(QCheckBox* box, std::function<void()> handler);
    void onPick(QComboBox* list, std::function<void()> handler);
    // An address changed by a key in the entry, or the entry left for another control.
    void onAddressKey(CEditIPAddr* entry, std::function<void()> handler);
    void onAddressExit(CEditIPAddr* entry, std::function<void()> handler);

  private:
    KeyPressFilter* digits_ = nullptr;
};
