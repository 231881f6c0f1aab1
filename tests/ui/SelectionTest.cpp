// The selected device as the user meets it with mouse and keyboard: what is highlighted is what
// the window acts on, during an exchange nothing redirects it, and closing the window while a
// device is silent ends everything quietly.
#include <QElapsedTimer>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>

#include "GuiFixture.h"
#include "ui/TuploadDLG.h"

namespace {

// The windows over one listed device with saved credentials that never answers.
class SilentDeviceTest : public GuiTest {
  protected:
    void openWithSilentDevice() {
        SimulatedDevice& mute = addDevice(2, QStringLiteral("Mute"));
        SimFaults faults;
        faults.reply = SimFaults::Reply::None;
        mute.setFaults(faults);
        seedStore({listed(mute, QStringLiteral("Mute"))});
        openWindows();
    }
};

}  // namespace

TEST_F(GuiTest, EveryLeftClickOnAnItemSelectsItAgain) {
    SimulatedDevice& rack = addDevice(2, QStringLiteral("Rack"));
    seedStore({listed(rack, QStringLiteral("Rack")),
               record(QStringLiteral("Spare"), QStringLiteral("127.0.0.3"))});
    openWindows();

    clickItem(QStringLiteral("Rack"));
    clickItem(QStringLiteral("Rack"));  // a second try logs in again
    EXPECT_EQ(rack.log().count('C', 1), 2);

    // A right press selects quietly; the following left click on the same item runs the
    // selection, so the Connect view follows the highlight.
    clickItem(QStringLiteral("Spare"), Qt::RightButton);
    find<QMenu>("itemPopup")->close();
    EXPECT_EQ(text("ipDisplay"), rack.address().toString());
    clickItem(QStringLiteral("Spare"));
    EXPECT_EQ(text("ipDisplay"), QStringLiteral("127.0.0.3"));
    EXPECT_EQ(view(), QStringLiteral("Connect"));

    // Login with the save box ticked writes into the device that is highlighted.
    type("controlUSER", QStringLiteral("spare-user"));
    type("controlPASS", QStringLiteral("pw"));
    find<QCheckBox>("controlSavePass")->setChecked(true);
    click("loginBtn");
    EXPECT_EQ(stored(1).userName(), QStringLiteral("spare-user"));
    EXPECT_EQ(stored(0).userName(), kAdminName);
}

TEST_F(GuiTest, CtrlClickAndEmptySpaceKeepTheHighlightAndNoHighlightDeletesNothing) {
    seedStore({record(QStringLiteral("one"), QStringLiteral("127.0.0.2")),
               record(QStringLiteral("two"), QStringLiteral("127.0.0.3"))});
    openWindows();
    clickItem(QStringLiteral("two"));
    const QRect two = list()->visualItemRect(list()->item(1));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, two.center());
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 300));
    ASSERT_EQ(list()->selectedItems().size(), 1);
    EXPECT_EQ(list()->selectedItems().first()->text(), QStringLiteral("two"));

    MessageBox::setNextAnswer(MessageBox::No);
    click("Button6");
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Are you sure you want to delete two"));

    // Without a highlighted item the delete does nothing, whatever item is current.
    MessageBox::clearShown();
    list()->clearSelection();
    ASSERT_NE(list()->currentItem(), nullptr);
    click("Button6");
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
    EXPECT_EQ(storedCount(), 2);
}

TEST_F(GuiTest, KeysDuringAnExchangeAreRefusedAndTheHighlightStays) {
    SimulatedDevice& slow = addDevice(2, QStringLiteral("Slow"));
    SimFaults faults;
    faults.replyDelayMs = 400;
    slow.setFaults(faults);
    seedStore({listed(slow, QStringLiteral("Slow")),
               record(QStringLiteral("Tail"), QStringLiteral("127.0.0.3"))});
    openWindows();

    int beepsBefore = -1;
    QTimer::singleShot(150, &form(), [&] {
        beepsBefore = MessageBox::beepCount();
        QTest::keyClick(list(), Qt::Key_Down);
        QTest::keyClick(list(), Qt::Key_End);
        QTest::keyClick(&form(), Qt::Key_L, Qt::AltModifier);  // "&Login"
    });
    clickItem(QStringLiteral("Slow"));
    EXPECT_EQ(MessageBox::beepCount(), beepsBefore + 3);
    EXPECT_EQ(slow.log().count('C', 1), 1);
    ASSERT_EQ(list()->selectedItems().size(), 1);
    EXPECT_EQ(list()->selectedItems().first()->text(), QStringLiteral("Slow"));
    EXPECT_EQ(text("ipDisplay"), slow.address().toString());
    EXPECT_EQ(view(), QStringLiteral("Control"));

    // Afterwards the keyboard selects as usual.
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(list()->selectedItems().first()->text(), QStringLiteral("Tail"));
    EXPECT_EQ(text("ipDisplay"), QStringLiteral("127.0.0.3"));
}

