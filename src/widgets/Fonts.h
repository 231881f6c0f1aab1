#pragma once

#include <QFont>

// The forms are laid out in pixels for Tahoma 8 pt (the about box for MS Sans Serif 8 pt). Where
// the system has no Tahoma, the free look-alikes of the wine fonts package are registered so
// that captions still fit their fixed boxes. Safe to call more than once.
void RegisterFormFonts();

// Tahoma 8 pt as the forms were drawn for it (11 pixels high).
QFont FormFont();
// MS Sans Serif 8 pt, the about box's font.
QFont AboutFont();
