// What the setup pages put into the working copy: only what the user edits, and only values that
// pass their field's check, whatever way the focus goes afterwards.
#include <QTabBar>

#include "SetupFixture.h"
#include "config/ConfigFile.h"

namespace {

constexpr int kDevicePage = 0;
constexpr int kOutletsPage = 1;

class StoredValuesTest : public SetupTest {
  protected:
    void show(int page) {
        tabs()->setCurrentIndex(page);
        ASSERT_EQ(tabs()->currentIndex(), page);
    }
    // Two users, two groups and two events, so that names can be another's.
    void setLists() {
        auto header = working().header();
        header.setUserCount(2);
        header.setGroupCount(2);
        const char* const users[] = {"alice", "bob"};
        const char* const groups[] = {"Servers", "Lab"};
        const char* const events[] = {"Night", "Day"};
        for (int i = 0; i < 2; ++i) {
            working().user(i).setName(QLatin1String(users[i]));
            working().user(i).setPassword(QStringLiteral("pw1234"));
            working().group(i).setName(QLatin1String(groups[i]));
            auto event = working().timedEvent(i);
            event.setName(QLatin1String(events[i]));
            event.setDay(1);
            event.setMonth(1);
            event.setYear(125);
        }
        working().time().setEnabled(0);  // the hand-set clock can be typed into
        form().referenceImage() = working();
    }
};

struct RefusedCase {
    const char* name;
    int page;
    const char* list;   // the list whose entry `entry` is picked first, or nullptr
    const char* entry;  //
    const char* field;
    const char* good;
    const char* bad;
};

}  // namespace

TEST_F(StoredValuesTest, ARefusedValueNeverReachesTheWorkingCopy) {
    const RefusedCase cases[] = {
        {"cycle time 0", kDevicePage, nullptr, nullptr, "CycleTime", "12", "0"},
        {"console timeout 29", kDevicePage, nullptr, nullptr, "ConsoleTimeout", "45", "29"},
        {"country code 8", kDevicePage, nullptr, nullptr, "CountryCode", "9", "8"},
        {"alarm above the rating", kDevicePage, nullptr, nullptr, "MainAHI", "12", "15.1"},
        {"empty device name", kDevicePage, nullptr, nullptr, "DeviceName", "Rack", ""},
        {"empty outlet name", kOutletsPage, "outletSelect", "Outlet2", "outletName", "Pump", ""},
        {"empty user name", 2, "userSelect", "alice", "UserName", "carol", ""},
        {"another user's name", 2, "userSelect", "carol", "UserName", "carol", "bob"},
        {"empty password", 2, "userSelect", "carol", "userPassword", "secret", ""},
        {"short PIN", 2, "userSelect", "carol", "userPin", "12345", "12"},
        {"empty group name", 3, "groupSelect", "Servers", "groupName", "Racks", ""},
        {"another group's name", 3, "groupSelect", "Racks", "groupName", "Racks", "Lab"},
        {"web port 0", 5, nullptr, nullptr, "webPort", "8080", "0"},
        {"telnet port 70000", 6, nullptr, nullptr, "telnetPort", "2323", "70000"},
        {"empty read community", 7, nullptr, nullptr, "readCommunity", "pub", ""},
        {"hour 24", 9, nullptr, nullptr, "timeHour", "7", "24"},
        {"year 2006", 9, nullptr, nullptr, "timeYear", "2030", "2006"},
        {"empty event name", 11, "timedEventSelect", "Night", "timedEventName", "Dawn", ""},
        {"another event's name", 11, "timedEventSelect", "Dawn", "timedEventName", "Dawn", "Day"},
    };
    openWithModel("Vtr-2U15-M");  // rating 15, a modem: a country code and PINs
    setLists();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.page);
        if (c.list)
            choose(c.list, QLatin1String(c.entry));
        retype(c.field, QLatin1String(c.good));
        leave();
        const ConfigImage good = working();
        MessageBox::clearShown();

        retype(c.field, QLatin1String(c.bad));
        EXPECT_EQ(working(), good);
        leave();
        EXPECT_FALSE(MessageBox::shown().isEmpty());
        EXPECT_EQ(working(), good);
        retype(c.field, QLatin1String(c.good));
        leave();
    }
}