TEST_F(GuiTest, TimeEntriesLetTabAndDeleteThrough) {
    openWindows();
    find<QWidget>("theControls")->show();
    form().ShowControlView();
    QLineEdit* delay = find<QLineEdit>("controlDelay");
    type("controlDelay", QStringLiteral("12"));
    delay->setFocus();
    delay->setCursorPosition(0);
    QTest::keyClick(delay, Qt::Key_Delete);
    EXPECT_EQ(delay->text(), QStringLiteral("2"));
    QTest::keyClick(delay, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("ControlCycle"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), delay);
    EXPECT_EQ(MessageBox::beepCount(), 0);
    QTest::keyClicks(delay, QStringLiteral(" "));
    EXPECT_EQ(delay->text(), QStringLiteral("2"));
    EXPECT_EQ(MessageBox::beepCount(), 1);
}

TEST_F(GuiTest, AnEmptyAddressGetsTheUsersMessageNotAnInternalOne) {
    openWindows();
    // The add dialog's Ok with nothing typed, and a reboot forced with no device address.
    click("AddVtr");
    press(addDialog(), "okBTN");
    form().rbButtonClick();
    EXPECT_EQ(shownTexts(), (QStringList{"Invalid IP Address", "Invalid IP Address"}));
    EXPECT_TRUE(addDialog().isVisible());
}

TEST_F(SilentDeviceTest, ClosingTheWindowDuringAnExchangeEndsItQuietly) {
    openWithSilentDevice();

    QTimer::singleShot(200, &form(), [&] { form().close(); });
    QElapsedTimer clock;
    clock.start();
    clickItem(QStringLiteral("Mute"));
    EXPECT_LT(clock.elapsed(), 2500);  // the exchange would wait 3,000 ms for the device
    EXPECT_FALSE(form().isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::qWait(3200);  // past the exchange's bound: its end shows nothing
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
}

TEST_F(SilentDeviceTest, DestroyingTheWindowsDuringAnExchangeIsSafe) {
    openWithSilentDevice();

    QTimer::singleShot(200, [&] { windows.reset(); });
    const QRect rect = list()->visualItemRect(list()->item(0));
    // Only the press: the list is gone before a release could reach it.
    QTest::mousePress(list()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    EXPECT_EQ(windows, nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::qWait(3200);
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
}

TEST_F(GuiTest, PageTitlesNameTheFileWithoutItsFolders) {
    openWindows();
    form().setCurrentFileName(QStringLiteral("/home/op/configs/rack2.vtrcfg"));
    EXPECT_EQ(find<QLabel>("pageTitle0")->text(), QStringLiteral("File: rack2.vtrcfg"));
    form().setCurrentFileName(QStringLiteral("C:\\configs\\lab.vtrcfg"));
    EXPECT_EQ(find<QLabel>("pageTitle12")->text(), QStringLiteral("File: lab.vtrcfg"));
}

TEST_F(GuiTest, TheRebuiltListShowsItsFirstItems) {
    std::vector<DeviceRecord> records;
    for (int i = 0; i < 40; ++i)
        records.push_back(record(QStringLiteral("Bar %1").arg(i, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("127.0.1.%1").arg(i + 1)));
    seedStore(records);
    openWindows();
    list()->scrollToBottom();
    clickItem(QStringLiteral("Bar 39"));
    ASSERT_GT(list()->verticalScrollBar()->value(), 0);
    MessageBox::setNextAnswer(MessageBox::Yes);
    click("Button6");
    EXPECT_EQ(list()->count(), 39);
    EXPECT_EQ(list()->verticalScrollBar()->value(), 0);
}
