#pragma once

#include <QString>

// Numbers typed into the windows. Both throw ValidationError with the conversion's own message
// ("'TEXT' is not a valid integer value", "'TEXT' is not a valid floating point value") for text
// that is not such a number, the empty text included.

// A whole decimal number; blanks around it are allowed.
int TextToInt(const QString& text);
// Throws the integer conversion's error for `text`.
[[noreturn]] void RefuseInteger(const QString& text);
// A decimal number with "." as the decimal point.
double TextToFloat(const QString& text);
