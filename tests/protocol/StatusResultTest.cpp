/*
 * Checks how the raw bytes of a status reply become outlet rows, current texts and a refresh
 * decision, and what those then cause in the device store and the outlet timer. The usual path is
 * Reply(), which encodes a StatusReply, then a patch or cut of the bytes where a test needs one,
 * then StatusResult::FromReply. The patches rely on the wire order: the result in byte 0, eight
 * states in bytes 1 to 8, eight present bytes in 9 to 16. The store tests pass the result on
 * through addAfter, the timer tests through statusApplied. The default QLocale is shared by the
 * whole process, so tests that set it put the system's back.
 */
#include "protocol/StatusResult.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include "core/VtrError.h"
#include "devices/DeviceStore.h"
#include "protocol/OutletControl.h"
#include "protocol/WireBytes.h"

namespace {

// A status reply with the given outlets present (1..8) and their states.
QByteArray Reply(std::initializer_list<std::pair<int, int>> outletStates, float currentB = 9999.0f,
                 int result = 0) {
    // Outlets not listed keep the struct's defaults. The numbers must lie in 1..8, since k - 1
    // indexes the arrays unchecked. The default currentB of 9999 gives a device without input B,
    // and any result but 0 makes a refusal.
    Protocol::StatusReply r;
    r.result = static_cast<quint8>(result);
    for (const auto& [k, state] : outletStates) {
        r.present[static_cast<size_t>(k - 1)] = 1;
        r.state[static_cast<size_t>(k - 1)] = static_cast<quint8>(state);
        r.outletNames[static_cast<size_t>(k - 1)] = QStringLiteral("Outlet %1").arg(k);
    }
    r.currentA = 3.4f;
    r.currentB = currentB;
    r.deviceName = QStringLiteral("Rack 7");
    r.identity = DeviceIdentity::fromByteArray(QByteArray("\x10\x20\x30\x40\x50\x60", 6));
    return Protocol::EncodeStatusReply(r);
}

// For tests that compare formatted numbers: the C locale fixes the decimal point, whatever the
// machine's settings.
class CLocale : public ::testing::Test {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    // Sets the system locale, not whatever default was there before SetUp.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

}  // namespace

// A row number counts only the present outlets before it: with 1, 2 and 5 present, outlet 5 gets
// row 2, while its name and outlet number stay its own.
TEST(StatusResult, PresentOutletsTakeTheRowsInOrder) {
    const StatusResult status = StatusResult::FromReply(Reply({{1, 1}, {2, 0}, {5, 1}}));
    ASSERT_TRUE(status.accepted);
    ASSERT_EQ(status.rows.size(), 3u);
    EXPECT_EQ(status.rows[0].outlet, 1);
    EXPECT_EQ(status.rows[1].outlet, 2);
    EXPECT_EQ(status.rows[2].outlet, 5);
    EXPECT_EQ(status.rows[2].row, 2);
    EXPECT_EQ(status.rows[2].name, QStringLiteral("Outlet 5"));
    for (int k : {3, 4, 6, 7, 8})
        EXPECT_FALSE(status.outletPresent(k)) << k;
    EXPECT_FALSE(status.needsAutoRefresh);
}

TEST(StatusResult, PresentMeansExactlyOne) {
    QByteArray reply = Reply({{1, 1}});
    // Present bytes start at offset 9, so outlet k is at 9 + (k - 1). The 2 must not count as
    // present, which a plain test for non-zero would get wrong.
    reply[9 + 1] = 2;     // outlet 2: present byte 2
    reply[9 + 2] = '\1';  // outlet 3: present byte 1
    const StatusResult status = StatusResult::FromReply(reply);
    EXPECT_TRUE(status.outletPresent(1));
    EXPECT_FALSE(status.outletPresent(2));
    EXPECT_TRUE(status.outletPresent(3));
}

// Codes 2 to 5 are passing states and keep the refresh going; 0 and 1 are settled. Colour does not
// tell them apart: Cycle is passing but has the colour of On.
TEST(StatusResult, StateCodesShowTheirTextColourAndPassing) {
    struct Case {
        int code;
        const char* text;
        quint32 rgb;
        bool passing;
    };
    for (const Case& c :
         {Case{0, "Off", 0xC0C0C0, false}, Case{1, "On", 0x95D178, false},
          Case{2, "Reboot", 0xC0C0C0, true}, Case{3, "Cycle", 0x95D178, true},
          Case{4, "Pend On", 0xC0C0C0, true}, Case{5, "Pend Cycle", 0xC0C0C0, true}}) {
        // Outlet 4 is the only one present, so its look is in rows[0].
        const StatusResult status = StatusResult::FromReply(Reply({{4, c.code}}));
        ASSERT_EQ(status.rows.size(), 1u);
        const OutletStateLook* look = status.rows[0].look;
        // Fatal, because the next lines dereference the pointer.
        ASSERT_NE(look, nullptr) << c.code;
        EXPECT_STREQ(look->text, c.text);
        EXPECT_EQ(look->rgb, c.rgb) << c.code;
        EXPECT_EQ(status.needsAutoRefresh, c.passing) << c.code;
    }
    // Another code leaves the panel as it was and does not keep the refresh going.
    const StatusResult seven = StatusResult::FromReply(Reply({{1, 7}}));
    // An unknown code gives no look but still makes a row with the raw code, so whoever reads the
    // rows must allow for a null look.
    EXPECT_EQ(seven.rows[0].look, nullptr);
    EXPECT_EQ(seven.rows[0].stateCode, 7);
    EXPECT_FALSE(seven.needsAutoRefresh);
}

TEST(StatusResult, PassingStateOfAnAbsentOutletDoesNotCount) {
    QByteArray reply = Reply({{1, 1}});
    // States start at offset 1, so outlet 6 is at 1 + 5. Its Pend On code would ask for a refresh
    // if the present byte were not looked at first.
    reply[1 + 5] = 4;  // outlet 6 pending, but not present
    EXPECT_FALSE(StatusResult::FromReply(reply).needsAutoRefresh);
}

// 9999 is exactly representable as a float, so an exact comparison works; 9998.9 is already a real
// current. Having input B also changes the first label from 1-8 to 1-4.
TEST_F(CLocale, InputBExistsUnlessItsCurrentIsExactly9999) {
    const StatusResult one = StatusResult::FromReply(Reply({{1, 1}}, 9999.0f));
    EXPECT_FALSE(one.hasInputB);
    EXPECT_EQ(one.firstCurrentLabel(), QStringLiteral("Current 1-8"));

    const StatusResult two = StatusResult::FromReply(Reply({{1, 1}}, 9998.9f));
    EXPECT_TRUE(two.hasInputB);
    EXPECT_EQ(two.firstCurrentLabel(), QStringLiteral("Current 1-4"));
    EXPECT_EQ(two.currentAText(), QStringLiteral(" 3.4"));  // at least four characters
    EXPECT_EQ(two.currentBText(), QStringLiteral("9998.9"));
}

TEST_F(CLocale, AShortButCompleteReplyShowsNoOutletsAndZeroCurrents) {
    // Result, states and present bytes, all zero: the shortest reply that is shown.
    const StatusResult status = StatusResult::FromReply(QByteArray(17, '\0'));
    EXPECT_FALSE(status.incomplete);
    EXPECT_TRUE(status.accepted);
    EXPECT_TRUE(status.rows.empty());
    EXPECT_EQ(status.currentAText(), QStringLiteral(" 0.0"));
    EXPECT_EQ(status.currentBText(), QStringLiteral(" 0.0"));
    EXPECT_EQ(status.firstCurrentLabel(), QStringLiteral("Current 1-4"));
}

// A reply cut before the present bytes would show a device without outlets; a refusal needs
// only its result byte.
TEST(StatusResult, RepliesTooShortForTheOutletsAreIncompleteNeverAccepted) {
    const QByteArray full = Reply({{1, 1}, {3, 0}});
    const QByteArray refusal = Reply({{1, 1}}, 9999.0f, 2);
    struct Case {
        QByteArray bytes;
        bool incomplete;
        bool accepted;
    };
    // The result byte is judged first. With result 0 all 17 bytes are needed, so 16 fail for want
    // of outlet 8's present byte; with result 2 a single byte is a complete refusal. An incomplete
    // reply is neither accepted nor a refusal, so callers have to look at both flags.
    const Case cases[] = {
        {QByteArray(), true, false},
        {QByteArray(1, '\0'), true, false},
        {QByteArray(2, '\0'), true, false},
        {full.left(9), true, false},
        {full.left(16), true, false},
        {full.left(17), false, true},
        {full, false, true},
        {refusal.left(1), false, false},
        {refusal.left(2), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(Protocol::IsIncompleteStatusReply(c.bytes), c.incomplete);
        const StatusResult status = StatusResult::FromReply(c.bytes);
        EXPECT_EQ(status.incomplete, c.incomplete);
        EXPECT_EQ(status.accepted, c.accepted);
    }
    // Rows need only the states and present bytes: outlets 1 and 3 are there although names and
    // currents were cut off.
    EXPECT_EQ(StatusResult::FromReply(full.left(17)).rows.size(), 2u);
}

// German also groups thousands with a dot, so 9999,0 shows that no group separator is written. The
// checks are non-fatal, so a failed one still reaches the line that resets the locale.
TEST(StatusResult, CurrentsUseTheUsersDecimalSeparator) {
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(StatusResult::FormatCurrent(12.5f), QStringLiteral("12,5"));
    EXPECT_EQ(StatusResult::FormatCurrent(9999.0f), QStringLiteral("9999,0"));
    QLocale::setDefault(QLocale::system());
}

TEST(StatusResult, RefusedReplyIsNotAccepted) {
    const StatusResult status = StatusResult::FromReply(Reply({{1, 1}}, 9999.0f, 1));
    EXPECT_FALSE(status.accepted);
    EXPECT_STREQ(StatusResult::kRefusedMessage, "Invalid User Name or Password");
}

// ---- The store step ------------------------------------------------------------------------

class StoreStep : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The store file lies in the temporary directory, so each test starts with a store of its
        // own. A fatal failure here skips the test body.
        ASSERT_TRUE(store_.OpenDeviceStore(dir_.filePath(QStringLiteral("VtrList.vtrData"))));
    }

