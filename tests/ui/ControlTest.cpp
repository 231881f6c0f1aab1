// Login, the status display, outlet commands and the auto-refresh against simulated devices.
#include <QApplication>
#include <QTimer>

#include "GuiFixture.h"

namespace {

// One device layout and the display expected for it. Bit n - 1 of `present` stands for outlet n:
// 0x8A has bits 1, 3 and 7 set, which gives outlets 2, 4 and 8.
struct RowCase {
    quint8 present;
    const char* model;
    std::vector<int> outlets;  // shown, in row order
    const char* firstLabel;
    bool secondInput;
};

}  // namespace

// Clicking a list item whose record holds a name and password is enough to log in; no login button
// is pressed here. Each case then compares all eight outlet positions with the expected list, so
// an outlet shown by mistake fails as well as a missing one.
TEST_F(GuiTest, SavedCredentialsLogInAndPackThePresentOutletsIntoRows) {
    const RowCase cases[] = {
        {0x8A, "Vtr-U15", {2, 4, 8}, "Current 1-8", false},
        {0xFF, "Vtr-2E20", {1, 2, 3, 4, 5, 6, 7, 8}, "Current 1-4", true},
    };
    // Goes up with each case, so every device has a host number and a list name of its own.
    int host = 2;
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.model);
        SimulatedDevice& device =
            addDevice(host, QStringLiteral("Rack %1").arg(host), c.present, QLatin1String(c.model));
        device.setOutletState(c.outlets.front(), 1);
        DeviceRecord r = record(QStringLiteral("Rack %1").arg(host), device.address().toString(),
                                kAdminName, kAdminPassword);
        r.setIdentity(device.identity());
        // The windows of the previous case go before the store is seeded again, so that the new
        // ones open on this case's record.
        windows.reset();
        seedStore({r});
        openWindows();

        clickItem(QStringLiteral("Rack %1").arg(host));
        EXPECT_EQ(view(), QStringLiteral("Control"));
        EXPECT_TRUE(find<QWidget>("theControls")->isVisible());
        EXPECT_EQ(text("CurrentText1"), QLatin1String(c.firstLabel));
        EXPECT_EQ(find<QWidget>("CurrentStatus2")->isVisible(), c.secondInput);
        EXPECT_EQ(find<QWidget>("CurrentText2")->isVisible(), c.secondInput);
        for (int i = 0; i < Protocol::kOutletCount; ++i) {
            const QByteArray panelName = "status" + QByteArray::number(i);
            const QByteArray boxName = "outletCB" + QByteArray::number(i);
            QWidget* panel = find<QWidget>(panelName.constData());
            QCheckBox* box = find<QCheckBox>(boxName.constData());
            // Widget names count from 0 and outlets from 1, hence i + 1.
            const auto at = std::find(c.outlets.begin(), c.outlets.end(), i + 1);
            if (at == c.outlets.end()) {
                EXPECT_FALSE(panel->isVisible()) << i;
                EXPECT_FALSE(box->isVisible()) << i;
                continue;
            }
            // The row is the place among the present outlets, not the outlet number. Outlet 8 of
            // the first case is third in its list, so row 2: its panel lies at 28 * 2 + 10 = 66
            // and its box at 69.
            const int row = static_cast<int>(at - c.outlets.begin());
            EXPECT_TRUE(panel->isVisible()) << i;
            EXPECT_EQ(panel->y(), 28 * row + 10) << i;
            EXPECT_EQ(box->y(), 28 * row + 13) << i;
            EXPECT_EQ(box->text(), device.image().outlet(i + 1).name()) << i;
        }
        // The outlet switched on above: for the first case outlet 2, so the label is status1.
        const QLabel* first =
            find<QLabel>(("status" + QByteArray::number(c.outlets.front() - 1)).constData());
        EXPECT_EQ(first->text(), QStringLiteral("On"));
        EXPECT_EQ(first->palette().color(QPalette::Window), QColor(149, 209, 120));
        // Exactly one such request: a login that asked the device twice would fail here.
        EXPECT_EQ(device.log().count('C', 1), 1);
        EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
        ++host;
    }
}

