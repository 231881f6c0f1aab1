// Downloading a device's configuration into the window and uploading sections of it, through
// the two dialogs as the user drives them, against simulated devices on loopback.
#include <QApplication>
#include <QComboBox>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "GuiFixture.h"
#include "protocol/UploadPlan.h"
#include "ui/TdownloadDLG.h"
#include "ui/TuploadDLG.h"

namespace {

// The same text is the device's own name, the title of its entry in the device list and part of
// the proposed file name. The file-name literals further down spell it out again, so a change here
// has to be made there too.
constexpr const char* kRackName = "Rack 2";
// The address the rack's own configuration gives it: part of the proposed file name.
constexpr const char* kConfiguredAddress = "10.0.0.5";
// The title is "File: " followed by the proposed file name: "Vtr-", the device's name, "-", the
// address from its IP Address section and the extension. When that section never came, the part
// after the dash stays empty, as the broken downloads below expect.
constexpr const char* kProposedTitle = "File: Vtr-Rack 2-10.0.0.5.vtrcfg";
// Requests of a full download from a device with two users: Header, Device, 8 outlets, users
// 0..2, 8 groups, the seven single sections, 16 timed events, 16 AutoPing entries.
constexpr int kFullDownloadRequests = 1 + 1 + 8 + 3 + 8 + 7 + 16 + 16;
// The gauge after it: 1 for the Header, then each record's size.
constexpr int kFullDownloadGauge =
    1 + 47 + 8 * 41 + 3 * 123 + 8 * 22 + 49 + 4 + 3 + 134 + 214 + 29 + 17 + 16 * 31 + 16 * 22;

// Renders the list's viewport and reads one pixel of the row, 4 pixels in from its right edge at
// half its height. With a short item text that point shows the row's background, which is what
// tells a marked device from an unmarked one.
QRgb pixelOf(QListWidget* list, int row) {
    const QRect rect = list->visualItemRect(list->item(row));
    const QImage image = list->viewport()->grab().toImage();
    return image.pixel(rect.right() - 4, rect.center().y());
}

// The sections of the 'S' requests a device received, in order.
QList<int> uploadedSections(const SimulatedDevice& device) {
    // Download requests ('G') are logged too and are passed over here. In the lists the tests
    // expect, 1 is the Header, and the section behind check box b has the number b + 1: boxes 4
    // and 11 give 1, 5, 12.
    QList<int> sections;
    for (const RequestLogEntry& entry : device.log().entries()) {
        if (entry.command == 'S')
            sections << entry.actionOrSection;
    }
    return sections;
}

// Each test opens the windows first, with openWithRack() or a plain openWindows(), and then drives
// the dialogs. The two dialogs are shown differently: the click that opens the download dialog
// returns after it has closed, so its steps run from a timer, while the upload dialog stays on
// screen and is driven by ordinary calls afterwards.
class TransferTest : public GuiTest {
  protected:
    // "Rack 2" on 127.0.0.2, listed with saved administrator credentials.
    SimulatedDevice& openWithRack() {
        SimulatedDevice& device = addDevice(2, QLatin1String(kRackName));
        ConfigImage image = device.image();
        // The configured address differs from the loopback address on which the simulated device
        // answers. A file name built from the connection address instead of the downloaded section
        // would therefore show up in the tests.
        image.ipAddress().setAddress(QLatin1String(kConfiguredAddress));
        device.setImage(image);
        DeviceRecord r = record(QLatin1String(kRackName), device.address().toString(), kAdminName,
                                kAdminPassword);
        r.setIdentity(device.identity());
        // The store is filled before the windows open. A test that changes a record later writes
        // it with WriteDevice() and then calls ReloadDeviceList(), as the restart test does.
        seedStore({r});
        openWindows();
        return device;
    }

    TdownloadDLG& download() { return windows->downloadDLG(); }
    TuploadDLG& upload() { return windows->uploadDLG(); }
    QProgressBar* gauge() { return child<QProgressBar>(download(), "theGauge"); }
    QTabWidget* pages() { return find<QTabWidget>("pagecontrol1"); }

    // Opens the download dialog with "&Download" of the Connect view and runs `whileShown`
    // inside its modal showing. A showing the test did not end is ended at the bound, as a
    // failure. Returns the dialog's result.
    int showDownload(const std::function<void(TdownloadDLG&)>& whileShown) {
        TdownloadDLG& dialog = download();
        bool ran = false;
        // The timer is set before the click because the click on "downloadBtn" blocks in the
        // dialog's own event loop. That loop fires the timer, so the steps run while the dialog is
        // showing.
        QTimer::singleShot(0, &dialog, [&] {
            ran = true;
            whileShown(dialog);
        });
        // Without this bound, a step that leaves the dialog open would hang the whole run. The
        // timer lives on the stack, so it goes away when the function returns and cannot close a
        // later showing.
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &dialog, [&dialog] {
            ADD_FAILURE() << "the download dialog was still shown at the bound";
            dialog.done(QDialog::Rejected);
        });
        bound.start(4 * kBoundMs);
        click("ConnectButton");
        click("downloadBtn");
        // If the dialog never came up, the steps may not have run and their expectations would be
        // missing without a sign; this check turns that into a failure.
        EXPECT_TRUE(ran);
        EXPECT_FALSE(dialog.isVisible());
        // QDialog keeps its result after closing, so it can still be read here: Accepted after a
        // completed or kept download, Rejected after a close without one or at the bound.
        return dialog.result();
    }

