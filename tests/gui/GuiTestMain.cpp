#include <gtest/gtest.h>

#include <QApplication>

#include "ui/Fonts.h"

// Widget tests need the widget application object; they run on the offscreen platform.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests at build time runs without a display too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterFormFonts();
    return RUN_ALL_TESTS();
}