// The login is tried twice with the same wrong password, first by selecting the item and then by
// the button. Both must end in the same message and leave the Connect view showing.
TEST_F(GuiTest, RefusedCredentialsLeaveTheViewAndTheStoreAsTheyWere) {
    SimulatedDevice& device = addDevice(2, QStringLiteral("Rack"));
    DeviceRecord r = record(QStringLiteral("Rack"), device.address().toString(), kAdminName,
                            QStringLiteral("wrong"));
    seedStore({r});
    openWindows();
    clickItem(QStringLiteral("Rack"));
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Invalid User Name or Password"));
    EXPECT_TRUE(MessageBox::last().beeped);
    EXPECT_EQ(view(), QStringLiteral("Connect"));
    // isVisibleTo() looks at the panel's own state up to the form, so the check does not depend on
    // the form itself being on screen.
    EXPECT_FALSE(find<QWidget>("theControls")->isVisibleTo(&form()));
    EXPECT_EQ(storedCount(), 1);

    // Emptied so that the exact comparison below sees only what the button causes.
    MessageBox::clearShown();
    click("loginBtn");
    // This message, and not the one about missing entries, shows that the button still had a name
    // and a password to send.
    EXPECT_EQ(shownTexts(), QStringList{"Invalid User Name or Password"});
    EXPECT_EQ(view(), QStringLiteral("Connect"));
}

// Goes through three refusals in turn: no address, the broadcast address, and a user name without
// a password. The device's empty log at the end shows that none of them sent it a request.
TEST_F(GuiTest, LoginChecksTheAddressAndTheCredentialsBeforeSending) {
    SimulatedDevice& device = addDevice(2, QStringLiteral("Rack"));
    seedStore({record(QStringLiteral("Broadcast"), QStringLiteral("255.255.255.255")),
               record(QStringLiteral("Rack"), device.address().toString())});
    openWindows();

    click("ControlButton");  // nothing selected: no address
    EXPECT_EQ(shownTexts(), QStringList{"Invalid IP Address"});
    EXPECT_EQ(view(), QStringLiteral("Connect"));
    // A refused change of view must also put the buttons back, or the pressed one would disagree
    // with the view.
    EXPECT_TRUE(find<QToolButton>("ConnectButton")->isChecked());
    EXPECT_FALSE(find<QToolButton>("ControlButton")->isChecked());

    clickItem(QStringLiteral("Broadcast"));
    type("controlUSER", kAdminName);
    type("controlPASS", kAdminPassword);
    MessageBox::clearShown();
    click("loginBtn");
    EXPECT_EQ(shownTexts(), QStringList{"Invalid IP Address"});

    clickItem(QStringLiteral("Rack"));
    // Only the name is typed. The password entered for the other device must not carry over, or
    // this login would go out.
    type("controlUSER", kAdminName);
    MessageBox::clearShown();
    click("loginBtn");
    EXPECT_EQ(shownTexts(), QStringList{"You must enter a user name and password"});
    EXPECT_EQ(device.log().size(), 0);
}

