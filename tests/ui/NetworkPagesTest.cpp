// The network service pages (IP Address to Syslog) driven with keys and mouse, and a changed
// web port carried to a simulated device and back.
#include <QApplication>
#include <QTimer>
#include <functional>

#include "SetupFixture.h"
#include "ui/TdownloadDLG.h"
#include "ui/TuploadDLG.h"
#include "ui/setup/IpAddressPage.h"

namespace {

// Tab positions counted from 0, which also index kCaptions. The upload boxes checked in these
// tests are numbered one higher: the IP Address page is 4 here and its box is uploadBox(5), the
// Time page is 9 and its box is uploadBox(10).
constexpr int kIpAddressPage = 4;
constexpr int kWebServerPage = 5;
constexpr int kSnmpAgentPage = 7;
constexpr int kEmailPage = 8;
constexpr int kTimePage = 9;
constexpr int kSyslogPage = 10;

// Captions without a mark, by tab position; a marked page shows the same text behind "* ". The
// list ends at position 10, so showFilled() cannot take a later page such as the AutoPing one at
// 12.
const char* const kCaptions[] = {"Device",     "Outlets",    "Users",         "Groups",
                                 "IP Address", "Web Server", "Telnet Server", "SNMP Agent",
                                 "Email",      "Time",       "Syslog"};

// The tests put values straight into the working copy, make the reference image equal to it, drive
// the controls, and then read the working copy, the caption mark and the upload box back. Each
// test opens the windows with openWithModel() or openAndDownload() before it touches a page, since
// the helpers reach the controls through the form.
class NetworkPagesTest : public SetupTest {
  protected:
    // A control of setup page `page` (the dialogs have controls of the same names).
    template <typename T>
    T* onPage(int page, const char* name) {
        // The search starts at the page's own widget. find() searches the whole form and could
        // return a control of the same name from somewhere else.
        T* widget = tabs()->widget(page)->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    CEditIPAddr* entry(int page, const char* name) { return onPage<CEditIPAddr>(page, name); }

    // Types a dotted address into an entry, one octet field after the other.
    void typeAddress(CEditIPAddr* address, const QString& dotted) {
        const QStringList octets = dotted.split(QLatin1Char('.'));
        for (int i = 0; i < 4; ++i) {
            QLineEdit* field = address->octetField(i);
            field->setFocus(Qt::MouseFocusReason);
            // Selecting all and pressing Delete empties the octet first, so the typed digits do
            // not join the old ones. The keys go straight to this field, so the helper does not
            // depend on the entry moving the focus at a period.
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Delete);
            QTest::keyClicks(field, octets.value(i));
        }
    }
    // A click toggles the box, so the result depends on its state before; two clicks put it back.
    void clickBox(int page, const char* name) {
        QTest::mouseClick(onPage<QCheckBox>(page, name), Qt::LeftButton);
    }
    void show(int page) {
        // An index outside the tabs leaves the current page as it was, which the assertion
        // catches. A failed ASSERT leaves this helper but not the test that called it.
        tabs()->setCurrentIndex(page);
        ASSERT_EQ(tabs()->currentIndex(), page);
    }
    // Shows `page`, not shown before, filled from the working copy as it now is, which is also
    // the reference.
    void showFilled(int page) {
        // The reference must be set before the page shows, so that the page has nothing to differ
        // from. The caption check then proves that it starts without a mark; otherwise a later "*
        // " could not be put down to the edit under test.
        form().referenceImage() = working();
        show(page);
        ASSERT_EQ(caption(page), QString::fromLatin1(kCaptions[page]));
    }
};

}  // namespace