    // The upload dialog as "Upload" of the Connect view shows it, with these boxes ticked.
    TuploadDLG& showUpload(const QList<int>& boxes) {
        // Each box is set one way or the other, so a tick left by an edit or by an earlier case
        // adds no section to the upload. A test that wants to see the ticks made by edits has to
        // open the dialog itself.
        for (int b = 1; b <= TuploadDLG::kSelectionCount; ++b)
            box(upload(), QByteArray("CheckBox" + QByteArray::number(b)).constData())
                ->setChecked(boxes.contains(b));
        click("ConnectButton");
        click("uploadBtn");
        EXPECT_TRUE(upload().isVisible());
        return upload();
    }

    QLabel* resultLabel(const char* name) { return child<QLabel>(upload(), name); }

    // Compares section by section, both end numbers included, and stops at the first difference.
    static bool sameSections(const ConfigImage& a, const ConfigImage& b) {
        for (int n = kFirstSection; n <= kLastSection; ++n) {
            if (!a.sectionEquals(b, n))
                return false;
        }
        return true;
    }
};

}  // namespace

TEST_F(TransferTest, AFullDownloadLandsOnTheDevicePageWithTheProposedName) {
    SimulatedDevice& device = openWithRack();
    clickItem(QLatin1String(kRackName));
    // The ticked box, the Setup view and page 3 are leftovers on purpose. The download has to
    // clear the tick and come back to page 0, which the last expectations check; starting from a
    // fresh state would prove nothing.
    box(upload(), "CheckBox3")->setChecked(true);
    form().ShowSetupView();
    pages()->setCurrentIndex(3);
    // Requests made before this point must not count, because the number of 'G' requests is
    // compared exactly below.
    device.clearLog();
    MessageBox::clearShown();

    // Before the download starts, the dialog must already hold the address and the credentials of
    // the selected record. Pressing "Button1" runs the whole series, and on success the dialog
    // closes itself, so no step here closes it.
    const int result = showDownload([&](TdownloadDLG& dialog) {
        EXPECT_EQ(gauge()->value(), 0);
        EXPECT_EQ(address(dialog, "ipAddress")->text(), device.address().toString());
        EXPECT_EQ(line(dialog, "userName")->text(), kAdminName);
        EXPECT_EQ(line(dialog, "userPassword")->text(), kAdminPassword);
        // The focus may sit in a part inside the address field, so the check asks whether the
        // field contains the focused widget and not whether it is that widget.
        EXPECT_TRUE(child<QWidget>(dialog, "ipAddress")->isAncestorOf(dialog.focusWidget()));
        press(dialog, "Button1");
    });

    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
    // The sum comes to 60 requests. With two users in the Header, three user records are fetched,
    // slots 0 to 2, and not all sixteen.
    EXPECT_EQ(device.log().count('G'), kFullDownloadRequests);
    EXPECT_EQ(gauge()->maximum(), ConfigImage::kSize);
    // The expected value is 2219: 1 for the Header, 47 for the Device, 328 for the outlets, 369
    // for three users, 176 for the groups, 450 for the seven single sections, 496 for the timed
    // events and 352 for AutoPing.
    EXPECT_EQ(gauge()->value(), kFullDownloadGauge);
    EXPECT_EQ(download().windowTitle(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(sameSections(form().workingImage(), device.image()));
    // The reference becomes equal to the working copy, so later edits are measured against what
    // the device sent.
    EXPECT_EQ(form().referenceImage(), form().workingImage());
    EXPECT_EQ(view(), QStringLiteral("Setup"));
    EXPECT_EQ(pages()->currentIndex(), 0);
    EXPECT_EQ(form().currentFileName(), QStringLiteral("Vtr-Rack 2-10.0.0.5.vtrcfg"));
    EXPECT_EQ(find<QLabel>("pageTitle0")->text(), QLatin1String(kProposedTitle));
    EXPECT_FALSE(box(upload(), "CheckBox3")->isChecked());
}

namespace {

// One way for a download to stop before it has fetched the sections. The message is compared as a
// whole, and `requests` is the exact number of 'G' requests the device may see: 1 when the
// Header's request ends the series, 0 when the dialog stops before sending anything.
struct StoppedDownloadCase {
    const char* name;
    const char* address;  // nullptr: the device's
    QString user;
    QString password;
    int firmwareMinor;
    const char* message;
    bool beep;
    int requests;
};

}  // namespace

TEST_F(TransferTest, AStoppedDownloadShowsWhyAndLeavesTheDialogOpen) {
    // A firmware minor of 2 is refused after the Header has arrived, while 3 passes that check.
    // The other rows therefore use 3, so that their own reason is the one that stops them.
    const StoppedDownloadCase cases[] = {
        {"password", nullptr, kAdminName, QStringLiteral("wrong"), 3,
         "Invalid user name or password", false, 1},
        {"rights", nullptr, kUserName, kUserPassword, 3, "Invalid user rights", false, 1},
        {"firmware", nullptr, kAdminName, kAdminPassword, 2,
         "Cannot get data from an Vtr v1.20.xxx\rVtrTool v1.00.98 is required", true, 1},
        {"no address", "", kAdminName, kAdminPassword, 3, "Invalid IP Address", false, 0},
    };
    SimulatedDevice& device = openWithRack();
    const ConfigImage before = form().workingImage();
    for (const StoppedDownloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The firmware is written for each case, not just where it matters: the row after
        // "firmware" would otherwise still meet a device with minor 2.
        ConfigImage image = device.image();
        image.header().setFirmwareMinor(static_cast<quint8>(c.firmwareMinor));
        device.setImage(image);
        device.clearLog();
        MessageBox::clearShown();
        form().workingImage() = before;

        const int result = showDownload([&](TdownloadDLG& dialog) {
            // The fields are filled again in each showing, so no row depends on what the row
            // before it typed. A null address stands for the device's own; another text is typed
            // as it is.
            address(dialog, "ipAddress")
                ->setText(c.address ? QLatin1String(c.address) : device.address().toString());
            line(dialog, "userName")->setText(c.user);
            line(dialog, "userPassword")->setText(c.password);
            press(dialog, "Button1");
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(shownTexts(), QStringList{QLatin1String(c.message)});
            EXPECT_EQ(MessageBox::last().beeped, c.beep);
            // A stopped series leaves the dialog open, so the step has to close it. This is where
            // the Rejected result comes from; without the press the dialog would stay until the
            // bound.
            press(dialog, "Button2");
        });

        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(device.log().count('G'), c.requests);
        EXPECT_NE(view(), QStringLiteral("Setup"));
        EXPECT_EQ(form().currentFileName(), QString());
        // A stopped download leaves the working copy as it was, the Header too.
        EXPECT_EQ(form().workingImage(), before);
    }
}

namespace {

// What the device does after its first ten answers, and what the user replies. `answer` is
// NoButton where no question is expected, `boxStart` is the beginning of the one message shown,
// and `staysOpen` tells whether the dialog waits for another try or accepts the incomplete
// download.
struct BrokenDownloadCase {
    const char* name;
    SimFaults::Reply reply;
    MessageBox::Button answer;  // to the question about the missing sections
    const char* boxStart;
    bool staysOpen;
    int truncateTo = -1;  // replies cut to this many bytes instead
};

}  // namespace

// A device that stops answering after the outlets: whatever the user then does, the window
// never takes the stale sections silently for the device's configuration.
TEST_F(TransferTest, ADeviceThatStopsAnsweringMidDownloadIsReported) {
    const BrokenDownloadCase cases[] = {
        {"silent, try again", SimFaults::Reply::None, MessageBox::No,
         "The device did not answer for: Users, Groups, IP Address, Web Server, Telnet Server, "
         "SNMP Agent, Email, Time, Syslog, Timed Events, AutoPing.\r",
         true},
        {"silent, keep it", SimFaults::Reply::None, MessageBox::Yes,
         "The device did not answer for: Users, Groups,", false},
        {"connection closed", SimFaults::Reply::Close, MessageBox::NoButton, "", true},
        {"cut short, keep it", SimFaults::Reply::Normal, MessageBox::Yes,
         "The device's reply was of the wrong size for: Users, Groups,", false, 1},
    };
    SimulatedDevice& device = openWithRack();
    clickItem(QLatin1String(kRackName));
    // Silent requests run into this limit, so a short one keeps the test fast.
    download().setReplyLimitMs(20);
    for (const BrokenDownloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimFaults faults;
        faults.reply = c.reply;
        faults.truncateReplyTo = c.truncateTo;
        faults.onlyCommand = 'G';
        // Ten answered requests are the Header, the Device and the 8 outlets. The eleventh, for
        // the first user, is the first one that meets the fault, so Users is the first section
        // named in the message.
        faults.skipRequests = 10;
        device.setFaults(faults);
        // The case before ended in the Setup view with a configuration and a file name. All three
        // are put back, or the checks for an unchanged view and an empty name would fail on
        // leftovers.
        form().workingImage() = ConfigImage();
        form().setCurrentFileName(QString());
        form().ShowConnectView();
        MessageBox::clearShown();
        if (c.answer != MessageBox::NoButton)
            MessageBox::setNextAnswer(c.answer);

        const int result = showDownload([&](TdownloadDLG& dialog) {
            press(dialog, "Button1");
            // A failed ASSERT here leaves just this lambda, not the test. The dialog then stays
            // open until the bound in showDownload() closes it, and the checks after it still run.
            ASSERT_EQ(MessageBox::shown().size(), 1) << shownTexts().join('|').toStdString();
            EXPECT_TRUE(MessageBox::last().text.startsWith(QLatin1String(c.boxStart)))
                << MessageBox::last().text.toStdString();
            EXPECT_EQ(dialog.isVisible(), c.staysOpen);
            // When the user keeps what came, the dialog has closed itself, and there is no second
            // try to make.
            if (!c.staysOpen)
                return;
            EXPECT_NE(view(), QStringLiteral("Setup"));
            EXPECT_EQ(form().currentFileName(), QString());
            // The device answers again: a second try in the same showing completes.
            device.setFaults(SimFaults());
            MessageBox::clearShown();
            press(dialog, "Button1");
            EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
        });

        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(view(), QStringLiteral("Setup"));
        // Kept after the question, the name shows that the IP Address never came.
        EXPECT_EQ(find<QLabel>("pageTitle0")->text(),
                  c.staysOpen ? QLatin1String(kProposedTitle)
                              : QLatin1String("File: Vtr-Rack 2-.vtrcfg"));
        // After a completed second try the Users section matches the device's. After an incomplete
        // download that was kept it does not, because no valid user record arrived.
        EXPECT_EQ(form().workingImage().sectionEquals(device.image(), kUsersSection), c.staysOpen);
        // The cases that kept an incomplete download left the lambda before the faults were
        // lifted, so they are lifted here for all.
        device.setFaults(SimFaults());
    }
}

// The gauge adds up over the tries of one showing. The refused password adds 0, the firmware stop
// adds 1 for the Header that did arrive, and the full download adds 2219, which makes 2220.
TEST_F(TransferTest, ASecondTryInOneShowingMovesTheGaugeOnFromWhereItStood) {
    SimulatedDevice& device = openWithRack();
    clickItem(QLatin1String(kRackName));
    showDownload([&](TdownloadDLG& dialog) {
        line(dialog, "userPassword")->setText(QStringLiteral("wrong"));
        press(dialog, "Button1");
        const int afterRefusal = gauge()->value();
        EXPECT_EQ(afterRefusal, 0);
        // The device's Header came, then its firmware stopped the series.
        ConfigImage image = device.image();
        // The changed image has to be in the device before the press, since the Header's reply is
        // what carries the firmware version to the dialog. The same local image is switched back
        // to 3 for the last try.
        image.header().setFirmwareMinor(2);
        device.setImage(image);
        line(dialog, "userPassword")->setText(kAdminPassword);
        press(dialog, "Button1");
        EXPECT_EQ(gauge()->value(), 1);
        image.header().setFirmwareMinor(3);
        device.setImage(image);
        press(dialog, "Button1");
        EXPECT_EQ(gauge()->value(), 1 + kFullDownloadGauge);
    });
    EXPECT_EQ(view(), QStringLiteral("Setup"));
}

namespace {

// How the running series ends once the user has asked to close: `result` and `setupShown` follow
// from the series, not from the moment of the press.
struct CloseDuringSeriesCase {
    const char* name;
    QString password;
    int result;
    bool setupShown;
};

}  // namespace

TEST_F(TransferTest, CloseDuringASeriesWaitsForItsEndAndASecondDownloadIsIgnored) {
    const CloseDuringSeriesCase cases[] = {
        {"completed", kAdminPassword, QDialog::Accepted, true},
        {"refused", QStringLiteral("wrong"), QDialog::Rejected, false},
    };
    SimulatedDevice& device = openWithRack();
    clickItem(QLatin1String(kRackName));
    SimFaults slow;
    // The delay opens a window for the presses: they come after 5 ms, while the first reply is
    // still 60 ms away. Limiting it to the Header keeps the rest of the download fast.
    slow.replyDelayMs = 60;  // the Header's reply comes well after the presses below
    slow.onlyCommand = 'G';
    slow.onlySection = kHeaderSection;
    device.setFaults(slow);
    for (const CloseDuringSeriesCase& c : cases) {
        SCOPED_TRACE(c.name);
        device.clearLog();
        form().ShowConnectView();
        bool shownAfterClose = false;
        const int result = showDownload([&](TdownloadDLG& dialog) {
            line(dialog, "userPassword")->setText(c.password);
            // The timer has to be armed before the press below, which does not return until the
            // series has ended. It fires while the dialog waits for the Header; the second
            // "Button1" must do nothing, and "Button2" must not close the dialog yet.
            QTimer::singleShot(5, &dialog, [&] {
                press(dialog, "Button1");
                press(dialog, "Button2");
                shownAfterClose = dialog.isVisible();
            });
            press(dialog, "Button1");
        });
        // The flag starts as false, so this fails both when the dialog closed at once and when the
        // timer did not fire during the series.
        EXPECT_TRUE(shownAfterClose);
        // A refused download normally leaves the dialog open. Here the remembered close takes
        // effect when the series ends, hence Rejected without another press.
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(view() == QStringLiteral("Setup"), c.setupShown);
        // A second series would have asked for the Header again, so a single Header request proves
        // that the second press was ignored.
        EXPECT_EQ(device.log().count('G', kHeaderSection), 1);
    }
}

TEST_F(TransferTest, TwoTickedSectionsAreUploadedAndMarkedOk) {
    SimulatedDevice& device = openWithRack();
    clickItem(QLatin1String(kRackName));
    ConfigImage& working = form().workingImage();
    working = device.image();
    // The two edits give the device something to receive: the group name travels in section 5 and
    // the syslog server in section 12, the sections behind boxes 4 and 11.
    working.group(0).setName(QStringLiteral("Bench"));
    working.syslog().setServer(QStringLiteral("10.0.0.9"));
    device.clearLog();
    MessageBox::clearShown();

    TuploadDLG& dialog = showUpload({4, 11});
    SimFaults slow;
    // With 30 ms for each answer, the timer at 10 ms falls into the wait for the Header's reply,
    // so its checks see the dialog in the middle of an upload.
    slow.replyDelayMs = 30;
    slow.onlyCommand = 'S';
    device.setFaults(slow);
    // Starts as true, so a timer that did not fire during the upload fails the check below instead
    // of passing it.
    bool cancelEnabled = true;
    QTimer::singleShot(10, &dialog, [&] {
        cancelEnabled = child<QPushButton>(dialog, "Button2")->isEnabled();
        press(dialog, "OkBTN");  // ignored: an upload runs
    });
    press(dialog, "OkBTN");

    EXPECT_FALSE(cancelEnabled);
    // The Header goes out first although no box stands for it. A second upload started by the
    // inner press would have added more entries to this list.
    EXPECT_EQ(uploadedSections(device), (QList<int>{1, 5, 12}));
    EXPECT_EQ(device.image().group(0).name(), QStringLiteral("Bench"));
    EXPECT_EQ(device.image().syslog().server(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(shownTexts(), QStringList{"Upload Complete"});
    EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Information);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(child<QPushButton>(dialog, "Button2")->isEnabled());
    // An override cursor left on the application would stay over all its windows, so the upload
    // must have taken back any it set.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (const char* name : {"Label4", "Label11"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(resultLabel(name)->text(), QStringLiteral("Ok"));
        EXPECT_EQ(resultLabel(name)->palette().color(QPalette::WindowText), QColor(0, 128, 0));
        EXPECT_TRUE(resultLabel(name)->font().bold());
    }
    // Sections that were not ticked get no result text, and the Header that was sent has no label
    // of its own here.
    EXPECT_EQ(resultLabel("Label1")->text(), QString());
    EXPECT_EQ(resultLabel("timedEventLBL")->text(), QString());
    // The boxes stay as they were, so "Ok" again sends the same sections.
    EXPECT_TRUE(box(dialog, "CheckBox4")->isChecked());
    EXPECT_TRUE(box(dialog, "CheckBox11")->isChecked());
    EXPECT_FALSE(find<QPushButton>("rbButton")->isEnabled());
}

namespace {

struct RefusedUploadCase {
    const char* name;
    QString user;
    QString password;
    const char* model;  // of the working copy
    bool silent;
    const char* message;  // the address follows for a silent device
};

}  // namespace

// The Header's answer decides whether anything follows. Boxes 2 and 5 are ticked in each case, yet
// the device may see no more than the one request for section 1.
TEST_F(TransferTest, ARefusedOrUnansweredHeaderSendsNothingElse) {
    const RefusedUploadCase cases[] = {
        {"credentials", kAdminName, QStringLiteral("wrong"), "Vtr-U15", false,
         "Username or Password is incorrect"},
        {"rights", kUserName, kUserPassword, "Vtr-U15", false, "Invalid user rights"},
        {"type", kAdminName, kAdminPassword, "Vtr-2E20", false, "Type Mismatch"},
        {"silent", kAdminName, kAdminPassword, "Vtr-U15", true, "No Response from Voltaro XXXX "},
    };
    SimulatedDevice& device = openWithRack();
    clickItem(QLatin1String(kRackName));
    upload().setReplyLimitOverrideMs(50);
    for (const RefusedUploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The model of the working copy matters in the "type" row: the device is of another model
        // than the image and refuses the Header for that reason.
        form().workingImage() = TestDeviceConfig(QLatin1String(c.model)).image;
        SimFaults faults;
        if (c.silent)
            faults.reply = SimFaults::Reply::None;
        device.setFaults(faults);
        device.clearLog();
        MessageBox::clearShown();
        TuploadDLG& dialog = showUpload({2, 5});
        // The title is put back first, because a "Time Out" title from an earlier upload would
        // make the title check below depend on the order of the rows.
        dialog.setWindowTitle(QStringLiteral("Upload"));
        line(dialog, "uName")->setText(c.user);
        line(dialog, "uPass")->setText(c.password);
        press(dialog, "OkBTN");

        const QString expected =
            QLatin1String(c.message) + (c.silent ? device.address().toString() : QString());
        EXPECT_EQ(shownTexts(), QStringList{expected});
        EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Error);
        // This holds for the silent device as well: the request reached it and was logged, and the
        // dialog did not send it again.
        EXPECT_EQ(uploadedSections(device), QList<int>{1});
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(child<QPushButton>(dialog, "Button2")->isEnabled());
        EXPECT_EQ(resultLabel("Label2")->text(), QString());
        EXPECT_EQ(dialog.windowTitle().startsWith(QStringLiteral("Time Out ")), c.silent);
        press(dialog, "Button2");
        EXPECT_FALSE(dialog.isVisible());
    }
}

// A silent section does not stop the ones after it: each gets its own message, and one more at the
// end lists all that failed. This differs from a silent Header, which ends the upload at once.
TEST_F(TransferTest, SectionsWithoutAnAnswerFailEachAndTheUploadStillCompletes) {
    SimulatedDevice& device = openWithRack();
    clickItem(QLatin1String(kRackName));
    form().workingImage() = device.image();
    SimFaults faults;
    faults.reply = SimFaults::Reply::None;
    faults.onlyCommand = 'S';
    faults.skipRequests = 1;  // the Header is answered
    device.setFaults(faults);
    upload().setReplyLimitOverrideMs(50);
    MessageBox::clearShown();
    TuploadDLG& dialog = showUpload({3, 5, 13});
    press(dialog, "OkBTN");

    const QString silent =
        QStringLiteral("No Response from Voltaro ") + device.address().toString();
    // The dialog stays open and names the sections that failed.
    EXPECT_EQ(
        shownTexts(),
        (QStringList{
            silent, silent, silent,
            QLatin1String(TuploadDLG::kIncompleteMessage).arg("Users, IP Address, Autoping")}));
    EXPECT_TRUE(dialog.isVisible());
    // The label numbers do not follow the box numbers to the end: the result for box 13 stands in
    // "Label14".
    for (const char* name : {"Label3", "Label5", "Label14"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(resultLabel(name)->text(), QStringLiteral("Failed"));
        EXPECT_EQ(resultLabel(name)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_TRUE(resultLabel(name)->font().bold());
    }
    EXPECT_TRUE(dialog.windowTitle().startsWith(QStringLiteral("Time Out ")));
    // Only the first user was tried: an unanswered user ends the Users section.
    EXPECT_EQ(uploadedSections(device), (QList<int>{1, 4, 6, 14}));
    // A failed section leaves no reboot waiting.
    EXPECT_FALSE(find<QPushButton>("rbButton")->isEnabled());
    EXPECT_FALSE(stored(0).rebootPending());
}

namespace {

// `rebootOffered` is the state of the restart button, and `written` is the mark in the stored
// record together with the colour of the list item. They are separate because a new baud rate
// enables the button but leaves the record unmarked.
struct RebootMarkCase {
    const char* name;
    int box;
    bool newBaudRate;  // chosen on the Device page before the upload
    bool rebootOffered;
    bool written;  // to the store, and the list item repainted
};

}  // namespace

TEST_F(TransferTest, SectionsThatNeedARestartMarkTheSelectedDevice) {
    const RebootMarkCase cases[] = {
        {"Device, same baud rate", 1, false, false, false},
        {"Outlets", 2, false, false, false},
        {"IP Address", 5, false, true, true},
        {"Telnet Server", 7, false, true, true},
        // Last: the page keeps the flag until its baud rate is chosen again.
        {"Device, new baud rate", 1, true, true, false},
    };
    SimulatedDevice& device = openWithRack();
    for (const RebootMarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The IP Address and Telnet Server rows leave a mark in the store. It is removed and the
        // list reloaded before each row, so that a mark found afterwards comes from that row's
        // upload.
        DeviceRecord unmarked = stored(0);
        unmarked.setRebootPending(false);
        form().store().WriteDevice(0, unmarked);
        form().ReloadDeviceList();
        form().workingImage() = device.image();
        // This has to come before the baud rate is chosen, as the choice must count as a change to
        // the configuration just started.
        form().startConfiguration(QStringLiteral("rack.vtrcfg"));
        if (c.newBaudRate) {
            auto* baud = find<QComboBox>("SerialBaudRate");
            const int before = baud->currentIndex();
            // The rate is changed by a key press, the way a user does it. The Down key has no
            // effect on the last entry, so the assertion makes sure that there was a next one.
            QTest::keyClick(baud, Qt::Key_Down);
            ASSERT_NE(baud->currentIndex(), before);
            ASSERT_TRUE(form().baudRateChanged());
        }
        clickItem(QLatin1String(kRackName));
        ASSERT_FALSE(find<QPushButton>("rbButton")->isEnabled());
        MessageBox::clearShown();
        TuploadDLG& dialog = showUpload({c.box});
        press(dialog, "OkBTN");

        EXPECT_EQ(shownTexts(), QStringList{"Upload Complete"});
        EXPECT_EQ(find<QPushButton>("rbButton")->isEnabled(), c.rebootOffered);
        EXPECT_EQ(stored(0).rebootPending(), c.written);
        // The colour of a row that is both selected and waiting for a restart. The click above
        // selected the row; both sides of the comparison are booleans, so the colour must be there
        // exactly when the mark was written.
        const QRgb selectedPending = qRgb(128, 0, 0);
        EXPECT_EQ(pixelOf(list(), 0) == selectedPending, c.written);
    }
}

TEST_F(TransferTest, AUsersUploadWithoutAnAdministratorAsksFirst) {
    SimulatedDevice& device = openWithRack();
    clickItem(QLatin1String(kRackName));
    ConfigImage& working = form().workingImage();
    working = device.image();
    // With every used slot at role 0, no administrator is left in the configuration, which is what
    // brings up the question.
    for (int s = 0; s < working.header().userCount(); ++s)
        working.user(s).setRole(0);
    device.clearLog();
    MessageBox::clearShown();

    TuploadDLG& dialog = showUpload({3});
    MessageBox::setNextAnswer(MessageBox::No);
    press(dialog, "OkBTN");
    EXPECT_EQ(MessageBox::last().text, QLatin1String(UploadPlan::kNoAdminQuestion));
    EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Confirmation);
    EXPECT_TRUE(uploadedSections(device).isEmpty());  // nothing was sent
    EXPECT_TRUE(dialog.isVisible());

    // The same showing goes on after "No": the box is still ticked, and the second press asks
    // again.
    MessageBox::setNextAnswer(MessageBox::Yes);
    press(dialog, "OkBTN");
    QList<int> sent{1};  // the Header, then one request per user
    for (int s = 0; s < working.header().userCount(); ++s)
        sent << kUsersSection;
    // With two users this is 1, 4, 4. The log was not cleared in between, so it also shows that
    // the refused first press sent nothing.
    EXPECT_EQ(uploadedSections(device), sent);
}

// A download fetches only the used user slots; everything it does not fetch is zero, never a
// user of the configuration edited before.
TEST_F(TransferTest, ADownloadLeavesNothingOfTheConfigurationBefore) {
    SimulatedDevice& device = openWithRack();
    clickItem(QLatin1String(kRackName));
    // The earlier configuration fills slots 0 to 4. The device has two users, so the download
    // fetches slots 0 to 2, and slots 3 and 4 are where an old user could survive.
    ConfigImage earlier = device.image();
    earlier.header().setUserCount(5);
    for (int s = 0; s < 5; ++s) {
        earlier.user(s).setName(QStringLiteral("NewUser%1").arg(s + 1));
        earlier.user(s).setPassword(QStringLiteral("abc"));
    }
    form().workingImage() = earlier;
    ASSERT_EQ(device.image().header().userCount(), 2);

    ASSERT_EQ(showDownload([](TdownloadDLG& dialog) { press(dialog, "Button1"); }),
              QDialog::Accepted);
    const ConfigImage& working = form().workingImage();
    EXPECT_TRUE(sameSections(working, device.image()));
    // sameSections() already compares with the device; this looks at the unfetched slots directly
    // and requires 123 zero bytes in each, so that no name or password stays behind.
    for (int s = 3; s < 16; ++s)
        EXPECT_EQ(working.record(kUsersSection, s), QByteArray(123, '\0')) << s;
}

// Right after a download nothing is marked: the Device page shows an alarm of 12.25 as "12.3"
// but keeps 12.25, and an upload of the Device section sends the device's own bytes.
TEST_F(TransferTest, ADownloadedConfigurationIsMarkedNowhereAndUploadsAsItCame) {
    SimulatedDevice& device = openWithRack();
    ConfigImage image = device.image();
    // 12.25 has an exact float value but needs two decimals, while the page shows one. Were the
    // shown text stored back, 12.3 would reach the working copy and then the device.
    image.device().setMainAHigh(12.25f);
    device.setImage(image);
    clickItem(QLatin1String(kRackName));
    ASSERT_EQ(showDownload([](TdownloadDLG& dialog) { press(dialog, "Button1"); }),
              QDialog::Accepted);

    EXPECT_EQ(find<QLineEdit>("MainAHI")->text(), QStringLiteral("12.3"));
    // Visiting each page fills its fields and moves the focus on; neither may count as an edit.
    for (int page = 0; page < pages()->count(); ++page) {
        pages()->setCurrentIndex(page);
        EXPECT_FALSE(pages()->tabText(page).startsWith(QLatin1Char('*'))) << page;
    }
    pages()->setCurrentIndex(0);
    for (int b = 1; b <= TuploadDLG::kSelectionCount; ++b)
        EXPECT_FALSE(
            box(upload(), QByteArray("CheckBox" + QByteArray::number(b)).constData())->isChecked())
            << b;
    EXPECT_EQ(form().workingImage(), form().referenceImage());

    device.clearLog();
    MessageBox::clearShown();
    press(showUpload({1}), "OkBTN");
    EXPECT_EQ(shownTexts(), QStringList{"Upload Complete"});
    EXPECT_FLOAT_EQ(device.image().device().mainAHigh(), 12.25f);
}

// A section without an answer: the dialog stays open with every section's result and names the
// failed ones; the marks of the sections that went through are cleared, the failed one's stays.
TEST_F(TransferTest, AFailedSectionKeepsTheDialogOpenAndItsMark) {
    SimulatedDevice& device = openWithRack();
    clickItem(QLatin1String(kRackName));
    form().workingImage() = device.image();
    form().startConfiguration(QStringLiteral("rack.vtrcfg"));
    QLineEdit* name = find<QLineEdit>("DeviceName");
    name->setFocus();
    // Selecting the whole text first makes the typed name replace the old one instead of being
    // added to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Rack 9"));
    pages()->setCurrentIndex(10);
    // The click is aimed at the box itself near the left edge. QTest clicks the centre of a widget
    // by default, and in a wide check box that point can lie outside the part that reacts.
    QTest::mouseClick(find<QCheckBox>("SyslogEnable"), Qt::LeftButton, Qt::NoModifier,
                      QPoint(6, 8));
    ASSERT_EQ(pages()->tabText(0), QStringLiteral("* Device"));
    ASSERT_EQ(pages()->tabText(10), QStringLiteral("* Syslog"));

    SimFaults faults;
    faults.reply = SimFaults::Reply::None;
    faults.onlyCommand = 'S';
    faults.onlySection = kSyslogSection;
    device.setFaults(faults);
    upload().setReplyLimitOverrideMs(50);
    MessageBox::clearShown();
    // The dialog is opened by hand because showUpload() would overwrite the ticks. That the two
    // edits ticked boxes 1 and 11 is part of what is tested.
    click("ConnectButton");
    click("uploadBtn");
    ASSERT_TRUE(box(upload(), "CheckBox1")->isChecked());
    ASSERT_TRUE(box(upload(), "CheckBox11")->isChecked());
    press(upload(), "OkBTN");

    const QString silent =
        QStringLiteral("No Response from Voltaro ") + device.address().toString();
    EXPECT_EQ(shownTexts(),
              (QStringList{silent, QLatin1String(TuploadDLG::kIncompleteMessage).arg("Syslog")}));
    EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Error);
    EXPECT_TRUE(upload().isVisible());
    EXPECT_EQ(resultLabel("Label1")->text(), QStringLiteral("Ok"));
    EXPECT_EQ(resultLabel("Label11")->text(), QStringLiteral("Failed"));
    // For the section that went through, the uploaded values are now the reference, so its star
    // and tick disappear. The failed one keeps both and can be sent again by pressing "OkBTN" once
    // more.
    EXPECT_EQ(pages()->tabText(0), QStringLiteral("Device"));
    EXPECT_FALSE(box(upload(), "CheckBox1")->isChecked());
    EXPECT_EQ(pages()->tabText(10), QStringLiteral("* Syslog"));
    EXPECT_TRUE(box(upload(), "CheckBox11")->isChecked());
    EXPECT_EQ(device.image().device().name(), QStringLiteral("Rack 9"));
}

// A new password for the user the window is logged in as is offered to the saved login; a user
// without a password stops the upload before anything is sent.
TEST_F(TransferTest, UploadedPasswordsReachTheSavedLoginAndEmptyOnesAreRefused) {
    SimulatedDevice& device = openWithRack();
    clickItem(QLatin1String(kRackName));
    // Selecting the device logged in with the saved credentials. The question about the new
    // password depends on this login, because it concerns the user the window is logged in as.
    ASSERT_EQ(view(), QStringLiteral("Control"));
    ConfigImage& working = form().workingImage();
    working = device.image();
    form().startConfiguration(QStringLiteral("rack.vtrcfg"));
    ASSERT_EQ(working.user(0).name(), kAdminName);
    working.user(0).setPassword(QStringLiteral("Pw-new-1"));

    device.clearLog();
    MessageBox::clearShown();
    MessageBox::setNextAnswer(MessageBox::Yes);
    press(showUpload({3}), "OkBTN");
    // The order matters: the question comes after the upload has completed, when the device
    // already has the new password.
    EXPECT_EQ(shownTexts(),
              (QStringList{"Upload Complete",
                           QLatin1String(TForm1::kNewPasswordQuestion).arg(kAdminName)}));
    EXPECT_EQ(device.image().user(0).password(), QStringLiteral("Pw-new-1"));
    // After "Yes" the new password has to be in both places, the login field of the Control view
    // and the stored record; otherwise the next selection would log in with the old one.
    EXPECT_EQ(find<QLineEdit>("controlPASS")->text(), QStringLiteral("Pw-new-1"));
    EXPECT_EQ(stored(0).password(), QStringLiteral("Pw-new-1"));
    // The next selection logs in with it.
    MessageBox::clearShown();
    clickItem(QLatin1String(kRackName));
    EXPECT_EQ(view(), QStringLiteral("Control"));
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();

    // Raising the count to 3 brings slot 2 into use, with a name and no password. The check comes
    // before the Header is sent, so the device's log stays empty.
    working.header().setUserCount(3);
    working.user(2).setName(QStringLiteral("carol"));
    device.clearLog();
    MessageBox::clearShown();
    TuploadDLG& dialog = showUpload({3});
    press(dialog, "OkBTN");
    EXPECT_EQ(shownTexts(), QStringList{"User carol has no password.\rEnter one on the Users page "
                                        "before uploading the users."});
    EXPECT_TRUE(uploadedSections(device).isEmpty());
    EXPECT_TRUE(dialog.isVisible());
    press(dialog, "Button2");
}

TEST_F(TransferTest, TheUploadButtonsStandBelowTheUploadBox) {
    openWindows();
    TuploadDLG& dialog = upload();
    // geometry() is relative to the parent widget, so these comparisons rely on the group box and
    // the buttons sitting directly on the dialog.
    const QRect group = child<QWidget>(dialog, "GroupBox1")->geometry();
    for (const char* name : {"OkBTN", "Button2"}) {
        SCOPED_TRACE(name);
        const QRect button = child<QWidget>(dialog, name)->geometry();
        // QRect::bottom() is the last row inside the rectangle, so a greater top means that the
        // two do not share a single row.
        EXPECT_GT(button.top(), group.bottom());
        EXPECT_TRUE(dialog.rect().contains(button));
    }
}