// The error box comes, the page switch goes on, the focus cannot go back to the hidden field:
// the working copy still holds the last good value, so neither a save nor an upload sends 0.
TEST_F(StoredValuesTest, ARefusedValueLeftByAPageSwitchStaysOutOfFilesAndUploads) {
    openWithModel("Vtr-U15");
    const quint8 cycle = working().device().cycleTime();
    ASSERT_NE(cycle, 0);
    retype("CycleTime", QStringLiteral("0"));
    QTabBar* bar = tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(kOutletsPage).center());
    QTest::qWait(0);

    EXPECT_EQ(shownTexts(), QStringList{"Cycle Time must be beteen 1 and 99"});
    EXPECT_EQ(tabs()->currentIndex(), kOutletsPage);
    EXPECT_EQ(working().device().cycleTime(), cycle);
    EXPECT_EQ(caption(kDevicePage), QStringLiteral("Device"));
    EXPECT_FALSE(uploadBox(1));

    const QString path = dir.filePath(QStringLiteral("saved.vtrcfg"));
    SaveConfigFile(path, working());
    EXPECT_EQ(LoadConfigFile(path).image.device().cycleTime(), cycle);
}

// A fill shows values, it does not edit them: an alarm of two decimals shows rounded and stays
// as the device sent it, and nothing marks a page nobody touched.
TEST_F(StoredValuesTest, FillingAPageStoresNothingAndMarksNothing) {
    openWindows();
    MakeNewConfiguration(working(), *FindModel(QStringLiteral("Vtr-2U20-M")),
                         InstallationSettings::current());
    working().device().setMainAHigh(16.25f);
    working().device().setUploadEnable(2);
    working().email().setEnabled(2);
    working().time().setEnabled(1);
    working().snmpAgent().manager(1).setEnabled(2);
    form().startConfiguration(QString());
    const ConfigImage device = working();
    EXPECT_EQ(text("MainAHI"), QStringLiteral("16.3"));

    for (int page = 0; page < tabs()->count(); ++page) {
        SCOPED_TRACE(page);
        show(page);
        if (page == 7)
            pick("selectManager", 1);
        EXPECT_EQ(working(), device);
    }
    show(kDevicePage);
    for (int page = 0; page < tabs()->count(); ++page)
        EXPECT_FALSE(caption(page).startsWith(QLatin1Char('*'))) << caption(page).toStdString();
    for (int box = 1; box <= 13; ++box)
        EXPECT_FALSE(uploadBox(box)) << box;

    // An edit is an edit: typing the shown text stores it.
    retype("MainAHI", QStringLiteral("16.3"));
    EXPECT_FLOAT_EQ(working().device().mainAHigh(), 16.3f);
    EXPECT_EQ(caption(kDevicePage), QStringLiteral("* Device"));
}

// An edit marks its page until an edit brings the section back to the reference; switching pages
// in between makes no edit the reference.
TEST_F(StoredValuesTest, AnEditStaysMarkedAcrossPageSwitches) {
    openWithModel("Vtr-U15");
    retype("DeviceName", QStringLiteral("Rack 9"));
    show(kOutletsPage);
    show(kDevicePage);
    EXPECT_EQ(caption(kDevicePage), QStringLiteral("* Device"));
    retype("DeviceName", QStringLiteral("Rack 9"));
    EXPECT_EQ(caption(kDevicePage), QStringLiteral("* Device"));
    EXPECT_TRUE(uploadBox(1));
    retype("DeviceName", QStringLiteral("Vtr-U15"));
    EXPECT_EQ(caption(kDevicePage), QStringLiteral("Device"));
}