    // The user name has 24 characters on purpose, four more than a record keeps. Credentials are
    // filled in even when `save` is false, so a test can see that they are left out.
    StatusStoreStep login(bool save = false) const {
        StatusStoreStep step;
        step.kind = ExchangeKind::Login;
        step.address = QStringLiteral("127.0.0.9");
        step.saveCredentials = save;
        step.credentials = {QString(24, QLatin1Char('u')), QStringLiteral("pw")};
        return step;
    }

    // What an exchange with `step` leaves in the store, as the main exchange applies it.
    std::optional<int> addAfter(const StatusResult& status, const StatusStoreStep& step) {
        // Two decisions in a row: DeviceToAddAfter says whether this exchange may add a device,
        // AddUnknownDevice whether the store lacks it. Either one can end in nullopt; otherwise
        // the new record's index comes back.
        const std::optional<DeviceToAdd> add = DeviceToAddAfter(status, step);
        return add ? AddUnknownDevice(store_, add->device, add->credentials) : std::nullopt;
    }

    // Declared before the store, so it is destroyed after it and the directory outlives the open
    // store.
    QTemporaryDir dir_;
    DeviceStore store_;
};

TEST_F(StoreStep, LoginToAnUnknownDeviceAddsOneRecord) {
    const StatusResult status = StatusResult::FromReply(Reply({{1, 1}}));
    EXPECT_EQ(addAfter(status, login()), std::optional<int>(0));
    ASSERT_EQ(store_.count(), 1);
    const DeviceRecord record = store_.ReadDevice(0);
    DeviceRecord expected;
    expected.setIdentity(status.identity);
    expected.setName(QStringLiteral("Rack 7"));
    expected.setIpText(QStringLiteral("127.0.0.9"));
    expected.setIsNew(true);
    EXPECT_EQ(record, expected);  // zero throughout otherwise: no credentials

    // A second login, from whatever address, adds nothing.
    StatusStoreStep elsewhere = login(true);
    elsewhere.address = QStringLiteral("127.0.0.10");
    EXPECT_EQ(addAfter(status, elsewhere), std::nullopt);
    EXPECT_EQ(store_.count(), 1);
}

