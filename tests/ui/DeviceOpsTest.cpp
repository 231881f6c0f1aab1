// Adding devices through the add dialog, the reboot and discovery.
#include <QTabWidget>
#include <QTimer>

#include "GuiFixture.h"
#include "ui/TuploadDLG.h"

namespace {

// Takes the window through adding, rebooting and discovering simulated devices on loopback
// addresses, and checks the list, the store's slots and the recorded messages after each step. The
// add dialog is reached in two ways: the AddVtr button returns with the dialog open, so a test
// fills it afterwards, while AddVoltaro1Click returns only when the dialog is closed, so the
// entries are queued on a zero timer beforehand. This helper only fills the entries; the caller
// presses the button. A reboot needs a record with its reboot mark set, or the button stays
// disabled.
void fillAddDialog(TaddDLG& dialog, const QString& address, const QString& user,
                   const QString& password, bool save) {
    GuiTest::address(dialog, "IPAddress")->setText(address);
    GuiTest::line(dialog, "userName")->setText(user);
    GuiTest::line(dialog, "password")->setText(password);
    GuiTest::box(dialog, "CheckBox1")->setChecked(save);
}

}  // namespace

TEST_F(GuiTest, AddDialogAddsANewDeviceWithCredentialsOnlyWhenAskedTo) {
    SimulatedDevice& kept = addDevice(2, QStringLiteral("Kept"));
    SimulatedDevice& bare = addDevice(3, QStringLiteral("Bare"));
    openWindows();

    click("AddVtr");
    ASSERT_TRUE(addDialog().isVisible());
    fillAddDialog(addDialog(), kept.address().toString(), kAdminName, kAdminPassword, true);
    press(addDialog(), "okBTN");
    // This one is fatal because stored(0) below needs a record to read.
    ASSERT_EQ(storedCount(), 1);
    EXPECT_EQ(stored(0).name(), QStringLiteral("Kept"));
    EXPECT_EQ(stored(0).userName(), kAdminName);
    EXPECT_EQ(stored(0).password(), kAdminPassword);
    // The tick is dropped after a successful add, so credentials are not kept for the next device
    // unless asked for again.
    EXPECT_FALSE(box(addDialog(), "CheckBox1")->isChecked());
    EXPECT_FALSE(addDialog().isVisible());
    EXPECT_EQ(view(), QStringLiteral("Connect"));
    EXPECT_EQ(list()->selectedItems().size(), 0);

    click("AddVtr");
    // The credentials are still needed to log in to the device; with the box unticked they are
    // used for that and not written to the record.
    fillAddDialog(addDialog(), bare.address().toString(), kAdminName, kAdminPassword, false);
    press(addDialog(), "okBTN");
    ASSERT_EQ(storedCount(), 2);
    EXPECT_EQ(stored(1).name(), QStringLiteral("Bare"));
    EXPECT_EQ(stored(1).userName(), QString());
    EXPECT_EQ(stored(1).password(), QString());
    // The store keeps the order of adding, Kept 0 and Bare 1, while the list goes by name.
    EXPECT_EQ(listTexts(), (QStringList{"Bare", "Kept"}));

    // A device already listed: nothing is added and the dialog stays.
    click("AddVtr");
    // The same address and credentials as in the add before, so the login itself succeeds and only
    // the device being known already stands in the way.
    fillAddDialog(addDialog(), bare.address().toString(), kAdminName, kAdminPassword, false);
    press(addDialog(), "okBTN");
    EXPECT_EQ(storedCount(), 2);
    EXPECT_TRUE(addDialog().isVisible());
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();

    // The dialog's address entry now follows the device the main window works with.
    addDialog().hide();
    clickItem(QStringLiteral("Kept"));
    EXPECT_EQ(address(addDialog(), "IPAddress")->text(), kept.address().toString());
}

