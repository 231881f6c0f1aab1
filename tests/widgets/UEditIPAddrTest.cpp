/*
 * Drives a CEditIPAddr in a real, active window with synthetic keys and clicks and checks the four
 * octet fields inside it. Keys go to whatever widget has the focus, so typing runs through the
 * control's own filtering and focus jumps, while setText and text exercise the program's side.
 * Reading with text can rewrite the fields, so the order of reads and checks matters. Out-of-range
 * and non-numeric input is reported through MessageBox, whose test hook the fixture restarts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "core/VtrError.h"
#include "widgets/MessageBox.h"
#include "widgets/UEditIPAddr.h"

namespace {

// The tail of the range message; the control puts the rejected text in front, as in 300 followed
// by this.
const QString kRangeMessage = QStringLiteral(
    " is not a valid entry. Please specify a value between 0 and 255 for this field.");

// A window holding the control and one more entry for the focus to leave to.
class EditIPAddrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MessageBox::disableTestHook();
        MessageBox::enableTestHook();
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        // The window owns the control, the entry and the layout, so these raw pointers are valid
        // only as long as window_ lives.
        ip_ = new CEditIPAddr(window_.get());
        ip_->setObjectName(QStringLiteral("ipAddress"));
        other_ = new QLineEdit(window_.get());
        layout->addWidget(ip_);
        layout->addWidget(other_);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        // Focus and key delivery need an active window; when activation fails, the fatal assertion
        // keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get(), 2000));
    }

    QLineEdit* octet(int k) const {
        return ip_->findChild<QLineEdit*>(QStringLiteral("octet%1").arg(k));
    }
    QStringList fields() const {
        QStringList texts;
        for (int k = 0; k < 4; ++k)
            texts << octet(k)->text();
        return texts;
    }
    int focusedOctet() const {
        for (int k = 0; k < 4; ++k) {
            if (QApplication::focusWidget() == octet(k))
                return k;
        }
        return -1;
    }
    // Each key goes to whatever has the focus at that moment, as a keyboard's would.
    static void type(const QString& keys) {
        for (QChar c : keys)
            QTest::keyClick(static_cast<QWidget*>(nullptr), c.toLatin1());
    }
    static void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(static_cast<QWidget*>(nullptr), k, modifiers);
    }
    void focusOctet(int k, int caret) {
        // Focus comes first and the caret second: setting the caret drops a selection made on
        // entry and fixes where the next key acts. If the field already has the focus, only the
        // caret moves.
        octet(k)->setFocus(Qt::MouseFocusReason);
        octet(k)->setCursorPosition(caret);
    }

    std::unique_ptr<QWidget> window_;
    CEditIPAddr* ip_ = nullptr;
    QLineEdit* other_ = nullptr;
};

TEST_F(EditIPAddrTest, IsBuiltOfFourFieldsAndThreeDotsStackedFromTheLeft) {
    CEditIPAddr fresh;
    EXPECT_EQ(fresh.size(), QSize(110, 21));
    EXPECT_EQ(fresh.minimumWidth(), 110);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh, 2000));

    auto* panel = fresh.findChild<QFrame*>(QStringLiteral("panel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 110, 21));
    EXPECT_EQ(panel->frameWidth(), 1);
    // The panel's frame takes one pixel, so the fields start at 1, 28, 55 and 82 and the dots at
    // 25, 52 and 79: each field is 24 wide and each dot 3. The inner height is 21 - 2 = 19.
    int x = 1;
    for (int k = 0; k < 4; ++k) {
        auto* field = fresh.findChild<QLineEdit*>(QStringLiteral("octet%1").arg(k));
        ASSERT_NE(field, nullptr) << k;
        EXPECT_EQ(field->geometry().x(), x) << k;
        EXPECT_EQ(field->width(), 24) << k;
        EXPECT_EQ(field->geometry().top(), 1) << k;
        EXPECT_EQ(field->height(), 19) << k;
        EXPECT_EQ(field->maxLength(), 3);
        EXPECT_FALSE(field->hasFrame());
        EXPECT_EQ(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        // Only the first field takes the focus by Tab, so the whole control is one stop in the tab
        // order; the others are reached by clicks or by the control itself.
        EXPECT_EQ(field->focusPolicy(), k == 0 ? Qt::StrongFocus : Qt::ClickFocus) << k;
        x += 24;
        if (k < 3) {
            auto* dot = fresh.findChild<QLabel*>(QStringLiteral("dot%1").arg(k));
            ASSERT_NE(dot, nullptr) << k;
            EXPECT_EQ(dot->text(), QStringLiteral("."));
            EXPECT_EQ(dot->geometry().x(), x) << k;
            EXPECT_EQ(dot->width(), 3) << k;
            x += 3;
        }
    }
}

TEST_F(EditIPAddrTest, WritingShowsTheOctetsAndReadingGivesTheTextBack) {
    QSignalSpy changes(ip_, &CEditIPAddr::OnIPChange);
    other_->setFocus();

    ip_->setText(QStringLiteral("192.168.0.1"));

    EXPECT_EQ(fields(), QStringList({"192", "168", "0", "1"}));
    EXPECT_EQ(octet(0)->selectedText(), QStringLiteral("192"));
    EXPECT_EQ(ip_->text(), QStringLiteral("192.168.0.1"));
    // Three-digit octets written by the program do not move the focus, and nothing is raised.
    EXPECT_EQ(QApplication::focusWidget(), other_);
    EXPECT_EQ(changes.count(), 0);

    ip_->setText(QString());
    EXPECT_EQ(fields(), QStringList({"", "", "", ""}));
    EXPECT_EQ(ip_->text(), QString());
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

TEST_F(EditIPAddrTest, ABadTextIsRefusedWithTheAssertionAndChangesNothing) {
    ip_->setText(QStringLiteral("10.1.2.3"));
    const char* bad[] = {"192.168.000.1",    "1.2.3", "1.2.3.4.5", "1.2.3.256", "1.2.3.x",
                         "192.168.000.0001", "...",   " 1.2.3.4"};
    for (const char* text : bad) {
        try {
            ip_->setText(QString::fromLatin1(text));
            ADD_FAILURE() << text << " was accepted";
        } catch (const AssertionFailure& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral(
                "Bad IP address string given to component (components/UEditIPAddr, line ")))
                << text << ": " << e.what();
            EXPECT_TRUE(e.message().endsWith(QLatin1Char(')'))) << e.what();
        }
        // For 1.2.3.x three octets are good before the bad one, yet no field changes: the whole
        // text must be checked before the first field is written.
        EXPECT_EQ(fields(), QStringList({"10", "1", "2", "3"})) << text;
    }
}

TEST_F(EditIPAddrTest, ReadingFillsEmptyFieldsWithZero) {
    octet(0)->setText(QStringLiteral("10"));
    // Reading is not passive: it also writes the filled-in zeros back to the fields, as the next
    // check sees.
    EXPECT_EQ(ip_->text(), QStringLiteral("10.0.0.0"));
    EXPECT_EQ(fields(), QStringList({"10", "0", "0", "0"}));
}

TEST_F(EditIPAddrTest, OctalLookingOctetsAreReadAsDecimalUnlessAcceptOctal) {
    ip_->setText(QStringLiteral("1.2.3.4"));
    focusOctet(1, 0);
    octet(1)->clear();
    type(QStringLiteral("010"));
    EXPECT_EQ(octet(1)->text(), QStringLiteral("010"));

    // The octal reading has to come first. With it on, 010 is kept as typed; the decimal reading
    // after it turns 010 into 10, not 8, and rewrites the field, so the typed form is gone.
    ip_->setAcceptOctal(true);
    EXPECT_EQ(ip_->text(), QStringLiteral("1.010.3.4"));
    EXPECT_EQ(octet(1)->text(), QStringLiteral("010"));

    ip_->setAcceptOctal(false);
    EXPECT_EQ(ip_->text(), QStringLiteral("1.10.3.4"));
    EXPECT_EQ(octet(1)->text(), QStringLiteral("10"));
}

TEST_F(EditIPAddrTest, AnOctetAbove255BecomesIt255WithTheMessage) {
    focusOctet(0, 0);
    // The check falls on the third digit: 300 is replaced by 255, which stays selected, and the
    // focus does not move on as it would for a valid octet.
    type(QStringLiteral("300"));

    EXPECT_EQ(octet(0)->text(), QStringLiteral("255"));
    EXPECT_EQ(octet(0)->selectedText(), QStringLiteral("255"));
    EXPECT_EQ(focusedOctet(), 0);
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Error);
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("300") + kRangeMessage);

    // In the last field too, and 255 itself is fine.
    MessageBox::clearShown();
    focusOctet(3, 0);
    type(QStringLiteral("256"));
    EXPECT_EQ(octet(3)->text(), QStringLiteral("255"));
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("256") + kRangeMessage);
    focusOctet(2, 0);
    type(QStringLiteral("255"));
    EXPECT_EQ(octet(2)->text(), QStringLiteral("255"));
    EXPECT_EQ(MessageBox::shown().size(), 1);
}

TEST_F(EditIPAddrTest, ThreeDigitsMoveOnToTheNextFieldButNotPastTheLast) {
    focusOctet(0, 0);
    type(QStringLiteral("192"));
    EXPECT_EQ(focusedOctet(), 1);
    EXPECT_EQ(octet(1)->cursorPosition(), 0);

    // Nine digits fill the three remaining fields as 168, 001 and 001, with a jump after each full
    // field but the last.
    type(QStringLiteral("168001001"));
    EXPECT_EQ(focusedOctet(), 3);
    EXPECT_EQ(octet(3)->text(), QStringLiteral("001"));
    // A fourth digit finds the field full and is dropped. Reading afterwards strips the leading
    // zeros, hence 1.1 at the end.
    type(QStringLiteral("9"));
    EXPECT_EQ(octet(3)->text(), QStringLiteral("001"));
    EXPECT_EQ(ip_->text(), QStringLiteral("192.168.1.1"));
}

TEST_F(EditIPAddrTest, KeypadDigitsAndPointActLikeTheMainKeyboard) {
    focusOctet(0, 0);
    key(Qt::Key_1, Qt::KeypadModifier);
    key(Qt::Key_0, Qt::KeypadModifier);
    key(Qt::Key_Period, Qt::KeypadModifier);
    EXPECT_EQ(octet(0)->text(), QStringLiteral("10"));
    EXPECT_EQ(focusedOctet(), 1);
    key(Qt::Key_7, Qt::KeypadModifier);
    // On the keypad the comma works as a separator too; without the keypad modifier it is refused,
    // as RefusedKeysInsertNothingAndStillRaiseOnIPChange shows.
    key(Qt::Key_Comma, Qt::KeypadModifier);
    EXPECT_EQ(octet(1)->text(), QStringLiteral("7"));
    EXPECT_EQ(focusedOctet(), 2);
}

TEST_F(EditIPAddrTest, PeriodAndSpaceMoveOnFromAFilledFieldOnly) {
    ip_->setText(QStringLiteral("1.22.3.4"));
    for (Qt::Key separator : {Qt::Key_Period, Qt::Key_Space}) {
        octet(0)->clear();
        focusOctet(0, 0);
        key(separator);
        EXPECT_EQ(focusedOctet(), 0) << separator;
        EXPECT_EQ(octet(0)->text(), QString()) << separator;

        type(QStringLiteral("7"));
        key(separator);
        EXPECT_EQ(focusedOctet(), 1) << separator;
        EXPECT_EQ(octet(0)->text(), QStringLiteral("7")) << separator;
        EXPECT_EQ(octet(1)->selectedText(), QStringLiteral("22")) << separator;

        focusOctet(3, 1);
        key(separator);
        EXPECT_EQ(focusedOctet(), 3) << separator;
        EXPECT_EQ(octet(3)->text(), QStringLiteral("4")) << separator;
    }
}

// The pages read the text at every key release; that reading must not undo the selection a
// period made, or the digits typed next end up behind the old octet instead of replacing it.
TEST_F(EditIPAddrTest, TypingOverAnAddressReplacesEachOctetAlsoWhenEveryKeyIsRead) {
    // Reads the text on each change signal, so fields can be rewritten while typing is still under
    // way.
    QObject::connect(ip_, &CEditIPAddr::OnIPChange, ip_, [this] { ip_->text(); });
    const struct {
        const char* before;
        const char* typed;
        const char* after;
    } cases[] = {
        {"192.168.0.254", "10.9.9.4", "10.9.9.4"},
        {"192.168.0.1", "10.9.9.14", "10.9.9.14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        ip_->setText(QLatin1String(c.before));
        // Click behind the first octet's digits and erase them.
        QLineEdit* first = octet(0);
        QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier,
                          QPoint(first->width() - 2, first->height() / 2));
        // Puts the caret behind the last digit wherever the click landed, so three Backspaces
        // erase exactly the 192 that both addresses start with.
        first->end(false);
        for (int i = 0; i < 3; ++i)
            key(Qt::Key_Backspace);
        // After 10 and the period, 168 must be selected, so that 9 replaces it. With the selection
        // lost, the 9 would meet a field that already holds three digits.
        type(QLatin1String(c.typed));
        EXPECT_EQ(ip_->text(), QLatin1String(c.after));
        other_->setFocus(Qt::TabFocusReason);
    }
}

TEST_F(EditIPAddrTest, BackspaceAtAFieldsStartEatsTheLastDigitOfThePreviousField) {
    ip_->setText(QStringLiteral("10.123.45.6"));
    focusOctet(2, 0);
    // The caret stands before 45, so the key acts on the field to the left: 123 becomes 12, with
    // the caret behind the 2, and 45 stays whole.
    key(Qt::Key_Backspace);
    EXPECT_EQ(focusedOctet(), 1);
    EXPECT_EQ(octet(1)->text(), QStringLiteral("12"));
    EXPECT_EQ(octet(1)->cursorPosition(), 2);
    EXPECT_EQ(octet(2)->text(), QStringLiteral("45"));

    // Inside a field it is an ordinary Backspace; in the first field it never leaves.
    focusOctet(2, 2);
    key(Qt::Key_Backspace);
    EXPECT_EQ(octet(2)->text(), QStringLiteral("4"));
    EXPECT_EQ(focusedOctet(), 2);
    focusOctet(0, 0);
    key(Qt::Key_Backspace);
    EXPECT_EQ(focusedOctet(), 0);
    EXPECT_EQ(octet(0)->text(), QStringLiteral("10"));
}

TEST_F(EditIPAddrTest, ArrowsCrossIntoTheNeighbourFieldsAtTheEdges) {
    ip_->setText(QStringLiteral("10.20.30.40"));
    focusOctet(1, 2);
    // Position 2 is the end of 20, so Right jumps to the front of 30. Left goes back to the end of
    // 20, and only the second Left passes a digit.
    key(Qt::Key_Right);
    EXPECT_EQ(focusedOctet(), 2);
    EXPECT_EQ(octet(2)->cursorPosition(), 0);
    key(Qt::Key_Left);
    EXPECT_EQ(focusedOctet(), 1);
    EXPECT_EQ(octet(1)->cursorPosition(), 2);
    key(Qt::Key_Left);
    EXPECT_EQ(focusedOctet(), 1);
    EXPECT_EQ(octet(1)->cursorPosition(), 1);

    focusOctet(3, 2);
    key(Qt::Key_Right);
    EXPECT_EQ(focusedOctet(), 3);
    focusOctet(0, 0);
    key(Qt::Key_Left);
    EXPECT_EQ(focusedOctet(), 0);
}

TEST_F(EditIPAddrTest, RefusedKeysInsertNothingAndStillRaiseOnIPChange) {
    QSignalSpy changes(ip_, &CEditIPAddr::OnIPChange);
    focusOctet(0, 0);
    // Five keys give five releases, though only the 1 is inserted; with the two from Shift+2 the
    // signal count is 5 + 2 = 7.
    type(QStringLiteral("1a-,/"));
    key(Qt::Key_2, Qt::ShiftModifier);
    EXPECT_EQ(octet(0)->text(), QStringLiteral("1"));
    // Shift+2 is two releases: the 2 and the Shift.
    EXPECT_EQ(changes.count(), 7);
    EXPECT_EQ(changes.at(0).at(0).value<CEditIPAddr*>(), ip_);
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE(octet(k)->isReadOnly()) << k;

    // The refused key keeps the field read-only until it is released.
    QTest::keyPress(octet(0), Qt::Key_A);
    EXPECT_TRUE(octet(0)->isReadOnly());
    QTest::keyRelease(octet(0), Qt::Key_A);
    EXPECT_FALSE(octet(0)->isReadOnly());

    // Holding Shift or Ctrl alone changes nothing.
    QTest::keyPress(octet(0), Qt::Key_Shift);
    EXPECT_FALSE(octet(0)->isReadOnly());
    QTest::keyRelease(octet(0), Qt::Key_Shift);
}

TEST_F(EditIPAddrTest, PastingWithTheKeyboardIsRefused) {
    focusOctet(0, 0);
    // The clipboard holds digits that would fit the field, so it is the paste keys that are
    // refused, not the content.
    QApplication::clipboard()->setText(QStringLiteral("99"));
    key(Qt::Key_V, Qt::ControlModifier);
    key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(octet(0)->text(), QString());
}

TEST_F(EditIPAddrTest, AFieldLeftWhileAKeyIsDownDoesNotStayReadOnly) {
    focusOctet(0, 0);
    QTest::keyPress(octet(0), Qt::Key_Tab);
    // Tab moves the focus on the press, so the release goes to another widget. The field must
    // therefore end its read-only state on losing the focus, not only on a key release.
    EXPECT_NE(focusedOctet(), 0);
    EXPECT_FALSE(octet(0)->isReadOnly());
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Tab);
    focusOctet(0, 0);
    type(QStringLiteral("5"));
    EXPECT_EQ(octet(0)->text(), QStringLiteral("5"));
}

TEST_F(EditIPAddrTest, TextThatIsNoNumberIsReportedAsAConversionError) {
    // Only pasting through the context menu or dropping text gets here.
    octet(2)->setText(QStringLiteral("ab"));
    EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Error);
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("'ab' is not a valid integer value"));
    // The same bad text takes two paths: a change in the field reports it in a box, while a read
    // throws to the caller.
    EXPECT_THROW(ip_->text(), ValidationError);
}

TEST_F(EditIPAddrTest, FocusGivenToTheControlSelectsTheFirstOctet) {
    ip_->setText(QStringLiteral("172.16.5.4"));
    other_->setFocus();
    QSignalSpy entered(ip_, &CEditIPAddr::entered);
    QSignalSpy exited(ip_, &CEditIPAddr::exited);

    ip_->setFocus();
    EXPECT_EQ(focusedOctet(), 0);
    EXPECT_EQ(octet(0)->selectedText(), QStringLiteral("172"));
    EXPECT_EQ(entered.count(), 1);

    // Moving inside the control is neither entering nor leaving it.
    focusOctet(2, 1);
    EXPECT_EQ(exited.count(), 0);
    other_->setFocus();
    EXPECT_EQ(exited.count(), 1);
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(octet(0)->selectedText(), QStringLiteral("172"));

    // Tab from the control leaves it: the other octets are not in the tab order.
    ip_->setFocus();
    // Drops the selection, so that the check after Tab shows that leaving selects the octet anew.
    octet(0)->setCursorPosition(1);
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), other_);
    EXPECT_EQ(octet(0)->selectedText(), QStringLiteral("172"));
    EXPECT_EQ(exited.count(), 2);
}

TEST_F(EditIPAddrTest, ClicksOnADotOrThePanelPutTheCaretAtAFieldsEnd) {
    ip_->setText(QStringLiteral("1.22.133.4"));
    auto* dot1 = ip_->findChild<QLabel*>(QStringLiteral("dot1"));
    // The dot stands between the second and third octets; the click goes to the field on its left,
    // behind both digits of 22.
    QTest::mouseClick(dot1, Qt::LeftButton);
    EXPECT_EQ(focusedOctet(), 1);
    EXPECT_EQ(octet(1)->cursorPosition(), 2);
    EXPECT_FALSE(octet(1)->hasSelectedText());

    auto* panel = ip_->findChild<QFrame*>(QStringLiteral("panel"));
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(panel->width() - 2, 10));
    EXPECT_EQ(focusedOctet(), 3);
    EXPECT_EQ(octet(3)->cursorPosition(), 1);
}

}  // namespace