TEST_F(StoreStep, CredentialsAreSavedOnlyWhenAskedAndCutToTwenty) {
    const StatusResult status = StatusResult::FromReply(Reply({{1, 1}}));
    // Tests that the optional holds a value, so index 0 passes too.
    ASSERT_TRUE(addAfter(status, login(true)));
    const DeviceRecord record = store_.ReadDevice(0);
    EXPECT_EQ(record.userName(), QString(20, QLatin1Char('u')));
    EXPECT_EQ(record.password(), QStringLiteral("pw"));
    // Twenty characters from offset 47 fill bytes 47 to 66; byte 67 has to stay zero so that the
    // name ends there.
    EXPECT_EQ(record.bytes()[47 + 20], 0);
}

TEST_F(StoreStep, CommandsRefusalsAndIncompleteRepliesNeverAdd) {
    // The status is a good one here; only the kind of exchange keeps the device out.
    StatusStoreStep command = login();
    command.kind = ExchangeKind::Command;
    EXPECT_EQ(addAfter(StatusResult::FromReply(Reply({{1, 1}})), command), std::nullopt);
    EXPECT_EQ(addAfter(StatusResult::FromReply(Reply({{1, 1}}, 9999.0f, 2)), login()),
              std::nullopt);
    // These cut replies begin with result 0, so the result byte alone would let them through;
    // their length must stop them.
    for (const int length : {1, 2, 16})
        EXPECT_EQ(addAfter(StatusResult::FromReply(Reply({{1, 1}}).left(length)), login()),
                  std::nullopt)
            << length;
    EXPECT_EQ(store_.count(), 0);
}

