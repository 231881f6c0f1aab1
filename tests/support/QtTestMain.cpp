#include <gtest/gtest.h>

#include <QCoreApplication>

// Test programs need a Qt application object for event loops, sockets and timers.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