TEST_F(NetworkPagesTest, DhcpDisablesTheAddressesAndKeepsThemAndStaticEnablesThemAgain) {
    openWithModel("Vtr-U15");
    // Setting values through this section changes the working copy itself: the addresses set here
    // are the ones enabledState() later reads through working().
    auto section = working().ipAddress();
    section.setMode(0);
    section.setAddress(QStringLiteral("192.168.1.20"));
    section.setNetmask(QStringLiteral("255.255.255.0"));
    section.setGatewayAddress(QStringLiteral("192.168.1.1"));
    showFilled(kIpAddressPage);
    const char* const entries[] = {"ipAddress", "subnetMask", "gateway"};
    const char* const captions[] = {"IP Address:", "Subnet Mask:", "Gateway:"};
    // Checks the three entries with their captions, and also that the stored addresses have not
    // changed, so that disabling an entry cannot pass if it clears the value. Labels are matched
    // by their text; captionFound keeps the check from passing when no label matches.
    const auto enabledState = [&](bool enabled) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(entries[i]);
            EXPECT_EQ(entry(kIpAddressPage, entries[i])->isEnabled(), enabled);
            bool captionFound = false;
            for (QLabel* label : tabs()->widget(kIpAddressPage)->findChildren<QLabel*>()) {
                if (label->text() == QLatin1String(captions[i])) {
                    captionFound = true;
                    EXPECT_EQ(label->isEnabled(), enabled);
                }
            }
            EXPECT_TRUE(captionFound);
        }
        EXPECT_EQ(working().ipAddress().address(), QStringLiteral("192.168.1.20"));
        EXPECT_EQ(working().ipAddress().netmask(), QStringLiteral("255.255.255.0"));
        EXPECT_EQ(working().ipAddress().gatewayAddress(), QStringLiteral("192.168.1.1"));
        EXPECT_EQ(entry(kIpAddressPage, "ipAddress")->text(), QStringLiteral("192.168.1.20"));
    };

    // Mode 2 differs from the reference's 0, so the page gets its mark and upload box 5 is ticked,
    // while the three entries are disabled.
    pick("ipMode", 2);
    EXPECT_EQ(working().ipAddress().mode(), 2);
    EXPECT_EQ(caption(kIpAddressPage), QStringLiteral("* IP Address"));
    EXPECT_TRUE(uploadBox(5));
    enabledState(false);

    // Back at mode 0 the working copy equals the reference again, so the mark goes. The addresses
    // were kept through mode 2, so there is nothing to type again.
    pick("ipMode", 0);
    EXPECT_EQ(working().ipAddress().mode(), 0);
    EXPECT_EQ(caption(kIpAddressPage), QStringLiteral("IP Address"));
    enabledState(true);

    // A fill applies the rule too.
    working().ipAddress().setMode(2);
    refill();
    enabledState(false);
}

TEST_F(NetworkPagesTest, TypedAddressesAreStoredAndReadForTheReboot) {
    openWithModel("Vtr-U15");
    show(kIpAddressPage);
    pick("ipMode", 1);  // "Arp Ping" uses the addresses too
    typeAddress(entry(kIpAddressPage, "ipAddress"), QStringLiteral("10.20.30.40"));
    EXPECT_EQ(working().ipAddress().address(), QStringLiteral("10.20.30.40"));
    EXPECT_EQ(caption(kIpAddressPage), QStringLiteral("* IP Address"));
    // tabs()->widget() returns a plain QWidget, so the cast is needed to reach addressText(). The
    // typed address must come out of the page's own accessor as well as out of the working copy.
    auto* page = qobject_cast<IpAddressPage*>(tabs()->widget(kIpAddressPage));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->addressText(), QStringLiteral("10.20.30.40"));
}

