#include <gtest/gtest.h>

#include <QApplication>

#include "ui/Fonts.h"

// Widget tests need the widget application object; they run on the offscreen platform.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    RegisterFormFonts();
    return RUN_ALL_TESTS();
}
