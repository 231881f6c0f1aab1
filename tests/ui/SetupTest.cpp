// The Setup view: change marks and upload boxes, the page switch, and the Device and Outlets
// pages driven with keys and mouse.
#include <QCheckBox>
#include <QGroupBox>

#include "SetupFixture.h"

// Marks and ticks come from comparing the working copy with the reference, not from the fact that
// a key was pressed. In the two pages used here, upload box number is page index plus one: page 0
// goes with CheckBox1, page 1 with CheckBox2.
TEST_F(SetupTest, EditsMarkTheirPageAndTickItsUploadBoxUntilEditedBack) {
    openWithModel("Vtr-2E20-M");
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_EQ(caption(0), QStringLiteral("Device"));
    EXPECT_EQ(find<QLabel>("pageTitle0")->text(), QStringLiteral("File: new.vtrcfg"));

    retype("DeviceName", QStringLiteral("Rack 9"));
    EXPECT_EQ(caption(0), QStringLiteral("* Device"));
    EXPECT_TRUE(uploadBox(1));
    retype("DeviceName", QStringLiteral("Rack 99"));
    EXPECT_EQ(caption(0), QStringLiteral("* Device"));  // one mark, however often
    EXPECT_EQ(working().device().name(), QStringLiteral("Rack 99"));
    // A new configuration carries its model's name as device name, so typing that name restores
    // the reference value and both mark and tick go.
    retype("DeviceName", QStringLiteral("Vtr-2E20-M"));
    EXPECT_EQ(caption(0), QStringLiteral("Device"));
    EXPECT_FALSE(uploadBox(1));
    // Leaves the Device page edited on purpose; the checks after the switch to Outlets and back
    // depend on it.
    retype("DeviceName", QStringLiteral("Rack 9"));

    tabs()->setCurrentIndex(1);
    pick("outletSelect", 1);
    retype("outletName", QStringLiteral("Pump"));
    EXPECT_EQ(caption(1), QStringLiteral("* Outlets"));
    EXPECT_TRUE(uploadBox(2));
    // Row 1 of the picker is the second outlet, whose name in a new configuration is "Outlet2";
    // typing it again is therefore an edit taken back.
    retype("outletName", QStringLiteral("Outlet2"));
    EXPECT_EQ(caption(1), QStringLiteral("Outlets"));
    EXPECT_FALSE(uploadBox(2));
    EXPECT_TRUE(uploadBox(1));  // unmarking the Outlets page leaves the Device box alone
    EXPECT_EQ(caption(0), QStringLiteral("* Device"));

    // Back on the Device page the edit is still an edit: the device has the old name.
    tabs()->setCurrentIndex(0);
    EXPECT_EQ(caption(0), QStringLiteral("* Device"));
    // Typing the value the field already shows must keep the mark: if the switch had made the
    // working copy the new reference, "Rack 9" would count as unchanged here.
    retype("DeviceName", QStringLiteral("Rack 9"));
    EXPECT_EQ(caption(0), QStringLiteral("* Device"));
}

TEST_F(SetupTest, AfterASaveTheSavedStateIsTheReference) {
    openWithModel("Vtr-U15");
    retype("DeviceName", QStringLiteral("Saved"));
    ASSERT_EQ(caption(0), QStringLiteral("* Device"));
    form().configurationSaved(dir.filePath(QStringLiteral("saved.vtrcfg")));
    EXPECT_EQ(caption(0), QStringLiteral("Device"));
    EXPECT_TRUE(uploadBox(1));  // a save leaves the upload boxes as they were
    // Reads the title of a page that is not showing, since the new file name has to reach the
    // other pages too.
    EXPECT_EQ(find<QLabel>("pageTitle3")->text(), QStringLiteral("File: saved.vtrcfg"));

    tabs()->setCurrentIndex(1);
    tabs()->setCurrentIndex(0);
    // This was the unedited name before the save. The reference now holds "Saved", so the same
    // text is a change.
    retype("DeviceName", QStringLiteral("Vtr-U15"));
    EXPECT_EQ(caption(0), QStringLiteral("* Device"));
}