// Typing over an address as the user does: the caret into the first octet, Backspace over it, then
// the whole new address with its periods. Each period selects the next octet whole, so the digits
// typed after it replace that octet, also on the pages that read the address at every key.
TEST_F(NetworkPagesTest, TypingOverAStoredAddressReplacesEveryOctet) {
    // Both cases run the same keystrokes on different pages. The AutoPing entry needs a row picked
    // in its list first, because its address belongs to the chosen entry, here autoPing(0); the IP
    // Address page has no list, hence nullptr.
    const struct {
        const char* name;
        int page;
        const char* entry;
        const char* list;  // the list whose first entry is picked first, or nullptr
        std::function<QString(const ConfigImage&)> stored;
    } cases[] = {
        {"IP Address page", kIpAddressPage, "ipAddress", nullptr,
         [](const ConfigImage& i) { return i.ipAddress().address(); }},
        {"AutoPing entry", 12, "autopingIPAddress", "autopingSelect",
         [](const ConfigImage& i) { return i.autoPing(0).address(); }},
    };
    openWithModel("Vtr-U15");
    working().ipAddress().setMode(0);
    working().ipAddress().setAddress(QStringLiteral("192.168.0.254"));
    working().autoPing(0).setAddress(QStringLiteral("192.168.0.1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form().referenceImage() = working();
        show(c.page);
        if (c.list)
            choose(c.list, QStringLiteral("1"));
        CEditIPAddr* address = entry(c.page, c.entry);
        // Into the first octet behind its digits, as a click there puts the caret.
        QLineEdit* first = address->octetField(0);
        first->setFocus(Qt::MouseFocusReason);
        // end(false) moves the caret behind the digits without selecting them. Both stored
        // addresses begin with 192, so the three Backspaces below empty the first octet exactly.
        first->end(false);
        // Each key goes to the field that has the focus at that moment, as a keyboard's does.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        for (QChar key : QStringLiteral("10.9.9.4"))
            QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
        EXPECT_EQ(c.stored(working()), QStringLiteral("10.9.9.4"));
        EXPECT_EQ(address->text(), QStringLiteral("10.9.9.4"));
    }
}

TEST_F(NetworkPagesTest, SslMovesThePortButAFillKeepsTheStoredOne) {
    openWithModel("Vtr-U15");
    working().webServer().setSsl(0);
    working().webServer().setPort(80);
    showFilled(kWebServerPage);

    // Ticking the box moves port 80 to 443, in the working copy and in the field; the second click
    // moves it back to 80. Both values then match the reference, so the mark disappears.
    clickBox(kWebServerPage, "webSSL");
    EXPECT_EQ(working().webServer().ssl(), 1);
    EXPECT_EQ(working().webServer().port(), 443);
    EXPECT_EQ(text("webPort"), QStringLiteral("443"));
    EXPECT_EQ(caption(kWebServerPage), QStringLiteral("* Web Server"));
    clickBox(kWebServerPage, "webSSL");
    EXPECT_EQ(working().webServer().ssl(), 0);
    EXPECT_EQ(working().webServer().port(), 80);
    EXPECT_EQ(text("webPort"), QStringLiteral("80"));
    EXPECT_EQ(caption(kWebServerPage), QStringLiteral("Web Server"));

    // 8443 is neither of the two ports the box switches between. If a fill ticked the box and
    // applied the rule of a click, the stored 8443 would be overwritten with 443.
    working().webServer().setSsl(1);
    working().webServer().setPort(8443);
    refill();
    EXPECT_TRUE(onPage<QCheckBox>(kWebServerPage, "webSSL")->isChecked());
    EXPECT_EQ(text("webPort"), QStringLiteral("8443"));
    EXPECT_EQ(working().webServer().port(), 8443);
    EXPECT_EQ(caption(kWebServerPage), QStringLiteral("Web Server"));
}

TEST_F(NetworkPagesTest, PortsAreCheckedWhenLeft) {
    const QString web = QStringLiteral("The Web Port must be between 1 and 65535");
    const QString telnet = QStringLiteral("The Telnet Port must be between 1 and 65535");
    // Each case starts from a stored 1, so a refused value must leave 1 behind. 99999 does not fit
    // in 16 bits: cut down to them it would be 34463, which the last column would expose. The last
    // case of each page is an accepted one, so the move to the Telnet page does not start from a
    // refused field.
    const struct {
        int page;
        const char* field;
        const char* typed;
        QString message;  // empty: accepted
        int stored;
    } cases[] = {
        // A refused port is never stored: the one before stays.
        {kWebServerPage, "webPort", "0", web, 1},
        {kWebServerPage, "webPort", "", web, 1},
        {kWebServerPage, "webPort", "65535", QString(), 65535},
        {6, "telnetPort", "0", telnet, 1},
        {6, "telnetPort", "99999", telnet, 1},
        {6, "telnetPort", "23", QString(), 23},
    };
    openWithModel("Vtr-U15");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
        show(c.page);
        retype(c.field, QStringLiteral("1"));  // a known value before the case
        // Leaving the field checks the 1, and the recorded messages are cleared after that, so
        // what is counted below comes from the case itself.
        leave();
        MessageBox::clearShown();
        retype(c.field, QLatin1String(c.typed));
        leave();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
        } else {
            // A refusal shows exactly one message and leaves the focus in the refused field, where
            // the user can correct it.
            EXPECT_EQ(shownTexts(), QStringList{c.message});
            EXPECT_TRUE(hasFocus(c.field));
            EXPECT_GT(MessageBox::beepCount(), 0);
        }
        // Chosen by page: a case for a third page needs its own branch here, or the Telnet port
        // would be compared.
        const int stored = c.page == kWebServerPage ? working().webServer().port()
                                                    : working().telnetServer().port();
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(NetworkPagesTest, TheTimeEnableBoxAlwaysMarksAndTheNextEqualEditUnmarks) {
    openWithModel("Vtr-U15");
    working().time().setEnabled(0);
    showFilled(kTimePage);

    // With the box ticked, the manual date and time fields are disabled, while the zone and the
    // server address stay usable.
    clickBox(kTimePage, "timeEnable");
    EXPECT_EQ(working().time().enabled(), 1);
    for (const char* manual : {"timeHour", "timeMinute", "timeDay", "timeMonth", "timeYear"})
        EXPECT_FALSE(onPage<QLineEdit>(kTimePage, manual)->isEnabled()) << manual;
    EXPECT_TRUE(onPage<QLineEdit>(kTimePage, "timeZone")->isEnabled());
    EXPECT_TRUE(entry(kTimePage, "timeIPAddress")->isEnabled());

    clickBox(kTimePage, "timeEnable");
    EXPECT_EQ(working().time().enabled(), 0);
    EXPECT_TRUE(onPage<QLineEdit>(kTimePage, "timeHour")->isEnabled());
    // After two clicks the section equals the reference, yet the page is still marked: the box
    // marks its page without comparing.
    EXPECT_TRUE(working().sectionEquals(form().referenceImage(), kTimeSection));
    EXPECT_EQ(caption(kTimePage), QStringLiteral("* Time"));
    EXPECT_TRUE(uploadBox(10));

    // Typing the zone it already has changes no value, but this edit does compare with the
    // reference. It finds the section equal and takes the mark and the tick of upload box 10 away.
    retype("timeZone", QString::number(working().time().zone()));
    EXPECT_EQ(caption(kTimePage), QStringLiteral("Time"));
    EXPECT_FALSE(uploadBox(10));
}

TEST_F(NetworkPagesTest, TimeFieldsStoreWhatConvertsAndAreCheckedWhenLeft) {
    // A null message means the value is accepted silently. "-" fails because it is not a number,
    // "-13" because it is outside the range; both leave the 3 typed before. The year starts from
    // 2030, since 3 would itself be refused. Messages are compared letter for letter with what the
    // page shows.
    const struct {
        const char* field;
        const char* typed;
        const char* message;
        int stored;         // the field's value afterwards: a refused one is never stored
        const char* valid;  // typed before and after the case
    } cases[] = {
        {"timeZone", "-", "'-' is not a valid integer value", 3, "3"},  // stores nothing
        {"timeZone", "-13", "Time Zone must be between -12 and 12", 3, "3"},
        {"timeZone", "-12", nullptr, -12, "3"},
        {"timeHour", "13", nullptr, 13, "3"},
        {"timeHour", "24", "Hour must be between 0 and 23", 3, "3"},
        {"timeHour", "", "Hour must be between 0 and 23", 3, "3"},
        {"timeMinute", "60", "Minute muste be between 0 and 59", 3, "3"},
        {"timeDay", "0", "Day must be between 1 and 31", 3, "3"},
        {"timeMonth", "13", "Month must be between 1 and 12", 3, "3"},
        {"timeYear", "2006", "Yead must be between 2007 and 2048", 2030, "2030"},
        {"timeYear", "", "Yead must be between 2007 and 2048", 2030, "2030"},
        {"timeYear", "2048", nullptr, 2048, "2030"},
    };
    // Reads back the value that belongs to a field name. A name not listed falls through to the
    // year, so a case for a new field needs a branch of its own.
    const auto stored = [this](const QString& field) -> int {
        const auto time = working().time();
        if (field == QLatin1String("timeZone"))
            return time.zone();
        if (field == QLatin1String("timeHour"))
            return time.hour();
        if (field == QLatin1String("timeMinute"))
            return time.minute();
        if (field == QLatin1String("timeDay"))
            return time.day();
        if (field == QLatin1String("timeMonth"))
            return time.month();
        return time.year();
    };
    openWithModel("Vtr-U15");
    // The manual fields are disabled while the time service is on, so it must be off before the
    // page is filled, or the hour, minute and date cases could not be typed.
    working().time().setEnabled(0);
    showFilled(kTimePage);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
        retype(c.field, QLatin1String(c.valid));
        leave();
        MessageBox::clearShown();
        retype(c.field, QLatin1String(c.typed));
        leave();
        EXPECT_EQ(stored(QLatin1String(c.field)), c.stored);
        if (c.message) {
            EXPECT_EQ(shownTexts(), QStringList{QLatin1String(c.message)});
        } else {
            EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
        }
        // Puts a valid value back, so the next case does not begin with refused text in this
        // field.
        retype(c.field, QLatin1String(c.valid));
    }
    EXPECT_EQ(caption(kTimePage), QStringLiteral("* Time"));
}