// ---- Outlet control ------------------------------------------------------------------------

TEST(OutletControl, OnWithOutletsOneAndThree) {
    using namespace OutletControl;
    std::array<bool, 8> checked{};
    checked[0] = checked[2] = true;
    // Index 0 sets bit 0 and index 2 sets bit 2: 1 + 4 = 0x05.
    const quint8 mask = MaskOfChecked(checked);
    EXPECT_EQ(mask, 0x05);
    const QByteArray request =
        BuildCommand({QStringLiteral("admin"), QStringLiteral("pw")}, Protocol::kActionOn, mask,
                     QStringLiteral("5"), QStringLiteral("10"));
    ASSERT_EQ(request.size(), 47);
    // The last four bytes are the action at 43, the mask at 44 and the two times at 45 and 46,
    // each parsed from text into one byte.
    EXPECT_EQ(request.mid(43), Byte(2) + Byte(0x05) + Byte(5) + Byte(10));

    AutoRefresh refresh;
    EXPECT_EQ(refresh.intervalMs(), 1000);
    refresh.commandSent(Protocol::kActionOn, 5);
    // The On delay in seconds becomes the interval: 5 * 1000 ms.
    EXPECT_EQ(refresh.intervalMs(), 5000);
}

TEST(OutletControl, MasksOfNoneAndAll) {
    using OutletControl::MaskOfChecked;
    std::array<bool, 8> none{};
    std::array<bool, 8> all;
    all.fill(true);
    EXPECT_EQ(MaskOfChecked(none), 0);
    EXPECT_EQ(MaskOfChecked(all), 0xFF);
}