// Each row types a value, leaves the field with Tab and expects either no message or exactly one.
// The rows sit on the edges of the ranges: a console timeout of 0 passes although 29 does not, and
// the alarm limit of 15.0 is the model's rating.
TEST_F(SetupTest, DeviceFieldsAreCheckedWhenLeft) {
    openWithModel("Vtr-2U15-M");  // rating 15, two inputs, a modem
    const QString none;
    struct Case {
        const char* field;
        const char* typed;
        QString message;
        bool focusBack;
        const char* valid;  // typed afterwards so that the next case starts clean
    } cases[] = {
        {"ConsoleTimeout", "0", none, false, "0"},
        {"ConsoleTimeout", "29", "Console Timeout must be between 30 and 3600", true, "30"},
        {"ConsoleTimeout", "3601", "Console Timeout must be between 30 and 3600", true, "3600"},
        {"CountryCode", "263", none, false, "263"},
        {"CountryCode", "8", "Invalid Country Code. See manual for availabe codes", true, "9"},
        {"CycleTime", "", "Cycle Time must be beteen 1 and 99", true, "5"},
        {"CycleTime", "0", "Cycle Time must be beteen 1 and 99", true, "99"},
        {"DelayTime", "0", none, false, "0"},
        {"DelayTime", "", "A delay time (0-99) must be entered!", false, "3"},
        {"MainAHI", "15", none, false, "15"},
        {"MainAHI", "15.1", "High Alarm must be between 0.0 and 15.0", true, "12"},
        {"MainBLO", "16", "Low Alarm must be between 0.0 and 15.0", true, "1.5"},
        {"DeviceName", "", "Device Name requires a value", true, "Rack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
        // Shown messages accumulate, so without this a row would also see those of the rows before
        // it.
        MessageBox::clearShown();
        retype(c.field, QLatin1String(c.typed));
        leave();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
        } else {
            EXPECT_EQ(shownTexts(), QStringList{c.message});
            // Compares two booleans so that focus moving on is checked as well: the empty
            // DelayTime gives a message, yet the user is not sent back to the field.
            EXPECT_EQ(QApplication::focusWidget() == find<QWidget>(c.field), c.focusBack);
        }
        retype(c.field, QLatin1String(c.valid));
    }
    // These are the last valid entries of their fields in the table, so reordering or adding rows
    // can change them.
    EXPECT_EQ(working().device().countryCode(), 9);
    EXPECT_EQ(working().device().consoleTimeout(), 3600);
    EXPECT_FLOAT_EQ(working().device().mainBLow(), 1.5f);
}

TEST_F(SetupTest, ACountryCodeIsStoredModulo256) {
    openWithModel("Vtr-U15-M");
    // 263 = 256 + 7, so 7 remains. The value is read without leaving the field, because typing
    // alone stores it.
    retype("CountryCode", QStringLiteral("263"));
    EXPECT_EQ(working().device().countryCode(), 7);
}

TEST_F(SetupTest, TheUploadBoxStoresItsTickAndAnEmptiedDelayTimeKeepsTheLastNumberTyped) {
    openWithModel("Vtr-U15");
    auto* upload = find<QCheckBox>("UploadEnable");
    const int stored = working().device().uploadEnable();
    ASSERT_EQ(upload->isChecked(), stored == 1);
    QTest::mouseClick(upload, Qt::LeftButton);
    EXPECT_EQ(working().device().uploadEnable(), stored == 1 ? 0 : 1);
    EXPECT_EQ(caption(0), QStringLiteral("* Device"));
    // A second click on the same box takes the edit back.
    QTest::mouseClick(upload, Qt::LeftButton);
    EXPECT_EQ(working().device().uploadEnable(), stored);
    EXPECT_EQ(caption(0), QStringLiteral("Device"));

    // Not the value the field held when the user came to it: what was typed last.
    retype("DelayTime", QStringLiteral("3"));
    // Typed behind the 3 without selecting it first, which makes the entry 37.
    QTest::keyClicks(find<QLineEdit>("DelayTime"), QStringLiteral("7"));
    EXPECT_EQ(working().device().delayTime(), 37);
    QLineEdit* delay = find<QLineEdit>("DelayTime");
    delay->selectAll();
    QTest::keyClick(delay, Qt::Key_Delete);
    EXPECT_EQ(working().device().delayTime(), 37);
    // The third digit is refused, so both the field and the working copy end at 12.
    QTest::keyClicks(delay, QStringLiteral("123"));
    EXPECT_EQ(delay->text(), QStringLiteral("12")) << "two digits at most";
    EXPECT_EQ(working().device().delayTime(), 12);
}