TEST_F(NetworkPagesTest, TheYearIsStoredOnlyWhileTheTimePageShows) {
    openWithModel("Vtr-U15");
    working().time().setEnabled(0);
    working().time().setYear(2020);
    showFilled(kTimePage);
    show(0);
    // setText() changes the field without focus or keys, which a hidden page could not take. The
    // year stays 2020, while the day set the same way on the same hidden page is stored as 9:
    // hiding the page holds back the year but not the day.
    onPage<QLineEdit>(kTimePage, "timeYear")->setText(QStringLiteral("2030"));
    EXPECT_EQ(working().time().year(), 2020);
    onPage<QLineEdit>(kTimePage, "timeDay")->setText(QStringLiteral("9"));
    EXPECT_EQ(working().time().day(), 9);
}

// An address alone is an edit like any other: its page is marked, so the upload sends it.
TEST_F(NetworkPagesTest, ATimeServerOrManagerAddressAloneMarksItsPage) {
    openWithModel("Vtr-U15");
    show(kTimePage);
    typeAddress(entry(kTimePage, "timeIPAddress"), QStringLiteral("10.9.8.7"));
    EXPECT_EQ(working().time().server(), QStringLiteral("10.9.8.7"));
    EXPECT_EQ(caption(kTimePage), QStringLiteral("* Time"));
    EXPECT_TRUE(uploadBox(10));
    // Leaving the entry must not take the mark away again, so the caption is checked before and
    // after.
    leave();
    EXPECT_EQ(caption(kTimePage), QStringLiteral("* Time"));

    show(kSnmpAgentPage);
    // The four managers share one set of controls, so one has to be chosen before an address has
    // somewhere to go. Index 1 in the box is manager(1).
    pick("selectManager", 1);
    typeAddress(entry(kSnmpAgentPage, "snmpIPAddress"), QStringLiteral("10.1.1.2"));
    leave();
    EXPECT_EQ(working().snmpAgent().manager(1).address(), QStringLiteral("10.1.1.2"));
    EXPECT_EQ(caption(kSnmpAgentPage), QStringLiteral("* SNMP Agent"));
    EXPECT_TRUE(uploadBox(8));
}

