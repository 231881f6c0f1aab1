// Status queries and outlet commands against an in-process simulated device.
#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <cstring>

#include "SimFixture.h"
#include "SimTestClient.h"
#include "protocol/Protocol.h"
#include "sim/SimulatedDevice.h"

namespace {

using Protocol::Credentials;

const Credentials kAdmin{kAdminName, kAdminPassword};
const Credentials kUser{kUserName, kUserPassword};

// Copies the characters without their terminating zero. The array must already be zero-filled, so
// that what follows the text reads as padding, and it must be long enough for offset plus text.
void putText(QByteArray& bytes, int offset, const char* text) {
    std::memcpy(bytes.data() + offset, text, std::strlen(text));
}

// Takes ints so that values such as 0xAB can be written without a cast; each is cut down to one
// byte. The offset is a copy, so the caller's value does not move.
void putBytes(QByteArray& bytes, int offset, std::initializer_list<int> values) {
    for (int v : values)
        bytes[offset++] = static_cast<char>(v);
}

QByteArray statusOf(const SimulatedDevice& device, const Credentials& who = kAdmin) {
    return OneExchange(device, Protocol::BuildStatusQuery(who), Protocol::kStatusReplySize);
}

// The answer to an outlet command is a full status reply, so tests can read the new states from it
// without a second query. Bit 0 of the mask is outlet 1; delay and cycle are in simulated seconds.
QByteArray command(const SimulatedDevice& device, Protocol::Action action, quint8 mask, int delay,
                   int cycle, const Credentials& who = kAdmin) {
    return OneExchange(device, Protocol::BuildOutletCommand(who, action, mask, delay, cycle),
                       Protocol::kStatusReplySize);
}

// Outlets count from 1 but the state bytes from 0, hence the minus one: outlet 1 is the byte at
// kState itself.
quint8 stateIn(const QByteArray& reply, int k) {
    return static_cast<quint8>(reply.at(Protocol::StatusLayout::kState + k - 1));
}

// Builds the expected 222 bytes by hand with literal offsets instead of the protocol's own layout
// constants, so a wrong constant cannot hide by being used on both sides.
TEST(SimStatus, ReplyBytesDescribeThePresentOutletsNamesCurrentsAndIdentity) {
    SimDeviceConfig config = TestDeviceConfig();
    config.presentOutlets = 0x13;  // outlets 1, 2 and 5
    config.outletsOn = 0x02;
    config.setName(QStringLiteral("Rack-7"));
    config.identity = DeviceIdentity::fromByteArray(QByteArray::fromHex("0012ab34cd56"));
    SimulatedDevice device(config);
    device.start();

    // Starting from zeros sets the result byte 0 to success and also demands that unused bytes,
    // such as the rest of a name field, are sent as zero.
    QByteArray expected(222, '\0');
    putBytes(expected, 1, {0, 1, 0, 0, 0, 0, 0, 0});  // outlet 2 on
    putBytes(expected, 9, {1, 1, 0, 0, 1, 0, 0, 0});  // 1, 2 and 5 present
    // Each name has a field of 21 bytes: outlet 1 at 17, outlet 8 at 17 + 21 * 7 = 164, ending at
    // 185 where the currents begin. Names are sent for absent outlets as well.
    for (int i = 0; i < 8; ++i) {
        const QByteArray name = "Outlet" + QByteArray::number(i + 1);
        putText(expected, 17 + 21 * i, name.constData());
    }
    // Floats travel with the low byte first, so 0.5, which is 0x3F000000, has its 0x3F last.
    putBytes(expected, 185, {0x00, 0x00, 0x00, 0x3F});  // 0.5 A: one outlet on
    putBytes(expected, 189, {0x00, 0x3C, 0x1C, 0x46});  // 9999.0: no input B
    putBytes(expected, 193, {1, 10});                   // delay and cycle of the template
    putText(expected, 195, "Rack-7");
    putBytes(expected, 216, {0x00, 0x12, 0xAB, 0x34, 0xCD, 0x56});

    // Compared as hex so that a failure prints readable bytes.
    EXPECT_EQ(statusOf(device).toHex(), expected.toHex());
    ASSERT_EQ(device.log().size(), 1);
    EXPECT_EQ(device.log().last().requestBytes, 48);
    EXPECT_EQ(device.log().last().replyBytes, 222);
}

// Each input's current is the sum over its own outlets that are on. With 1.25 A per outlet and one
// outlet on per input, both read 1.25.
TEST(SimStatus, TwoInputModelsSplitTheCurrentAndFixedReadingsWin) {
    SimDeviceConfig config = TestDeviceConfig(QStringLiteral("Vtr-2U15"));
    config.outletsOn = 0x21;  // outlets 1 (input A) and 6 (input B)
    config.loadPerOutlet = 1.25f;
    SimulatedDevice device(config);
    device.start();
    Protocol::StatusReply status = Protocol::ParseStatusReply(statusOf(device));
    EXPECT_FLOAT_EQ(status.currentA, 1.25f);
    EXPECT_FLOAT_EQ(status.currentB, 1.25f);

    // A reading given in the configuration replaces the computed one: input B would otherwise
    // still show 1.25.
    config.currentB = 3.5f;
    SimulatedDevice fixed(config);
    fixed.start();
    status = Protocol::ParseStatusReply(statusOf(fixed));
    EXPECT_FLOAT_EQ(status.currentB, 3.5f);

    // A one-input model reports 9999.0 even when told a reading for input B.
    SimDeviceConfig single = TestDeviceConfig();
    single.currentB = 3.5f;
    SimulatedDevice oneInput(single);
    oneInput.start();
    EXPECT_EQ(Protocol::ParseStatusReply(statusOf(oneInput)).currentB, 9999.0f);
}

// A refusal must reveal nothing, so the whole reply is compared: a 1 in the result byte and 221
// zeros, with no names, states or currents.
TEST(SimStatus, RefusedCredentialsGiveANonZeroResultAndNothingElse) {
    SimDeviceConfig config = TestDeviceConfig();
    // Raising the count brings the empty slot into the range that is searched. Without this the
    // blank login below would be refused just for lying beyond the count, and the case would prove
    // nothing.
    config.image.header().setUserCount(3);  // slot 2 is an empty record
    SimulatedDevice device(config);
    device.start();
    QByteArray refused(222, '\0');
    refused[0] = 1;

    const Credentials cases[] = {
        {kAdminName, QStringLiteral("wrong")},
        {QStringLiteral("nobody"), kAdminPassword},
        {kAdminName.toUpper(), kAdminPassword},
        {QString(), QString()},  // must not match the empty slot
    };
    for (const Credentials& who : cases) {
        SCOPED_TRACE(who.userName.toStdString());
        EXPECT_EQ(statusOf(device, who).toHex(), refused.toHex());
        EXPECT_EQ(device.log().last().outcome, RequestLogEntry::Outcome::BadCredentials);
    }
    // Only the users' slots count: a user beyond userCount is unknown.
    config.image.header().setUserCount(1);
    SimulatedDevice shorter(config);
    shorter.start();
    // The plain user's record is still in the image, but with a count of 1 only slot 0 is
    // searched, which holds the admin.
    EXPECT_EQ(statusOf(shorter, kUser).toHex(), refused.toHex());
    EXPECT_EQ(statusOf(shorter, kAdmin).at(0), 0);
}

// A device that does not keep its log (vtrsim, which only prints it) still reports every
// request as it is handled.
TEST(SimStatus, WithoutAKeptLogRequestsAreStillReported) {
    SimDeviceConfig config = TestDeviceConfig();
    config.keepLog = false;
    SimulatedDevice device(config);
    device.start();
    std::vector<RequestLogEntry> reported;
    // Connected before the first request, since signals sent earlier would be missed.
    QObject::connect(&device, &SimulatedDevice::requestHandled,
                     [&](const RequestLogEntry& e) { reported.push_back(e); });
    EXPECT_EQ(statusOf(device).at(0), 0);
    EXPECT_EQ(statusOf(device, {kAdminName, QStringLiteral("wrong")}).at(0), 1);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1].outcome, RequestLogEntry::Outcome::BadCredentials);
    // Reporting and keeping are separate: both entries reached the slot, yet none was stored.
    EXPECT_TRUE(device.log().isEmpty());
}