TEST_F(SetupTest, FillingShowsTheAlarmsRoundedAndKeepsThemAsTheyAre) {
    openWindows();
    // Built by hand instead of with openWithModel, because the alarms must be in the working copy
    // before startConfiguration fills the page.
    MakeNewConfiguration(working(), *FindModel(QStringLiteral("Vtr-2U20")),
                         InstallationSettings::current());
    working().device().setMainAHigh(12.34f);
    working().device().setMainBLow(0.06f);
    form().startConfiguration(QString());
    EXPECT_EQ(text("MainAHI"), QStringLiteral("12.3"));
    EXPECT_EQ(text("MainBLO"), QStringLiteral("0.1"));
    // The fields show one decimal. If filling wrote the shown text back, 12.34 would become 12.3
    // and 0.06 would become 0.1.
    EXPECT_FLOAT_EQ(working().device().mainAHigh(), 12.34f);
    EXPECT_FLOAT_EQ(working().device().mainBLow(), 0.06f);
    EXPECT_EQ(form().referenceImage(), working());
    EXPECT_EQ(caption(0), QStringLiteral("Device"));
}

TEST_F(SetupTest, BaudRateMarksAgainstTheReferenceAndKeepsTheFlag) {
    openWithModel("Vtr-U15");
    ASSERT_EQ(find<QComboBox>("SerialBaudRate")->currentText(), QStringLiteral("115200"));
    // pick presses Home and then Down four times, so the rows between are passed on the way; only
    // the final 9600 counts.
    pick("SerialBaudRate", 4);
    EXPECT_EQ(working().device().baudRate(), 9600u);
    EXPECT_EQ(caption(0), QStringLiteral("* Device"));
    EXPECT_TRUE(form().baudRateChanged());
    pick("SerialBaudRate", 0);
    EXPECT_EQ(caption(0), QStringLiteral("Device"));
    EXPECT_FALSE(form().baudRateChanged());
}

TEST_F(SetupTest, TheModelDecidesMainBAndTheCountryCode) {
    const struct {
        const char* model;
        bool mainB;
        bool countryCode;
    } cases[] = {{"Vtr-2E20-M", true, true}, {"Vtr-E10", false, false}, {"Vtr-U20-M", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        openWithModel(c.model);
        // isVisibleTo asks whether the widget would show within the form, so the result does not
        // depend on the form itself being on screen.
        EXPECT_EQ(find<QGroupBox>("MainBGroup")->isVisibleTo(&form()), c.mainB);
        EXPECT_EQ(find<QWidget>("CountryCode")->isVisibleTo(&form()), c.countryCode);
        EXPECT_EQ(find<QWidget>("CountryCodeLabel")->isVisibleTo(&form()), c.countryCode);
        // Gives the next model new windows, so that nothing shown or hidden for this one carries
        // over.
        windows.reset();
    }
}

TEST_F(SetupTest, OutletsKeepTheirPickWhenRenamedAndStoreTheInitialState) {
    openWithModel("Vtr-2U20-M");
    tabs()->setCurrentIndex(1);
    EXPECT_EQ(find<QComboBox>("outletSelect")->count(), 8);
    pick("outletSelect", 2);
    retype("outletName", QStringLiteral("Pump"));
    QComboBox* outlets = find<QComboBox>("outletSelect");
    EXPECT_EQ(outlets->itemText(2), QStringLiteral("Pump"));
    EXPECT_EQ(outlets->currentIndex(), 2);
    // Picker rows count from 0 and outlets from 1: row 2 is outlet 3.
    EXPECT_EQ(working().outlet(3).name(), QStringLiteral("Pump"));

    pick("initialStateCB", 2);  // "Off"
    EXPECT_EQ(working().outlet(3).initialState(), 3);
    pick("outletSelect", 0);
    EXPECT_EQ(text("outletName"), working().outlet(1).name());

    retype("outletName", QString());
    leave();
    // Nothing cleared the messages earlier in this test, so the single entry also shows that
    // renaming to "Pump" raised none.
    EXPECT_EQ(shownTexts(), QStringList{"Outlet Name requires a value"});
}

TEST_F(SetupTest, ThePageSwitchFillsThePageShownAndRechecksSyslog) {
    openWithModel("Vtr-U15");
    // Both changes bypass the widgets, so only the page switch can bring them to the screen.
    working().outlet(1).setName(QStringLiteral("Changed"));
    // Flips the flag rather than setting it, so it differs from the reference whatever the new
    // configuration holds.
    working().syslog().setEnabled(working().syslog().enabled() ? 0 : 1);
    tabs()->setCurrentIndex(1);
    EXPECT_EQ(text("outletName"), QStringLiteral("Changed"));
    // Page 10 is never opened here; its mark comes from the switch to page 1.
    EXPECT_EQ(caption(10), QStringLiteral("* Syslog"));
}