TEST_F(GuiTest, AFirstLoginAddsTheDeviceAndALongUserNameIsCutToItsField) {
    SimulatedDevice& device = addDevice(2, QStringLiteral("Fresh"));
    openWindows();
    form()
        .findChild<CEditIPAddr*>(QStringLiteral("ControlIP"))
        ->setText(device.address().toString());
    // The tail alone has 22 characters, so the name is over the limit of 20 whatever the
    // administrator is called.
    const QString longName = kAdminName + QStringLiteral("-with-a-very-long-tail");
    type("controlUSER", longName);
    type("controlPASS", kAdminPassword);
    click("loginBtn");
    ASSERT_EQ(device.log().size(), 1);
    EXPECT_EQ(device.log().last().userName, longName.left(20));
    // The device refuses the cut name; nothing is added.
    EXPECT_EQ(storedCount(), 0);

    type("controlUSER", kAdminName);
    type("controlPASS", kAdminPassword);
    MessageBox::clearShown();
    click("loginBtn");
    ASSERT_EQ(storedCount(), 1);
    // Nobody typed this name; it is the one the simulated device was given.
    EXPECT_EQ(stored(0).name(), QStringLiteral("Fresh"));
    EXPECT_EQ(stored(0).ipText(), device.address().toString());
    EXPECT_TRUE(stored(0).isNew());
    // The record is added without the credentials just used, and the entry fields are emptied too.
    EXPECT_EQ(stored(0).userName(), QString());
    EXPECT_EQ(listTexts(), QStringList{"Fresh"});
    EXPECT_EQ(view(), QStringLiteral("Control"));
    EXPECT_EQ(text("controlUSER"), QString());
    EXPECT_EQ(text("ipDisplay"), QString());
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

// The click on the item returns only after the exchange, so the clicks made during it come from a
// timer. It fires at 150 ms, well inside the reply delay of 400 ms, and its findings are checked
// afterwards.
TEST_F(GuiTest, AClickDuringAnExchangeIsRefusedWithABeep) {
    SimulatedDevice& device = addDevice(2, QStringLiteral("Slow"));
    SimFaults faults;
    faults.replyDelayMs = 400;
    device.setFaults(faults);
    seedStore({listed(device, QStringLiteral("Slow"))});
    openWindows();

    // The starting values fail the checks below if the timer never fires during the exchange.
    bool busyCursor = false;
    bool commandsDisabled = false;
    int beepsBefore = -1;
    QTimer::singleShot(150, &form(), [&] {
        busyCursor = QApplication::overrideCursor() &&
                     QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        commandsDisabled = !find<QPushButton>("Button1")->isEnabled() &&
                           !find<QPushButton>("Button4")->isEnabled();
        // Counted just before the two clicks: each refused click adds one beep, hence the + 2
        // below.
        beepsBefore = MessageBox::beepCount();
        click("Button7");  // "Clear List" would ask first
        click("ControlButton");
    });
    clickItem(QStringLiteral("Slow"));
    EXPECT_TRUE(busyCursor);
    EXPECT_TRUE(commandsDisabled);
    EXPECT_TRUE(find<QPushButton>("Button1")->isEnabled());
    EXPECT_EQ(MessageBox::beepCount(), beepsBefore + 2);
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
    // Still a single request, so the refused click on the view button started no second exchange.
    EXPECT_EQ(device.log().count('C', 1), 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Set before the click, because the question is asked and answered within it.
    MessageBox::setNextAnswer(MessageBox::No);
    click("Button7");  // clicks work again
    EXPECT_EQ(MessageBox::last().text, QStringLiteral("Delete all Voltaros\rAre You Sure?"));
}

// Follows one command from the ticked boxes to its end: the request sent, the pending display, the
// refreshes that pick up the new state, and the timer stopping by itself.
TEST_F(GuiTest, PendingOutletsKeepTheAutoRefreshGoingUntilTheySettle) {
    SimulatedDevice& device = addDevice(2, QStringLiteral("Rack"));
    seedStore({listed(device, QStringLiteral("Rack"))});
    openWindows();
    clickItem(QStringLiteral("Rack"));
    ASSERT_EQ(view(), QStringLiteral("Control"));

    // On the box itself: a wide check box takes clicks only on its box and caption.
    QTest::mouseClick(find<QCheckBox>("outletCB0"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    QTest::mouseClick(find<QCheckBox>("outletCB2"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    type("controlDelay", QStringLiteral("1"));
    type("ControlCycle", QStringLiteral("3"));
    // Drops the login's entries, so that the first one left is the command.
    device.clearLog();
    click("Button1");
    ASSERT_GE(device.log().size(), 1);
    // The first entry is checked and not the last, since other requests may already have followed
    // the command.
    EXPECT_EQ(device.log().entries().first().actionOrSection, 2);
    // Boxes 0 and 2 are ticked: bit 0 gives 1 and bit 2 gives 4, together 0x05.
    EXPECT_EQ(device.log().entries().first().maskOrIndex, 0x05);
    EXPECT_EQ(form().autoRefreshIntervalMs(), 1000);
    EXPECT_EQ(text("status0"), QStringLiteral("Pend On"));
    QTimer* timer = form().findChild<QTimer*>(QStringLiteral("AutoRefreshTimer"));
    EXPECT_TRUE(timer->isActive());

    // Waiting this way keeps the event loop turning, which the refresh timer needs in order to
    // fire. The timer must stop only after the outlets settle, so that is awaited second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("status2") == QLatin1String("On"); }, kBoundMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timer->isActive(); }, kBoundMs));
    EXPECT_GE(device.log().count('C', 1), 1);
    EXPECT_EQ(storedCount(), 1);  // commands and refreshes never add a device
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
}

// Two different rules: a character that is no digit is dropped with a beep, while a zero is
// accepted as typed and then reported as out of range.
TEST_F(GuiTest, TimeEntriesTakeDigitsOnlyAndACycleOfZeroIsReported) {
    openWindows();
    // No login takes place here, so the panel with the entries is shown by hand.
    find<QWidget>("theControls")->show();
    form().ShowControlView();
    type("controlDelay", QStringLiteral("4x"));
    EXPECT_EQ(text("controlDelay"), QStringLiteral("4"));
    EXPECT_EQ(MessageBox::beepCount(), 1);

    type("ControlCycle", QStringLiteral("0"));
    EXPECT_EQ(shownTexts(), QStringList{"Value must be between 1 and 99"});
    EXPECT_TRUE(MessageBox::last().beeped);
    // The entry is left as typed; the message does not replace it with a valid value.
    EXPECT_EQ(text("ControlCycle"), QStringLiteral("0"));
}

TEST_F(GuiTest, AnUnreachableDeviceIsReportedAndLoginStillShowsTheControlView) {
    addDevice(2, QStringLiteral("Rack"));  // fixes the device port; nothing listens on .7
    seedStore(
        {record(QStringLiteral("Gone"), QStringLiteral("127.0.0.7"), kAdminName, kAdminPassword)});
    openWindows();
    clickItem(QStringLiteral("Gone"));
    // One failure, one message; the assertion also guards the look at the last box.
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Error);
    // The socket layer's text alone would not say which device refused.
    EXPECT_TRUE(MessageBox::last().text.contains(QStringLiteral("127.0.0.7")))
        << MessageBox::last().text.toStdString();
    EXPECT_EQ(view(), QStringLiteral("Control"));
    // The view changes, but without a status reply there are no outlets to show.
    EXPECT_FALSE(find<QWidget>("theControls")->isVisible());
}

// Unlike the unreachable device, this one listens but never replies, so only the time limit ends
// the exchange. The form must then be usable again.
TEST_F(GuiTest, ADeviceThatStaysSilentIsReportedAsNotConnected) {
    InstallationSettings settings = InstallationSettings::current();
    // Shortened so that the test waits 300 ms for the missing reply; installed before the windows
    // open.
    settings.exchangeTimeoutMs = 300;
    InstallationSettings::install(settings);
    SimulatedDevice& device = addDevice(2, QStringLiteral("Mute"));
    SimFaults faults;
    faults.reply = SimFaults::Reply::None;
    device.setFaults(faults);
    seedStore(
        {record(QStringLiteral("Mute"), device.address().toString(), kAdminName, kAdminPassword)});
    openWindows();
    clickItem(QStringLiteral("Mute"));
    EXPECT_EQ(shownTexts(),
              QStringList{QStringLiteral("Could not connect to ") + device.address().toString()});
    EXPECT_TRUE(MessageBox::last().beeped);
    EXPECT_EQ(text("statusPanel0"), QStringLiteral("Waiting for response"));
    // The wait cursor and the disabled buttons must be undone on this path as well, not only after
    // a reply.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(find<QPushButton>("Button1")->isEnabled());
}

TEST_F(GuiTest, SelectingAnotherDeviceHidesTheOutletsAndClearsTheTicks) {
    SimulatedDevice& device = addDevice(2, QStringLiteral("Rack"));
    DeviceRecord r =
        record(QStringLiteral("Rack"), device.address().toString(), kAdminName, kAdminPassword);
    r.setIdentity(device.identity());
    // The second record has no credentials, so selecting it shows its address without trying to
    // log in.
    seedStore({r, record(QStringLiteral("Spare"), QStringLiteral("127.0.0.5"))});
    openWindows();
    clickItem(QStringLiteral("Rack"));
    ASSERT_TRUE(find<QWidget>("theControls")->isVisible());
    // Ticked without sending a command, only so that there is a tick to be cleared.
    find<QCheckBox>("outletCB0")->setChecked(true);

    clickItem(QStringLiteral("Spare"));
    EXPECT_FALSE(find<QWidget>("theControls")->isVisibleTo(&form()));
    EXPECT_FALSE(find<QCheckBox>("outletCB0")->isChecked());
    EXPECT_EQ(view(), QStringLiteral("Connect"));
    EXPECT_EQ(text("ipDisplay"), QStringLiteral("127.0.0.5"));
    EXPECT_EQ(text("controlUSER"), QString());
    // The one entry is the login from the first click; the change of selection sent this device
    // nothing more.
    EXPECT_EQ(device.log().size(), 1);
}