// Mask 0x05 picks outlets 1 and 3. Both report 4 while the delay runs and 1 afterwards, and outlet
// 2 stays untouched.
TEST(SimOutlets, OnIsPendingForTheDelayThenSettles) {
    SimulatedDevice device(TestDeviceConfig());
    device.start();

    const QByteArray reply = command(device, Protocol::kActionOn, 0x05, 3, 2);
    EXPECT_EQ(stateIn(reply, 1), 4);  // "Pend On"
    EXPECT_EQ(stateIn(reply, 3), 4);
    EXPECT_EQ(stateIn(reply, 2), 0);
    // The wait keeps the event loop running, which the device's timers need to fire. The 3000 ms
    // is only an upper bound; the wait ends as soon as the outlet is on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.outletState(1) == 1; }, 3000));
    const QByteArray later = statusOf(device);
    EXPECT_EQ(stateIn(later, 1), 1);
    EXPECT_EQ(stateIn(later, 3), 1);

    // Already on: stays on, no new pending state.
    EXPECT_EQ(stateIn(command(device, Protocol::kActionOn, 0x01, 3, 2), 1), 1);
    // A delay of zero switches at once.
    EXPECT_EQ(stateIn(command(device, Protocol::kActionOn, 0x02, 0, 2), 2), 1);
}