TEST_F(GuiTest, PopUpAddAddsAnAnsweringDeviceOnceAndASilentOneByHand) {
    SimulatedDevice& device = addDevice(2, QStringLiteral("Answers"));
    openWindows();

    // Queued before the call below, which would otherwise wait for a dialog that nobody fills in.
    QTimer::singleShot(0, &addDialog(), [&] {
        fillAddDialog(addDialog(), device.address().toString(), kAdminName, kAdminPassword, false);
        press(addDialog(), "okBTN");
    });
    form().AddVoltaro1Click();
    EXPECT_EQ(listTexts(), QStringList{"Answers"});
    EXPECT_EQ(storedCount(), 1);

    // Nothing listens on 127.0.0.7: the record is made from the dialog's entries.
    QTimer::singleShot(0, &addDialog(), [&] {
        fillAddDialog(addDialog(), QStringLiteral("127.0.0.7"), QStringLiteral("u1"),
                      QStringLiteral("p1"), false);
        press(addDialog(), "okBTN");
    });
    form().AddVoltaro1Click();
    ASSERT_EQ(storedCount(), 2);
    const DeviceRecord byHand = stored(1);
    // No device answered, so there is no name and the identity is zero. The credentials are kept
    // although the box was not ticked, unlike for the device that answered.
    EXPECT_EQ(byHand.name(), QString());
    EXPECT_EQ(byHand.ipText(), QStringLiteral("127.0.0.7"));
    EXPECT_EQ(byHand.userName(), QStringLiteral("u1"));
    EXPECT_EQ(byHand.password(), QStringLiteral("p1"));
    EXPECT_TRUE(byHand.isNew());
    EXPECT_TRUE(byHand.identity().isZero());
    // One message over both adds: the device that answered caused none.
    EXPECT_EQ(MessageBox::shown().size(), 1);  // the connection error

    // Cancel adds nothing.
    QTimer::singleShot(0, &addDialog(), [&] { press(addDialog(), "cancelBTN"); });
    form().AddVoltaro1Click();
    EXPECT_EQ(storedCount(), 2);
}

namespace {

struct RebootCase {
    const char* name;
    // When false the working image is left as it is, not reset.
    bool matchingImage;
    bool guest;
    bool refuse;
    const char* message;  // nullptr: rebooted
};

}  // namespace

TEST_F(GuiTest, RebootReportsEachRefusalAndClearsTheMarkWhenDone) {
    // The order of the rows matters. The first case needs a working image that does not match the
    // device; the later ones load the device's own image, and nothing takes it away again. The
    // successful reboot comes last because it clears the mark the button depends on.
    const RebootCase cases[] = {
        {"type", false, false, false, "Type Mismatch"},
        {"credentials", true, false, true, "Username or Password is incorrect"},
        {"rights", true, true, false, "Invalid user rights"},
        {"done", true, false, false, nullptr},
    };
    SimulatedDevice& device =
        addDevice(2, QStringLiteral("Rack"), 0xFF, QStringLiteral("Vtr-2E20"));
    DeviceRecord r = record(QStringLiteral("Rack"), device.address().toString());
    r.setRebootPending(true);
    seedStore({r});
    openWindows();
    for (const RebootCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set of faults for each case, so that the refusal in "credentials" does not carry
        // over into "rights".
        SimFaults faults;
        faults.refuseCredentials = c.refuse;
        device.setFaults(faults);
        if (c.matchingImage)
            form().workingImage() = device.image();
        clickItem(QStringLiteral("Rack"));
        ASSERT_TRUE(find<QPushButton>("rbButton")->isEnabled());
        // Typed after the device is selected, because its record holds no credentials. The guest
        // case logs in correctly but as an account without the right to reboot.
        type("controlUSER", c.guest ? kUserName : kAdminName);
        type("controlPASS", c.guest ? kUserPassword : kAdminPassword);
        MessageBox::clearShown();
        // The count is taken before the click, so the last case can require exactly one more
        // reboot.
        const int reboots = device.rebootCount();
        click("rbButton");
        if (c.message) {
            EXPECT_EQ(shownTexts(), QStringList{QLatin1String(c.message)});
            EXPECT_TRUE(find<QPushButton>("rbButton")->isEnabled());
            // A refused reboot keeps the mark and the button, so the user can try again.
            EXPECT_TRUE(stored(0).rebootPending());
            // clearSelection leaves the current row in place, so that is reset as well; the next
            // pass then selects the device afresh.
            list()->clearSelection();
            list()->setCurrentRow(-1);
        } else {
            EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('|').toStdString();
            EXPECT_EQ(device.rebootCount(), reboots + 1);
            EXPECT_FALSE(find<QPushButton>("rbButton")->isEnabled());
            EXPECT_FALSE(stored(0).rebootPending());
            EXPECT_EQ(list()->selectedItems().size(), 0);
            // Without an address of its own in the configuration the record keeps its address.
            EXPECT_EQ(stored(0).ipText(), device.image().ipAddress().address().isEmpty()
                                              ? device.address().toString()
                                              : device.image().ipAddress().address());
        }
    }
}