TEST_F(NetworkPagesTest, TheChosenManagerAloneTakesTheSharedControls) {
    openWithModel("Vtr-U15");
    for (int m = 0; m < 4; ++m) {
        working().snmpAgent().manager(m).setEnabled(0);
        working().snmpAgent().manager(m).setAddress(QStringLiteral("10.0.0.%1").arg(m + 1));
    }
    showFilled(kSnmpAgentPage);
    EXPECT_EQ(onPage<QComboBox>(kSnmpAgentPage, "selectManager")->currentIndex(), -1);
    // With no manager chosen the shared box stores nowhere.
    clickBox(kSnmpAgentPage, "snmpEnable");
    EXPECT_TRUE(working().sectionEquals(form().referenceImage(), kSnmpAgentSection));
    clickBox(kSnmpAgentPage, "snmpEnable");

    pick("selectManager", 2);
    EXPECT_FALSE(onPage<QCheckBox>(kSnmpAgentPage, "snmpEnable")->isChecked());
    EXPECT_EQ(entry(kSnmpAgentPage, "snmpIPAddress")->text(), QStringLiteral("10.0.0.3"));
    clickBox(kSnmpAgentPage, "snmpEnable");
    // Checks all four managers, so that a click reaching more than the chosen one fails.
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ(working().snmpAgent().manager(m).enabled(), m == 2 ? 1 : 0) << m;
    EXPECT_EQ(caption(kSnmpAgentPage), QStringLiteral("* SNMP Agent"));

    // Choosing another manager refills the shared controls. The box goes from ticked to unticked
    // here, and that change must not be taken for an edit: manager 2 has to stay enabled.
    pick("selectManager", 0);
    EXPECT_FALSE(onPage<QCheckBox>(kSnmpAgentPage, "snmpEnable")->isChecked());
    EXPECT_EQ(entry(kSnmpAgentPage, "snmpIPAddress")->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(working().snmpAgent().manager(2).enabled(), 1);
}

TEST_F(NetworkPagesTest, EmptyCommunitiesAreReportedWhenLeftAndNeverStored) {
    const struct {
        const char* field;
        const char* message;
        // Plain function pointers are enough, as the lambdas capture nothing.
        QString (*stored)(const ConfigImage&);
    } cases[] = {
        {"readCommunity", "Read Comunity requires a value",
         [](const ConfigImage& i) { return i.snmpAgent().communityRead(); }},
        {"writeCommunity", "Write Comunity requires a value",
         [](const ConfigImage& i) { return i.snmpAgent().communityWrite(); }},
    };
    openWithModel("Vtr-U15");
    show(kSnmpAgentPage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        MessageBox::clearShown();
        // The value before must not be empty, or finding it unchanged after the field is emptied
        // would prove nothing.
        const QString before = c.stored(working());
        ASSERT_FALSE(before.isEmpty());
        retype(c.field, QString());
        // Refused on leaving, so never stored.
        EXPECT_EQ(c.stored(working()), before);
        leave();
        EXPECT_EQ(shownTexts(), QStringList{QLatin1String(c.message)});
        EXPECT_TRUE(hasFocus(c.field));
        retype(c.field, QStringLiteral("public"));  // so that the next case starts clean
    }
}

TEST_F(NetworkPagesTest, EmailFieldsAndTheEnabledBox) {
    openWithModel("Vtr-U15");
    working().email().setEnabled(2);  // any value but 0 is on
    working().email().setRetryPause(30);
    form().referenceImage() = working();
    show(kEmailPage);
    // The fill ticks the box and stores nothing: the 2 stays until the user clicks the box.
    EXPECT_TRUE(onPage<QCheckBox>(kEmailPage, "emailEnabled")->isChecked());
    EXPECT_EQ(working().email().enabled(), 2);
    EXPECT_EQ(onPage<QLineEdit>(kEmailPage, "emailPassword")->echoMode(), QLineEdit::Password);

    retype("emailUserName", QStringLiteral("pdu"));
    retype("retryDelay", QStringLiteral("45"));
    EXPECT_EQ(working().email().account(), QStringLiteral("pdu"));
    EXPECT_EQ(working().email().retryPause(), 45);

    // An emptied delay cannot be read: reported, and the pause stays.
    MessageBox::clearShown();
    // There is no leave() here: the message comes from the edit itself, and the 45 typed earlier
    // remains stored.
    retype("retryDelay", QString());
    EXPECT_EQ(shownTexts(), QStringList{"'' is not a valid integer value"});
    EXPECT_EQ(working().email().retryPause(), 45);
    MessageBox::clearShown();
    // The fill had ticked the box for the stored 2, so this click unticks it and stores 0. The
    // delay is still empty and is reported once more, but that does not keep the box from being
    // stored.
    clickBox(kEmailPage, "emailEnabled");
    EXPECT_EQ(working().email().enabled(), 0);
    EXPECT_EQ(shownTexts(), QStringList{"'' is not a valid integer value"});
}

TEST_F(NetworkPagesTest, AStoredAddressThatIsNotAnAddressIsReportedAndTheRestFilled) {
    // Four ways of not being an address: an octet above 255, a word, three parts instead of four,
    // and a negative octet.
    const struct {
        int page;
        const char* entry;
        std::function<void(ConfigImage&)> spoil;
        std::function<QString(const ConfigImage&)> stored;
    } cases[] = {
        {kIpAddressPage, "gateway",
         [](ConfigImage& i) { i.ipAddress().setGatewayAddress(QStringLiteral("10.0.0.300")); },
         [](const ConfigImage& i) { return i.ipAddress().gatewayAddress(); }},
        {kEmailPage, "serverAddress",
         [](ConfigImage& i) { i.email().setServer(QStringLiteral("mail")); },
         [](const ConfigImage& i) { return i.email().server(); }},
        {kTimePage, "timeIPAddress",
         [](ConfigImage& i) { i.time().setServer(QStringLiteral("1.2.3")); },
         [](const ConfigImage& i) { return i.time().server(); }},
        {kSyslogPage, "syslogAddress",
         [](ConfigImage& i) { i.syslog().setServer(QStringLiteral("-1.0.0.0")); },
         [](const ConfigImage& i) { return i.syslog().server(); }},
    };
    openWithModel("Vtr-U15");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        show(c.page);
        // A valid address is put into the entry first, so that finding it empty after the refill
        // shows that the fill cleared it, not that it was empty all along.
        typeAddress(entry(c.page, c.entry), QStringLiteral("1.1.1.1"));  // shown before
        c.spoil(working());
        working().syslog().setEnabled(1);
        const QString spoilt = c.stored(working());
        MessageBox::clearShown();
        refill();
        // Exactly one message is expected, and the assertion also keeps first() from being called
        // on an empty list.
        ASSERT_EQ(MessageBox::shown().size(), 1);
        EXPECT_TRUE(shownTexts().first().contains(QStringLiteral("Bad IP address string")))
            << shownTexts().first().toStdString();
        // The entry is empty while the working copy keeps the unreadable text, so clearing the
        // entry must not be stored as an edit.
        EXPECT_EQ(entry(c.page, c.entry)->text(), QString());
        EXPECT_EQ(c.stored(working()), spoilt);
    }
    // The fill went on past the address.
    EXPECT_TRUE(onPage<QCheckBox>(kSyslogPage, "SyslogEnable")->isChecked());
}

