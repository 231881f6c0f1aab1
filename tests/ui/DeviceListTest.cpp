// The main window's frame, the device list and its commands, and the device dialogs.
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>

#include "GuiFixture.h"
#include "ui/TAboutBox.h"
#include "ui/TEditDLG.h"
#include "ui/TdownloadDLG.h"
#include "ui/TuploadDLG.h"
#include "widgets/DeviceListBox.h"

namespace {

// Drives the main window and its dialogs through the GuiTest fixture and compares what is shown,
// what the store holds and which message boxes came up. Records are seeded before openWindows,
// because the window loads its list from the store when it opens. List rows follow the names while
// stored() counts slots in the file, so the same device can have two different numbers. Answers to
// questions and entries for modal dialogs are prepared before the call that needs them. The helper
// here samples a row's background from a grab of the viewport, which shows the marks as painted.
QRgb pixelOf(QListWidget* list, int row) {
    const QRect rect = list->visualItemRect(list->item(row));
    const QImage image = list->viewport()->grab().toImage();
    // Right of any text, inside the item.
    return image.pixel(rect.right() - 4, rect.center().y());
}

}  // namespace

TEST_F(GuiTest, StartsInTheConnectViewWithTheWindowAsDrawn) {
    openWindows();
    EXPECT_EQ(form().windowTitle(), QStringLiteral("Voltaro Setup"));
    EXPECT_EQ(form().centralWidget()->width(), TForm1::kClientWidth);
    // The status bar is part of the client height, so the central widget gets only what the bar
    // leaves.
    EXPECT_EQ(form().centralWidget()->height() + form().statusBar()->height(),
              TForm1::kClientHeight);
    EXPECT_EQ(view(), QStringLiteral("Connect"));
    EXPECT_TRUE(find<QToolButton>("ConnectButton")->isChecked());
    // Setup cannot be chosen until a configuration has been shown; ShowSetupView is what opens the
    // way to it.
    EXPECT_FALSE(find<QToolButton>("SetupButton")->isEnabled());
    EXPECT_FALSE(find<QWidget>("theControls")->isVisibleTo(&form()));
    EXPECT_FALSE(find<QWidget>("ControlIP")->isVisibleTo(&form()));
    EXPECT_EQ(find<QTabWidget>("pagecontrol1")->count(), TForm1::kPageCount);
    EXPECT_EQ(find<QLabel>("pageTitle0")->text(), QStringLiteral("File: "));
    EXPECT_FALSE(find<QPushButton>("rbButton")->isEnabled());  // no device, no reboot due
    EXPECT_EQ(find<QLabel>("statusPanel0")->frameShape(), QFrame::Panel);
    EXPECT_EQ(find<QPushButton>("Button6")->text(), QStringLiteral("D&elete Voltaro "));
    EXPECT_EQ(find<QMenu>("New1")->actions().size(), 16);
    // QFontInfo reports the font really in use, not the one asked for, so these two checks fail
    // where the family is neither installed nor provided by the test set-up.
    EXPECT_EQ(QFontInfo(form().font()).family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(QFontInfo(windows->aboutBox().font()).family(), QStringLiteral("MS Sans Serif"));
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

// Numbers in names count by their value: a fleet of "Bar 1" to "Bar 100" lists in its order.
TEST_F(GuiTest, NumbersInNamesAreComparedByValue) {
    // Plain text order would put "Bar 10" before "bar 2"; by value 2 comes before 10. In "Rack 2
    // Bar 10" and "Rack 10" the first number decides, 2 against 10. "bar 2" and "Bar 02" are equal
    // in value and differ only in case and a leading zero; they are expected in the order in which
    // they are seeded.
    const QStringList names = {"Bar 100", "bar 2",   "Bar 10",        "Bar 1", "Rack 2 Bar 9",
                               "Bar 02",  "Rack 10", "Rack 2 Bar 10", "Bar",   "Bar 1a"};
    std::vector<DeviceRecord> records;
    for (int i = 0; i < names.size(); ++i)
        records.push_back(record(names[i], QStringLiteral("127.0.0.%1").arg(i + 2)));
    seedStore(records);
    openWindows();
    EXPECT_EQ(listTexts(), (QStringList{"Bar", "Bar 1", "Bar 1a", "bar 2", "Bar 02", "Bar 10",
                                        "Bar 100", "Rack 2 Bar 9", "Rack 2 Bar 10", "Rack 10"}));
}

TEST_F(GuiTest, ListsByNameWithoutCaseAndColoursTheMarks) {
    DeviceRecord beta = record(QStringLiteral("beta"), QStringLiteral("127.0.0.2"));
    DeviceRecord alpha = record(QStringLiteral("Alpha"), QStringLiteral("127.0.0.3"));
    alpha.setIsNew(true);
    DeviceRecord gamma = record(QStringLiteral("gamma"), QStringLiteral("127.0.0.4"));
    gamma.setRebootPending(true);
    // The slots are beta 0, Alpha 1 and gamma 2, while the rows are Alpha 0, beta 1 and gamma 2.
    // That is why Alpha is row 0 for pixelOf but stored(1) below.
    seedStore({beta, alpha, gamma});
    openWindows();

    ASSERT_EQ(listTexts(), (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(pixelOf(list(), 0), qRgb(230, 254, 254));  // new
    EXPECT_EQ(pixelOf(list(), 2), qRgb(255, 0, 0));      // waiting for a reboot
    // A row without a mark shows the palette's base colour, whatever the style makes of it.
    EXPECT_EQ(pixelOf(list(), 1), list()->palette().color(QPalette::Base).rgb());

    clickItem(QStringLiteral("gamma"));  // no credentials: nothing is sent
    // Selection does not hide the mark: a device waiting for a reboot turns from full red to a
    // darker red.
    EXPECT_EQ(pixelOf(list(), 2), qRgb(128, 0, 0));
    EXPECT_TRUE(find<QPushButton>("rbButton")->isEnabled());
    EXPECT_EQ(text("ipDisplay"), QStringLiteral("127.0.0.4"));
    EXPECT_EQ(view(), QStringLiteral("Connect"));

    clickItem(QStringLiteral("Alpha"));  // the first selection ends "new", also in the store
    EXPECT_FALSE(find<QPushButton>("rbButton")->isEnabled());
    EXPECT_FALSE(stored(1).isNew());
    // The selection moves on to beta so that row 0 is painted unselected; it then shows the plain
    // base colour, since Alpha is no longer new.
    clickItem(QStringLiteral("beta"));
    EXPECT_EQ(pixelOf(list(), 0), list()->palette().color(QPalette::Base).rgb());
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

TEST_F(GuiTest, RightPressChoosesThePopUpBySpotAndSelectsQuietly) {
    // The record has credentials, so the empty ipDisplay below cannot be put down to a lack of
    // them.
    seedStore({record(QStringLiteral("one"), QStringLiteral("127.0.0.2"), "u", "p")});
    openWindows();
    clickItem(QStringLiteral("one"), Qt::RightButton);
    EXPECT_EQ(list()->property("attachedPopup").toString(), QStringLiteral("itemPopup"));
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(text("ipDisplay"), QString());  // selecting this way logs nothing in
    find<QMenu>("itemPopup")->close();

    // With a single row in the list, a point 300 pixels down lies on the empty part of the
    // viewport, which brings the other pop-up.
    QTest::mouseClick(list()->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(20, 300));
    EXPECT_EQ(list()->property("attachedPopup").toString(), QStringLiteral("noItemPopup"));
    QStringList captions;
    for (QAction* action : find<QMenu>("noItemPopup")->actions())
        captions << action->text();
    EXPECT_EQ(captions, (QStringList{"&Add Voltaro", "D&iscover", "&Clear List"}));
    find<QMenu>("noItemPopup")->close();
}

TEST_F(GuiTest, DeleteAndClearAskFirstAndOnlyYesGoesOn) {
    seedStore({record(QStringLiteral("beta"), QStringLiteral("127.0.0.2")),
               record(QStringLiteral("Alpha"), QStringLiteral("127.0.0.3"))});
    openWindows();
    clickItem(QStringLiteral("beta"));
    // The answer is set before the click because the question is asked and answered inside it.
    MessageBox::setNextAnswer(MessageBox::No);
    click("Button6");
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Are you sure you want to delete beta"));
    EXPECT_TRUE(MessageBox::last().beeped);
    EXPECT_EQ(listTexts().size(), 2);

    MessageBox::setNextAnswer(MessageBox::Yes);
    click("Button6");
    EXPECT_EQ(listTexts(), QStringList{"Alpha"});
    // Yes removes the record from the store as well as the row, and the checks below see that no
    // trace of the deleted device stays selected or displayed.
    EXPECT_EQ(storedCount(), 1);
    EXPECT_EQ(text("ipDisplay"), QString());
    EXPECT_EQ(view(), QStringLiteral("Connect"));
    EXPECT_EQ(list()->selectedItems().size(), 0);

    MessageBox::setNextAnswer(MessageBox::No);
    click("Button7");
    // The comparison is exact, and the two lines of the text are separated by \r, not \n.
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Delete all Voltaros\rAre You Sure?"));
    EXPECT_EQ(listTexts().size(), 1);
    MessageBox::setNextAnswer(MessageBox::Yes);
    click("Button7");
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(storedCount(), 0);
}

TEST_F(GuiTest, EditWritesAddressAndCredentialsOfTheSelectedDevice) {
    seedStore({record(QStringLiteral("one"), QStringLiteral("127.0.0.2"))});
    openWindows();
    clickItem(QStringLiteral("one"));
    TEditDLG& edit = windows->editDLG();
    // Edit1Click does not return until the dialog is closed, so the entries are made from a zero
    // timer that fires in the dialog's own event loop. The press at the end is what lets the call
    // return.
    QTimer::singleShot(0, &edit, [&] {
        EXPECT_EQ(address(edit, "IPAddress")->text(), QStringLiteral("127.0.0.2"));
        address(edit, "IPAddress")->setText(QStringLiteral("127.0.0.9"));
        line(edit, "uName")->setText(QStringLiteral("a-user-name-longer-than-twenty"));
        line(edit, "Password")->setText(QStringLiteral("pw"));
        press(edit, "SaveBTN");
    });
    form().Edit1Click();
    EXPECT_EQ(text("ipDisplay"), QStringLiteral("127.0.0.9"));
    EXPECT_EQ(stored(0).ipText(), QStringLiteral("127.0.0.9"));
    // User names are held to 20 characters: of the 30 typed, "a-user-name-longer-t" remains, both
    // in the store and in the window's own entry.
    EXPECT_EQ(stored(0).userName(), QStringLiteral("a-user-name-longer-t"));
    EXPECT_EQ(text("controlUSER"), QStringLiteral("a-user-name-longer-t"));
    // The dialog changes address and credentials only; the name stays as seeded.
    EXPECT_EQ(stored(0).name(), QStringLiteral("one"));

    QTimer::singleShot(0, &edit, [&] { press(edit, "CancelBTH"); });
    form().Edit1Click();
    // After Cancel the record still has the password from the first save.
    EXPECT_EQ(stored(0).password(), QStringLiteral("pw"));
}

TEST_F(GuiTest, UploadDialogTakesTheSelectedDevicesAddressAndCredentials) {
    seedStore({record(QStringLiteral("one"), QStringLiteral("127.0.0.2"))});
    openWindows();
    TuploadDLG& upload = windows->uploadDLG();
    // The tick is set before the dialog is first shown. It has to survive both openings and go
    // only when ClearUploadSelection is called.
    box(upload, "CheckBox3")->setChecked(true);
    click("uploadBtn");
    ASSERT_TRUE(upload.isVisible());
    EXPECT_EQ(address(upload, "ipAddress")->text(), QString());  // no device selected
    upload.hide();

    // Selecting a device passes its address to the download dialog at once, but the user name
    // already typed there must stay.
    line(windows->downloadDLG(), "userName")->setText(QStringLiteral("earlier"));
    clickItem(QStringLiteral("one"));
    EXPECT_EQ(address(windows->downloadDLG(), "ipAddress")->text(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(line(windows->downloadDLG(), "userName")->text(), QStringLiteral("earlier"));
    // The record was seeded without credentials, so what the upload dialog shows below can only
    // come from these two entries of the window.
    type("controlUSER", QStringLiteral("someone"));
    type("controlPASS", QStringLiteral("secret"));
    click("uploadBtn");
    EXPECT_EQ(address(upload, "ipAddress")->text(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(line(upload, "uName")->text(), QStringLiteral("someone"));
    EXPECT_EQ(line(upload, "uPass")->text(), QStringLiteral("secret"));
    EXPECT_TRUE(box(upload, "CheckBox3")->isChecked());
    upload.ClearUploadSelection(TuploadDLG::kAllSelections);
    EXPECT_FALSE(box(upload, "CheckBox3")->isChecked());
    press(upload, "Button2");
    EXPECT_FALSE(upload.isVisible());
}

TEST_F(GuiTest, AboutBoxShowsNameAndVersionAndEnterClosesIt) {
    openWindows();
    form().About1Click();
    TAboutBox& about = windows->aboutBox();
    ASSERT_TRUE(about.isVisible());
    EXPECT_EQ(about.ProductName->text(), QStringLiteral("Voltaro Setup and Control Utility"));
    EXPECT_EQ(about.Version->text(), QStringLiteral("v1.50.110"));
    QTest::keyClick(&about, Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(GuiTest, AStoreThatCannotBeOpenedLeavesAnEmptyList) {
    // A folder under the store's file name makes opening fail without relying on file permissions,
    // which would not stop a privileged user.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("VtrList.vtrData")));  // a folder, not a file
    openWindows();
    // The order counts: the store reports first and the window after it, and the checks on first()
    // and last() rest on that.
    EXPECT_EQ(shownTexts(),
              (QStringList{"Could not open the file", "Could not open the Voltaro list"}));
    // The store's own message is a plain box, the window's an error box.
    EXPECT_EQ(MessageBox::shown().first().kind, MessageBox::Kind::Plain);
    EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Error);
    EXPECT_EQ(list()->count(), 0);
}

TEST_F(GuiTest, ALongListScrollsItemByItem) {
    std::vector<DeviceRecord> records;
    // The numbers are padded to two digits, "Bar 00" to "Bar 39". All records share one address,
    // which the list accepts.
    for (int i = 0; i < 40; ++i)
        records.push_back(record(QStringLiteral("Bar %1").arg(i, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("127.0.0.2")));
    seedStore(records);
    openWindows();
    ASSERT_EQ(list()->count(), 40);
    list()->scrollToBottom();
    QListWidgetItem* last = list()->item(39);
    EXPECT_EQ(last->text(), QStringLiteral("Bar 39"));
    const QRect rect = list()->visualItemRect(last);
    EXPECT_EQ(rect.height(), DeviceListBox::kItemHeight);
    // The last row must be wholly visible, not cut off at the lower edge, and the hit test below
    // must find it where it is drawn.
    EXPECT_TRUE(list()->viewport()->rect().contains(rect));
    EXPECT_EQ(list()->itemAt(rect.center()), last);
}

TEST_F(GuiTest, SetupStaysReachableOnceAConfigurationIsShown) {
    openWindows();
    // The view is shown directly, without reading a configuration from a device. From then on the
    // Setup button stays enabled even while Connect is the view.
    form().ShowSetupView();
    EXPECT_EQ(view(), QStringLiteral("Setup"));
    EXPECT_TRUE(find<QToolButton>("SetupButton")->isChecked());
    click("ConnectButton");
    EXPECT_EQ(view(), QStringLiteral("Connect"));
    EXPECT_FALSE(find<QToolButton>("SetupButton")->isChecked());
    click("SetupButton");
    EXPECT_EQ(view(), QStringLiteral("Setup"));
    EXPECT_TRUE(find<QToolButton>("SetupButton")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("ConnectButton")->isChecked());
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

// Another program (vtrctl devices remove) changes the list while the window shows it: the
// window's next change by slot number is refused rather than hitting the wrong device, and the
// list is shown again as the file holds it, so that the change can be repeated.
TEST_F(GuiTest, AListChangedByAnotherProgramIsReadAgainRatherThanWrittenAtTheWrongSlot) {
    // The marks on Alpha and gamma make a wrong write visible: selecting a new device clears its
    // mark by slot, so a lost mark tells which record was hit.
    DeviceRecord alpha = record(QStringLiteral("Alpha"), QStringLiteral("127.0.0.2"));
    alpha.setIsNew(true);
    DeviceRecord gamma = record(QStringLiteral("gamma"), QStringLiteral("127.0.0.4"));
    gamma.setIsNew(true);
    seedStore({alpha, record(QStringLiteral("beta"), QStringLiteral("127.0.0.3")), gamma});
    openWindows();
    ASSERT_EQ(listTexts(), (QStringList{"Alpha", "beta", "gamma"}));
    {
        // The second store lives only in this block, so it is gone before the window touches the
        // file again.
        DeviceStore other;
        ASSERT_TRUE(other.OpenDeviceStore(storePath()));
        // Slot 1 is beta. Removing it moves gamma from slot 2 to slot 1, while the window still
        // counts gamma as slot 2.
        other.DeleteDevice(1);
    }

    clickItem(QStringLiteral("gamma"));  // was slot 2, which no longer exists
    EXPECT_TRUE(shownTexts().join('\n').contains("was changed by another program"))
        << shownTexts().join('\n').toStdString();
    EXPECT_EQ(listTexts(), (QStringList{"Alpha", "gamma"}));
    // Both marks are still there, so the refused change reached no record.
    EXPECT_TRUE(stored(0).isNew());
    EXPECT_TRUE(stored(1).isNew());

    // The earlier message is dropped so that the second click is judged alone. The window has read
    // the list again, and the change now lands on slot 1, where gamma is.
    MessageBox::clearShown();
    clickItem(QStringLiteral("gamma"));
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
    EXPECT_TRUE(stored(0).isNew());
    EXPECT_FALSE(stored(1).isNew());
}