TEST_F(GuiTest, ARebootTakesTheAddressTheIpAddressPageShows) {
    SimulatedDevice& device =
        addDevice(2, QStringLiteral("Rack"), 0xFF, QStringLiteral("Vtr-2E20"));
    DeviceRecord r = listed(device, QStringLiteral("Rack"));
    r.setRebootPending(true);
    seedStore({r});
    openWindows();
    form().workingImage() = device.image();
    form().startConfiguration(QString());
    find<QTabWidget>("pagecontrol1")->setCurrentIndex(4);
    // The address is only typed on the page; the test saves nothing before it starts the reboot.
    find<CEditIPAddr>("ipAddress")->setText(QStringLiteral("127.0.0.44"));
    clickItem(QStringLiteral("Rack"));
    click("ConnectButton");
    click("rbButton");
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('|').toStdString();
    EXPECT_FALSE(stored(0).rebootPending());
    EXPECT_EQ(stored(0).ipText(), QStringLiteral("127.0.0.44"));
}

TEST_F(GuiTest, RebootWithoutAnAnswerNamesTheAddress) {
    SimulatedDevice& device = addDevice(2, QStringLiteral("Rack"));
    SimFaults faults;
    // The device is there but keeps silent, so the exchange has to run out of time rather than
    // fail to connect.
    faults.reply = SimFaults::Reply::None;
    device.setFaults(faults);
    DeviceRecord r = record(QStringLiteral("Rack"), device.address().toString());
    r.setRebootPending(true);
    seedStore({r});
    openWindows();
    clickItem(QStringLiteral("Rack"));
    type("controlUSER", kAdminName);
    type("controlPASS", kAdminPassword);
    click("rbButton");
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("No Response from Voltaro XXXX ") +
                                        device.address().toString()});
    // The time-out is also reported in the title of the upload dialog, although this test never
    // opens that dialog.
    EXPECT_TRUE(windows->uploadDLG().windowTitle().startsWith(QStringLiteral("Time Out ")));
    EXPECT_TRUE(stored(0).rebootPending());
}

TEST_F(GuiTest, DiscoveryAddsNewDevicesAndRefreshesAKnownOne) {
    SimulatedDevice& known = addDevice(2, QStringLiteral("Renamed"));
    addDevice(3, QStringLiteral("Second"));
    addDevice(4, QStringLiteral("third"));
    // The port is known only from the return value, so it goes into the settings below, which are
    // installed before the window opens.
    const quint16 port = sim.startDiscovery(0, {QHostAddress(QStringLiteral("127.0.0.1"))});
    InstallationSettings settings = InstallationSettings::current();
    settings.discoveryAddress = QStringLiteral("127.0.0.1");
    settings.discoveryPort = port;
    InstallationSettings::install(settings);

    // The old record differs from the device in name and address and shares only its identity.
    // Discovery must match on that and update slot 0 instead of adding a fourth record.
    DeviceRecord old = record(QStringLiteral("Old name"), QStringLiteral("127.0.0.99"),
                              QStringLiteral("keep"), QStringLiteral("me"));
    old.setIdentity(known.identity());
    seedStore({old});
    openWindows();

    find<QAction>("Discover1")->trigger();
    // The checks follow at once, since trigger returns when the discovery is over.
    EXPECT_EQ(listTexts(), (QStringList{"Renamed", "Second", "third"}));
    ASSERT_EQ(storedCount(), 3);
    EXPECT_EQ(stored(0).name(), QStringLiteral("Renamed"));
    EXPECT_EQ(stored(0).ipText(), known.address().toString());
    // Name and address are refreshed from the device, while the credentials, which discovery does
    // not replace, stay as the user left them.
    EXPECT_EQ(stored(0).userName(), QStringLiteral("keep"));
    EXPECT_EQ(stored(0).password(), QStringLiteral("me"));
    // Only devices that had no record before are marked new.
    EXPECT_FALSE(stored(0).isNew());
    EXPECT_TRUE(stored(1).isNew());
    EXPECT_TRUE(stored(2).isNew());
    EXPECT_EQ(list()->selectedItems().size(), 0);
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
}