TEST_F(NetworkPagesTest, TheSyslogAddressIsStoredAndMarkedAsTyped) {
    openWithModel("Vtr-U15");
    show(kSyslogPage);
    typeAddress(entry(kSyslogPage, "syslogAddress"), QStringLiteral("10.5.5.5"));
    leave();
    EXPECT_EQ(working().syslog().server(), QStringLiteral("10.5.5.5"));
    EXPECT_EQ(caption(kSyslogPage), QStringLiteral("* Syslog"));
    // Moving to another page must leave the mark in place.
    show(0);
    EXPECT_EQ(caption(kSyslogPage), QStringLiteral("* Syslog"));
}

namespace {

// A rack on loopback with saved administrator credentials, downloaded into the window.
class NetworkRoundTripTest : public NetworkPagesTest {
  protected:
    SimulatedDevice& listRack() {
        // Adding the first device picks the port that all devices share and installs it in the
        // settings, so this runs before the windows open. The store is seeded before that too,
        // because the windows read their list from it.
        SimulatedDevice& device = addDevice(2, QStringLiteral("Rack 2"));
        DeviceRecord r = record(QStringLiteral("Rack 2"), device.address().toString(), kAdminName,
                                kAdminPassword);
        r.setIdentity(device.identity());
        seedStore({r});
        return device;
    }
    // Opens the windows and downloads the rack with the download dialog, as the user does.
    void openAndDownload() {
        openWindows();
        clickItem(QStringLiteral("Rack 2"));
        TdownloadDLG& dialog = windows->downloadDLG();
        // The click on downloadBtn returns only once the dialog has closed, so pressing its button
        // has to be queued beforehand; the timer delivers the press when an event loop runs.
        QTimer::singleShot(0, &dialog, [&dialog] { press(dialog, "Button1"); });
        // The bound is 4 * 8000 = 32000 ms, below the fixture's 60000 ms watchdog, so a single
        // stuck download is reported here first. The dialog is then rejected, which also fails the
        // result check below. Being local, the timer cannot fire after this method returns.
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &dialog, [&dialog] {
            ADD_FAILURE() << "the download dialog was still shown at the bound";
            dialog.done(QDialog::Rejected);
        });
        bound.start(4 * kBoundMs);
        click("ConnectButton");
        click("downloadBtn");
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
};

}  // namespace

