/*
 * Supplies the two form fonts at a fixed pixel height and loads font files for families the system
 * lacks. Registration uses Qt's font database, so the application object must exist first.
 */
#include "widgets/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

// 8 × 96 / 72 is 10.67, rounded to 11.
constexpr int kFormPixelSize = 11;  // 8 pt at 96 dpi, the height the layouts assume
const char* const kFontFolder = "/usr/share/wine/fonts/";

void registerIfMissing(const QString& family, const QStringList& files) {
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        return;
    for (const QString& file : files)
        QFontDatabase::addApplicationFont(QLatin1String(kFontFolder) + file);
}

QFont pixelFont(const QString& family) {
    QFont font(family);
    // A size in points would change with the screen's resolution and outgrow the fixed boxes.
    font.setPixelSize(kFormPixelSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace

void RegisterFormFonts() {
    registerIfMissing(QStringLiteral("Tahoma"),
                      {QStringLiteral("tahoma.ttf"), QStringLiteral("tahomabd.ttf")});
    registerIfMissing(QStringLiteral("MS Sans Serif"), {QStringLiteral("ms_sans_serif.ttf")});
}

QFont FormFont() {
    return pixelFont(QStringLiteral("Tahoma"));
}

QFont AboutFont() {
    return pixelFont(QStringLiteral("MS Sans Serif"));
}
