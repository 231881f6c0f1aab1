#include <gtest/gtest.h>

#include <QApplication>

#include "widgets/FileDialog.h"
#include "widgets/Fonts.h"
#include "widgets/MessageBox.h"

// Widget tests need a full application object and the forms' fonts. Message boxes and file
// dialogs are only recorded, so nothing modal ever waits for a user.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the program without the test environment; it must not need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterFormFonts();
    MessageBox::enableTestHook();
    FileDialog::enableTestHook();
    return RUN_ALL_TESTS();
}