// Surrounding blanks and a minus sign are accepted, so a parsed time can be negative; fractions,
// hex and blank text throw.
TEST(OutletControl, TimesMustBeDecimalNumbers) {
    using OutletControl::ParseSeconds;
    EXPECT_EQ(ParseSeconds(QStringLiteral("0")), 0);
    EXPECT_EQ(ParseSeconds(QStringLiteral(" 42 ")), 42);
    EXPECT_EQ(ParseSeconds(QStringLiteral("-3")), -3);
    for (const char* bad : {"", " ", "1.5", "0x10", "ten"})
        EXPECT_THROW(ParseSeconds(QString::fromLatin1(bad)), ValidationError) << bad;
    try {
        ParseSeconds(QString());
    } catch (const ValidationError& e) {
        // The message quotes the text as given, so a null string leaves nothing between the
        // quotes.
        EXPECT_EQ(e.message(), QStringLiteral("'' is not a valid integer value"));
    }
    // The first time is valid, so the empty second one is what throws, even though the action is
    // Off.
    EXPECT_THROW(
        OutletControl::BuildCommand({}, Protocol::kActionOff, 1, QStringLiteral("5"), QString()),
        ValidationError);
}

// The text is compared, not its value: "00" is zero as a number but is not refused.
TEST(OutletControl, CycleTextZeroIsRefused) {
    EXPECT_TRUE(OutletControl::CycleTextRefused(QStringLiteral("0")));
    EXPECT_FALSE(OutletControl::CycleTextRefused(QStringLiteral("00")));
    EXPECT_FALSE(OutletControl::CycleTextRefused(QStringLiteral("10")));
    EXPECT_STREQ(OutletControl::kCycleRangeMessage, "Value must be between 1 and 99");
}

TEST(OutletControl, AutoRefreshRunsWhilePendingAndStopsWhenSettled) {
    OutletControl::AutoRefresh refresh;
    EXPECT_FALSE(refresh.active());

    refresh.commandSent(Protocol::kActionOff, 9);  // Off leaves the interval alone
    EXPECT_EQ(refresh.intervalMs(), 1000);
    refresh.commandSent(Protocol::kActionCycle, 3);
    EXPECT_EQ(refresh.intervalMs(), 3000);

    refresh.statusApplied(StatusResult::FromReply(Reply({{2, 4}})));  // Pend On
    EXPECT_TRUE(refresh.willFire());
    // A tick uses the timer up, so each further refresh needs a new status with a pending outlet.
    refresh.ticked();
    EXPECT_FALSE(refresh.active());
    refresh.statusApplied(StatusResult::FromReply(Reply({{2, 4}})));
    EXPECT_TRUE(refresh.active());

    // A refused reply changes nothing; a settled one stops it.
    refresh.statusApplied(StatusResult::FromReply(Reply({{2, 1}}, 9999.0f, 1)));
    // The refused reply shows outlet 2 as On, a settled state; had it been applied, the refresh
    // would have stopped here.
    EXPECT_TRUE(refresh.active());
    refresh.statusApplied(StatusResult::FromReply(Reply({{2, 1}})));
    EXPECT_FALSE(refresh.active());
}

// active() and willFire() differ only in this kind of case: the pending outlet arms the timer, but
// an interval of 0 * 1000 ms never lets it fire.
TEST(OutletControl, ADelayOfZeroMakesATimerThatNeverFires) {
    OutletControl::AutoRefresh refresh;
    refresh.commandSent(Protocol::kActionOn, 0);
    refresh.statusApplied(StatusResult::FromReply(Reply({{1, 4}})));
    EXPECT_TRUE(refresh.active());
    EXPECT_EQ(refresh.intervalMs(), 0);
    EXPECT_FALSE(refresh.willFire());
}
