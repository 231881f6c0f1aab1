/*
 * Checks how ErrorReport turns a failing body into a message box. A body runs under
 * ErrorReport::run or as a handler wrapped by guarded, and the MessageBox test hook records the
 * box, so the tests read its text, kind, buttons and beep back afterwards. That record is shared
 * through static calls, which is why the fixture restarts the hook before each test and the table
 * clears the record between cases.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <functional>
#include <stdexcept>

#include "core/VtrError.h"
#include "net/LinkError.h"
#include "widgets/ErrorReport.h"
#include "widgets/MessageBox.h"

namespace {

class ErrorReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Turning the hook off and on again has to leave an empty record: the second test expects
        // no shown box without clearing anything itself.
        MessageBox::disableTestHook();
        MessageBox::enableTestHook();
    }
};

TEST_F(ErrorReportTest, ShowsEachKindOfErrorWithItsText) {
    const struct {
        const char* name;
        std::function<void()> fail;
        QString text;
        bool beeps;
    } cases[] = {
        {"timed-out connection",
         [] {
             // The expected text drops the timed-out wording and names only the address, with a
             // beep; the refused case below keeps its message and stays silent.
             throw LinkError{QStringLiteral("timed out (10060)"), "10.0.0.5", true}.toException();
         },
         QStringLiteral("Could not connect to 10.0.0.5"), true},
        {"refused connection",
         [] { throw ConnectionError(QStringLiteral("Connection refused"), "10.0.0.5", false); },
         QStringLiteral("Connection refused (10.0.0.5)"), false},
        {"validation error",
         [] { throw ValidationError(QStringLiteral("'' is not a valid integer value")); },
         QStringLiteral("'' is not a valid integer value"), false},
        {"file error", [] { throw FileError(QStringLiteral("File access denied")); },
         QStringLiteral("File access denied"), false},
        {"standard exception", [] { throw std::runtime_error("Disk full"); },
         QStringLiteral("Disk full"), false},
        {"anything else", [] { throw 42; }, QStringLiteral("An unknown error occurred."), false},
    };
    for (const auto& c : cases) {
        MessageBox::clearShown();
        EXPECT_FALSE(ErrorReport::run(c.fail)) << c.name;
        ASSERT_EQ(MessageBox::shown().size(), 1) << c.name;
        const MessageBox::Shown box = MessageBox::last();
        EXPECT_EQ(box.kind, MessageBox::Kind::Error) << c.name;
        EXPECT_EQ(box.text, c.text) << c.name;
        EXPECT_EQ(box.buttons, MessageBox::Buttons(MessageBox::Ok)) << c.name;
        EXPECT_EQ(box.beeped, c.beeps) << c.name;
        EXPECT_EQ(MessageBox::beepCount(), c.beeps ? 1 : 0) << c.name;
    }
}

TEST_F(ErrorReportTest, ABodyThatCompletesShowsNothing) {
    int runs = 0;
    EXPECT_TRUE(ErrorReport::run([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    // With no exception to describe, the message is empty rather than the unknown-error text.
    EXPECT_TRUE(ErrorReport::messageFor(nullptr).isEmpty());
}

TEST_F(ErrorReportTest, AGuardedHandlerReportsInsteadOfThrowingIntoTheEventLoop) {
    QPushButton button;
    // Starts as true because a plain button's click reports false; the check below then proves
    // that the handler ran and got the argument.
    bool checkedSeen = true;
    QObject::connect(&button, &QPushButton::clicked, &button,
                     ErrorReport::guarded([&](bool checked) {
                         checkedSeen = checked;
                         throw ConnectionError(QStringLiteral("timed out"), "192.168.1.20", true);
                     }));

    button.click();

    EXPECT_FALSE(checkedSeen);
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Could not connect to 192.168.1.20"));
    EXPECT_TRUE(MessageBox::last().beeped);
}

}  // namespace