TEST(SimOutlets, CycleGoesOffForTheCycleTimeThenThroughPendOnToOn) {
    SimDeviceConfig config = TestDeviceConfig();
    config.outletsOn = 0x01;
    SimulatedDevice device(config);
    device.start();

    // The reply already shows 5, so the wait below cannot end at once on the outlet's initial On
    // state.
    EXPECT_EQ(stateIn(command(device, Protocol::kActionCycle, 0x01, 3, 3), 1), 5);  // Pend Cycle
    bool sawPendOn = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Remembers whether 4 was ever seen, because the state is only sampled between turns
            // of the event loop and has moved on to 1 by the end.
            sawPendOn = sawPendOn || device.outletState(1) == 4;
            return device.outletState(1) == 1;
        },
        3000));
    EXPECT_TRUE(sawPendOn);
}

// Off ignores the delay of 5 it is sent with. It must also drop the pending On; a timer left
// running would turn outlet 1 back on during the wait.
TEST(SimOutlets, OffIsImmediateAndCancelsAPendingChange) {
    SimulatedDevice device(TestDeviceConfig());
    device.start();
    EXPECT_EQ(stateIn(command(device, Protocol::kActionOn, 0x01, 5, 5), 1), 4);
    EXPECT_EQ(stateIn(command(device, Protocol::kActionOff, 0xFF, 5, 5), 1), 0);
    QTest::qWait(300);  // longer than the 200 ms the On would have taken
    EXPECT_EQ(device.outletState(1), 0);
}

// The user asks for all eight outlets at once and gets 1 and 3. The command as a whole still
// succeeds with result 0: outlets outside the user's rights are skipped and noted in the log.
TEST(SimOutlets, APlainUserSwitchesOnlyItsOwnAndItsGroupsOutlets) {
    SimulatedDevice device(TestDeviceConfig());
    device.start();
    const QByteArray reply = command(device, Protocol::kActionOn, 0xFF, 0, 0, kUser);
    ASSERT_EQ(reply.at(0), 0);
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(stateIn(reply, k), (k == 1 || k == 3) ? 1 : 0);
    }
    EXPECT_TRUE(device.log().last().detail.contains(QStringLiteral("not allowed")));
    // The admin is not limited by its own mask.
    SimulatedDevice other(TestDeviceConfig());
    other.start();
    const QByteArray adminReply = command(other, Protocol::kActionOn, 0xFF, 0, 0);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(stateIn(adminReply, k), 1);
}

TEST(SimOutlets, MissingOutletsAreNeverSwitchedAndUnknownActionsOnlyQuery) {
    SimDeviceConfig config = TestDeviceConfig();
    config.presentOutlets = 0x13;
    SimulatedDevice device(config);
    device.start();
    const QByteArray reply = command(device, Protocol::kActionOn, 0xFF, 0, 0);
    EXPECT_EQ(stateIn(reply, 3), 0);
    EXPECT_EQ(stateIn(reply, 5), 1);

    // Action 9 is not a known one. It is sent with a full mask so that any switching would show,
    // but outlet 1 keeps the On from the command before.
    QByteArray odd = Protocol::BuildRequestHeader('C', kAdmin, 9, 0xFF);
    const QByteArray oddReply = OneExchange(device, odd, 222);
    ASSERT_EQ(oddReply.size(), 222);
    EXPECT_EQ(stateIn(oddReply, 1), 1);
    EXPECT_EQ(device.log().last().detail, QStringLiteral("query"));
}

// The code goes out as it was set, with no check that a command could ever lead to it.
TEST(SimOutlets, AnyStateCodeCanBeSetForTests) {
    SimulatedDevice device(TestDeviceConfig());
    device.start();
    device.setOutletState(4, 7);
    EXPECT_EQ(stateIn(statusOf(device), 4), 7);
}

}  // namespace
