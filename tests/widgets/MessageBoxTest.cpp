/*
 * Checks MessageBox with and without its test hook. With the hook on, a call takes a fitting
 * answer from a queue or falls back to the escape answer, and records the box for shown, last and
 * beepCount. With the hook off, a real QMessageBox blocks the caller, so the last test answers it
 * from a timer. Queue, record and hook are shared between tests, and the fixture restarts the hook
 * around each one.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "widgets/MessageBox.h"

namespace {

class MessageBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MessageBox::disableTestHook();
        MessageBox::enableTestHook();
    }
    void TearDown() override {
        // The last test leaves the hook off; without this, a later test in the same program could
        // open a real box and block.
        MessageBox::disableTestHook();
        MessageBox::enableTestHook();
    }
};

TEST_F(MessageBoxTest, ConfirmationTakesTheQueuedAnswersInOrder) {
    MessageBox::queueAnswers({MessageBox::Yes, MessageBox::No});

    EXPECT_TRUE(MessageBox::confirm(QStringLiteral("Delete all Voltaros\rAre You Sure?"),
                                    MessageBox::Beep::Yes));
    EXPECT_FALSE(MessageBox::confirm(QStringLiteral("Delete group g1 ?")));

    ASSERT_EQ(MessageBox::shown().size(), 2);
    const MessageBox::Shown first = MessageBox::shown().at(0);
    EXPECT_EQ(first.kind, MessageBox::Kind::Confirmation);
    EXPECT_EQ(first.caption, QStringLiteral("Confirm"));
    EXPECT_EQ(first.text, QStringLiteral("Delete all Voltaros\rAre You Sure?"));
    EXPECT_EQ(first.buttons, MessageBox::Yes | MessageBox::No);
    EXPECT_TRUE(first.beeped);
    EXPECT_EQ(first.answer, MessageBox::Yes);
    EXPECT_FALSE(MessageBox::shown().at(1).beeped);
    EXPECT_EQ(MessageBox::shown().at(1).answer, MessageBox::No);
    EXPECT_EQ(MessageBox::beepCount(), 1);
}

TEST_F(MessageBoxTest, AnUnansweredQuestionGetsTheEscapeAnswer) {
    // With an empty queue a Yes/No box answers No and an Ok/Cancel box answers Cancel, so a
    // question without a queued answer counts as declined.
    EXPECT_FALSE(MessageBox::confirm(QStringLiteral("Delete user bob ?")));
    EXPECT_EQ(MessageBox::last().answer, MessageBox::No);

    EXPECT_EQ(MessageBox::show(MessageBox::Kind::Warning, QStringLiteral("Go on?"),
                               MessageBox::Ok | MessageBox::Cancel),
              MessageBox::Cancel);
}

TEST_F(MessageBoxTest, OneButtonBoxesLeaveQueuedAnswersForTheNextQuestion) {
    // Only the third box offers a choice. The two before it answer Ok by themselves, so the queued
    // Yes is still pending for the overwrite question.
    MessageBox::setNextAnswer(MessageBox::Yes);

    MessageBox::error(QStringLiteral("Invalid IP Address"));
    MessageBox::information(QStringLiteral("Upload Complete"));
    EXPECT_EQ(MessageBox::pendingAnswers(), 1);
    EXPECT_EQ(MessageBox::show(MessageBox::Kind::Warning,
                               QStringLiteral("File already exists. Overwrite ?"),
                               MessageBox::Yes | MessageBox::No),
              MessageBox::Yes);

    const QList<MessageBox::Shown>& shown = MessageBox::shown();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.at(0).kind, MessageBox::Kind::Error);
    EXPECT_EQ(shown.at(0).caption, QStringLiteral("Error"));
    EXPECT_EQ(shown.at(0).buttons, MessageBox::Buttons(MessageBox::Ok));
    EXPECT_EQ(shown.at(0).answer, MessageBox::Ok);
    EXPECT_EQ(shown.at(1).kind, MessageBox::Kind::Information);
    EXPECT_EQ(shown.at(2).kind, MessageBox::Kind::Warning);
    EXPECT_EQ(shown.at(2).text, QStringLiteral("File already exists. Overwrite ?"));
}

TEST_F(MessageBoxTest, AQueuedAnswerTheBoxDoesNotOfferIsNotTaken) {
    // Cancel is not among the Yes and No that confirm offers, so the box falls back to No.
    MessageBox::setNextAnswer(MessageBox::Cancel);
    EXPECT_FALSE(MessageBox::confirm(QStringLiteral("Delete user bob ?")));
    EXPECT_EQ(MessageBox::last().answer, MessageBox::No);
}

TEST_F(MessageBoxTest, ClearShownForgetsBoxesAndBeepsButKeepsTheQueue) {
    MessageBox::setNextAnswer(MessageBox::Yes);
    MessageBox::error(QStringLiteral("x"), MessageBox::Beep::Yes);
    MessageBox::beep();
    EXPECT_EQ(MessageBox::beepCount(), 2);

    MessageBox::clearShown();
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_EQ(MessageBox::beepCount(), 0);
    // With nothing recorded, last gives an entry with empty text, so it can be asked without a
    // size check first.
    EXPECT_TRUE(MessageBox::last().text.isEmpty());
    EXPECT_EQ(MessageBox::pendingAnswers(), 1);
}

TEST_F(MessageBoxTest, WithoutTheHookARealBoxIsShownAsPlainTextWithLineBreaks) {
    MessageBox::disableTestHook();
    QString seenText;
    Qt::TextFormat seenFormat = Qt::AutoText;
    int seenButtons = 0;
    // Answers the box once it is up; a second timer closes anything left so the test always ends.
    QTimer::singleShot(50, [&] {
        // Runs inside the modal event loop of the show call below; the timer has to be started
        // first because show does not return until the box is answered.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seenText = box->text();
        seenFormat = box->textFormat();
        seenButtons = static_cast<int>(box->buttons().size());
        // Clicking ends the box, so everything to be checked is read before it.
        box->button(QMessageBox::Yes)->click();
    });
    QTimer::singleShot(5000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });

    const MessageBox::Button answer =
        MessageBox::show(MessageBox::Kind::Confirmation, QStringLiteral("<b>User</b>\rPlease"),
                         MessageBox::Yes | MessageBox::No);

    EXPECT_EQ(answer, MessageBox::Yes);
    // The carriage return arrives as a line feed, and the bold tags stay literal characters
    // because the format is plain text.
    EXPECT_EQ(seenText, QStringLiteral("<b>User</b>\nPlease"));
    EXPECT_EQ(seenFormat, Qt::PlainText);
    EXPECT_EQ(seenButtons, 2);
}

}  // namespace
