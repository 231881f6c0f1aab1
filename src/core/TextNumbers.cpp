/*
 * Converts trimmed text through Qt and turns a failed conversion into a ValidationError quoting
 * the untrimmed text.
 */
#include "core/TextNumbers.h"

#include <QLocale>

#include "core/VtrError.h"

int TextToInt(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        RefuseInteger(text);
    return value;
}

void RefuseInteger(const QString& text) {
    throw ValidationError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

double TextToFloat(const QString& text) {
    bool ok = false;
    // The C locale keeps the decimal point a "." whatever the system's language.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw ValidationError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}