TEST_F(NetworkRoundTripTest, AnUploadedWebPortComesBackInAFreshWindow) {
    SimulatedDevice& device = listRack();
    // If the device already had 8080, finding it there after the upload would prove nothing.
    ASSERT_NE(device.image().webServer().port(), 8080);
    openAndDownload();
    show(kWebServerPage);
    retype("webPort", QStringLiteral("8080"));
    // The changed port has to tick the Web Server's upload box, number 6 for page 5, for the
    // upload to carry it.
    ASSERT_TRUE(uploadBox(6));

    TuploadDLG& upload = windows->uploadDLG();
    click("ConnectButton");
    click("uploadBtn");
    // Unlike the download, the click returns with the dialog still open, so its button can be
    // pressed directly without a queued timer.
    ASSERT_TRUE(upload.isVisible());
    MessageBox::clearShown();
    press(upload, "OkBTN");
    EXPECT_EQ(shownTexts(), QStringList{"Upload Complete"});
    EXPECT_EQ(device.image().webServer().port(), 8080);

    // Destroying the windows drops their working copy, so the 8080 read below must come from the
    // device, which keeps running. The store stays on disk, so the new windows list the rack
    // again. The reference to the upload dialog ends with the old windows.
    windows.reset();
    openAndDownload();
    show(kWebServerPage);
    EXPECT_EQ(text("webPort"), QStringLiteral("8080"));
    EXPECT_EQ(form().workingImage().webServer().port(), 8080);
    // The downloaded values count as unchanged, so the page opens without a mark.
    EXPECT_EQ(caption(kWebServerPage), QStringLiteral("Web Server"));
}
