// Section download ("G"), upload ("S") with its Header checks, and the reboot.
#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QSignalSpy>
#include <vector>

#include "SimFixture.h"
#include "SimTestClient.h"
#include "config/WireMapping.h"
#include "crypto/BlockCipher.h"
#include "protocol/Protocol.h"
#include "sim/SimulatedDevice.h"

namespace {

using Protocol::Credentials;

// These match slots 0 and 1 of the fixture's image. The admin may download and upload, while the
// plain user is refused with kNoRights.
const Credentials kAdmin{kAdminName, kAdminPassword};
const Credentials kUser{kUserName, kUserPassword};

// Refusals and acknowledgements are two raw bytes. The first tells the four replies apart and the
// second is zero, so "0100" means byte 0x01 followed by 0x00.
const QByteArray kAccepted = QByteArray::fromHex("0000");
const QByteArray kTypeMismatch = QByteArray::fromHex("0100");
const QByteArray kBadCredentials = QByteArray::fromHex("0200");
const QByteArray kNoRights = QByteArray::fromHex("0300");

// The indexes the program asks for in each section (outlets count from 1).
std::vector<int> indexesOf(int section) {
    // The result holds wire indexes, not image slots. A section with three records gives 0, 1, 2,
    // but the outlets section would give 1, 2, 3, so callers subtract one before they touch the
    // image.
    const SectionDef& def = Section(section);
    std::vector<int> indexes;
    for (int i = 0; i < def.recordCount; ++i)
        indexes.push_back(section == kOutletsSection ? i + 1 : i);
    return indexes;
}

// Takes the reply by value, and data() detaches it, so the caller's encrypted bytes stay as
// received. Pass the whole reply, padding included, and cut it to the record size only afterwards.
QByteArray decrypted(QByteArray reply) {
    DecryptBuffer(reinterpret_cast<quint8*>(reply.data()), static_cast<qint32>(reply.size()));
    return reply;
}

// A configuration with something in every section, the wire-mapped fields included.
ConfigImage richImage(const ConfigImage& base) {
    // Works on a copy and leaves the Header and the users alone. An upload built from the result
    // therefore still matches the device's type, and the fixture's credentials go on working.
    ConfigImage image = base;
    image.device().setName(QStringLiteral("Rack 2"));
    image.device().setBaudRate(9600);
    image.outlet(4).setName(QStringLiteral("Router"));
    image.group(0).setName(QStringLiteral("Servers"));
    image.ipAddress().setAddress(QStringLiteral("10.0.0.5"));
    image.webServer().setPort(8080);
    image.telnetServer().setPort(2323);
    image.snmpAgent().setCommunityRead(QStringLiteral("watch"));
    image.email().setRetryPause(30);
    // The time section holds the full year, whereas the timed events below hold years since 1900,
    // so 109 there is also 2009.
    image.time().setYear(2009);
    image.time().setMonth(3);
    image.syslog().setServer(QStringLiteral("10.0.0.9"));
    // Chosen around the edges of the Apply To mapping: 0 and 1 at the bottom, 7 as a value that is
    // shifted and 8 as one that is not, then 254 near the top of the byte. The download test has a
    // table in the same order, so change both together.
    const int applyTo[] = {0, 1, 6, 7, 8, 254};
    for (int e = 0; e < 6; ++e) {
        auto event = image.timedEvent(e);
        event.setName(QStringLiteral("Event %1").arg(e));
        event.setDay(15);
        event.setMonth(3);
        event.setYear(109);
        event.setApplyTo(static_cast<quint8>(applyTo[e]));
        // A non-zero reserved byte makes the byte comparisons fail if a transfer drops or clears
        // it.
        event.setReserved1(QByteArray(1, '\x5A'));
    }
    image.autoPing(3).setFailCount(7);
    return image;
}

// Gives each test its own running device, since gtest builds a new fixture per test. Changes to
// the image, the log or the reboot count can't leak from one test to another.
class SimSections : public ::testing::Test {
  protected:
    void SetUp() override {
        device_ = std::make_unique<SimulatedDevice>(TestDeviceConfig());
        device_->start();
    }
    // Asks for one record and waits for its size as padded by RoundedLength, returning it still
    // encrypted. Refusals are only two bytes long, so tests that expect one call exchange() with 2
    // instead.
    QByteArray get(SimTestClient& client, int section, int index, const Credentials& who = kAdmin) {
        const int width = Section(section).recordSize;
        return client.exchange(Protocol::BuildGetRequest(who, section, index),
                               RoundedLength(width));
    }

    std::unique_ptr<SimulatedDevice> device_;
};

TEST_F(SimSections, EveryRecordComesEncryptedAndEqualToTheImage) {
    ConfigImage image = richImage(device_->image());
    // The new image keeps the fixture's users, so kAdmin is still valid for the downloads that
    // follow.
    device_->setImage(image);
    SimTestClient client(*device_);
    ASSERT_TRUE(client.connect());

    for (int section = kFirstSection; section <= kLastSection; ++section) {
        const SectionDef& def = Section(section);
        for (int index : indexesOf(section)) {
            SCOPED_TRACE(
                QStringLiteral("section %1 index %2").arg(section).arg(index).toStdString());
            const QByteArray reply = get(client, section, index);
            ASSERT_EQ(reply.size(), RoundedLength(def.recordSize));
            // From here the wire index and the image slot differ for outlets: index 5 is slot 4.
            // Sections without repeated records are read as record 0.
            const int slot = section == kOutletsSection ? index - 1 : index;
            QByteArray plain = image.record(section, def.repeated() ? slot : 0);
            // The image holds 2009 but the device sends 109, which is 0x6D, low byte first in
            // bytes 27 and 28. The fixed bytes hold only while richImage() sets that year.
            if (section == kTimeSection)
                plain.replace(27, 2, QByteArray::fromHex("6d00"));  // 2009 - 1900
            if (section == kTimedEventsSection) {
                // Apply To one lower for outlets on the device: 0 -> 255, 1 -> 0, 6 -> 5, 7 -> 6.
                const quint8 onDevice[] = {0xFF, 0x00, 0x05, 0x06, 0x08, 0xFE};
                // Byte 30 of the record is Apply To. The table covers the six events richImage()
                // fills; later slots are expected as 0xFF, the wire form of 0.
                plain[30] = static_cast<char>(slot < 6 ? onDevice[slot] : 0xFF);
            }
            QByteArray padded = plain;
            // Padding the plain record to the reply's length keeps the next check meaningful,
            // since arrays of different sizes would be unequal even if the record were sent in
            // clear.
            padded.append(QByteArray(RoundedLength(def.recordSize) - def.recordSize, '\0'));
            EXPECT_NE(reply, padded) << "sent in clear";
            EXPECT_EQ(decrypted(reply).left(def.recordSize).toHex(), plain.toHex());
        }
    }
}

TEST_F(SimSections, DownloadRefusalsAreTwoBytesInClearForEverySection) {
    SimTestClient client(*device_);
    ASSERT_TRUE(client.connect());
    const struct {
        Credentials who;
        int section;
        QByteArray reply;
    } cases[] = {
        {{kAdminName, QStringLiteral("wrong")}, kHeaderSection, kBadCredentials},
        {kUser, kHeaderSection, kNoRights},
        {{kAdminName, QStringLiteral("wrong")}, kSnmpAgentSection, kBadCredentials},
        {kUser, kUsersSection, kNoRights},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        // The bytes are compared as received, without decrypted(), so a refusal that came
        // encrypted or in another order would fail.
        EXPECT_EQ(client.exchange(Protocol::BuildGetRequest(c.who, c.section, 0), 2).toHex(),
                  c.reply.toHex());
    }
}

TEST_F(SimSections, UnknownSectionsAndIndexesGetNoReply) {
    SimTestClient client(*device_);
    ASSERT_TRUE(client.connect());
    // Framed and sent by hand because exchange() expects a reply of a given size. Outlets count
    // from 1, so index 0 lies just below the range; user index 16 below lies just past slot 15.
    client.sendWire(Protocol::FrameRequest(Protocol::BuildGetRequest(kAdmin, kOutletsSection, 0)));
    EXPECT_TRUE(client.silence(200).isEmpty());
    client.sendWire(Protocol::FrameRequest(Protocol::BuildGetRequest(kAdmin, kUsersSection, 16)));
    EXPECT_TRUE(client.silence(200).isEmpty());
    client.sendWire(Protocol::FrameRequest(Protocol::BuildGetRequest(kAdmin, 15, 0)));
    EXPECT_TRUE(client.silence(200).isEmpty());
    // last() sees only the third request, the one for section 15.
    EXPECT_EQ(device_->log().last().outcome, RequestLogEntry::Outcome::BadRequest);
    // The connection still serves.
    EXPECT_EQ(get(client, kWebServerSection, 0).size(), 16);
}

TEST_F(SimSections, HeaderUploadAndRebootCheckCredentialsRightsAndType) {
    const ConfigImage own = device_->image();
    // The header accessor is passed by value but writes through to the local copy of the image, so
    // `own` stays unchanged for the other cases.
    const auto withHeader = [&](auto change) {
        ConfigImage image = own;
        change(image.header());
        return image;
    };
    // Each case is tried as a Header upload and as a reboot request, and both must give the same
    // reply. "password before type" carries both faults and expects the credentials reply, which
    // fixes the order of those two checks.
    const struct {
        const char* name;
        Credentials who;
        ConfigImage image;
        QByteArray reply;
    } cases[] = {
        {"same model", kAdmin, own, kAccepted},
        {"firmware and counts do not matter", kAdmin, withHeader([](auto h) {
             h.setFirmwareMajor(0);
             h.setUserCount(5);
             h.setGroupCount(3);
         }),
         kAccepted},
        {"two inputs", kAdmin, withHeader([](auto h) { h.setInputCount(2); }), kTypeMismatch},
        {"modem", kAdmin, withHeader([](auto h) { h.setModemFitted(1); }), kTypeMismatch},
        {"rating", kAdmin, withHeader([](auto h) { h.setCurrentRating(20.0f); }), kTypeMismatch},
        {"password", {kAdminName, QStringLiteral("x")}, own, kBadCredentials},
        {"password before type",
         {kAdminName, QStringLiteral("x")},
         withHeader([](auto h) { h.setInputCount(2); }),
         kBadCredentials},
        {"plain user", kUser, own, kNoRights},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The Header upload: 59 bytes, 64 on the wire.
        const QByteArray header = Protocol::BuildHeaderUpload(c.who, c.image);
        EXPECT_EQ(OneExchange(*device_, header, 2).toHex(), c.reply.toHex());
        // Read before the reboot request below adds its own log entry.
        EXPECT_EQ(device_->log().last().requestBytes, 64);

        const int reboots = device_->rebootCount();
        // Each case connects anew, because an accepted reboot drops the open connections.
        SimTestClient client(*device_);
        ASSERT_TRUE(client.connect());
        EXPECT_EQ(client.exchange(Protocol::BuildRebootRequest(c.who, c.image), 2).toHex(),
                  c.reply.toHex());
        // Compared with the count taken just before, as one device serves all the cases: only an
        // accepted request may raise it, and by exactly one.
        EXPECT_EQ(device_->rebootCount(), reboots + (c.reply == kAccepted ? 1 : 0));
    }
}

TEST_F(SimSections, SectionUploadsNeedAnAdmin) {
    ConfigImage image = richImage(device_->image());
    EXPECT_EQ(OneExchange(*device_, Protocol::BuildSectionUpload(kUser, image, kDeviceSection), 2)
                  .toHex(),
              kNoRights.toHex());
    EXPECT_EQ(OneExchange(*device_,
                          Protocol::BuildSectionUpload({kAdminName, QStringLiteral("no")}, image,
                                                       kDeviceSection),
                          2)
                  .toHex(),
              kBadCredentials.toHex());
    // "Rack 2" is the name in both refused uploads, so finding it here would mean that one of them
    // was stored.
    EXPECT_NE(device_->image().device().name(), QStringLiteral("Rack 2"));
}

TEST_F(SimSections, UploadThenDownloadGivesBackTheSameImage) {
    ConfigImage sent = richImage(device_->image());
    SimTestClient client(*device_);
    ASSERT_TRUE(client.connect());
    // The Header goes first on the same connection, because the users and groups uploads take
    // their counts from it.
    EXPECT_EQ(client.exchange(Protocol::BuildHeaderUpload(kAdmin, sent), 2), kAccepted);
    for (int section = kDeviceSection; section <= kLastSection; ++section) {
        SCOPED_TRACE(section);
        // Users travel one record per request, and only as many as the Header counts: slots 0 and
        // 1 here. The other sections go in a single request each.
        if (section == kUsersSection) {
            for (int s = 0; s < sent.header().userCount(); ++s)
                EXPECT_EQ(client.exchange(Protocol::BuildUserUpload(kAdmin, sent, s), 2),
                          kAccepted);
        } else {
            EXPECT_EQ(client.exchange(Protocol::BuildSectionUpload(kAdmin, sent, section), 2),
                      kAccepted);
        }
    }
    // Equality shows that the device undoes the wire form of the year before storing it, so its
    // image holds 2009 again.
    EXPECT_EQ(device_->image().section(kTimeSection), sent.section(kTimeSection));
    EXPECT_EQ(device_->image().timedEvent(0).year(), 109);  // travelled as 9

    ConfigImage fetched;
    for (int section = kFirstSection; section <= kLastSection; ++section) {
        const SectionDef& def = Section(section);
        for (int index : indexesOf(section)) {
            const int slot = section == kOutletsSection ? index - 1 : index;
            const QByteArray plain = decrypted(get(client, section, index)).left(def.recordSize);
            if (def.repeated())
                fetched.setRecord(section, slot, plain);
            else
                fetched.setSection(section, plain);
            // The mapping works on the record inside `fetched`, so it must run after setRecord()
            // and once per slot. Running it twice on a slot would shift the values again.
            if (section == kTimedEventsSection)
                WireMapping::TimedEventAfterDownload(fetched, slot);
        }
        if (section == kTimeSection)
            WireMapping::TimeAfterDownload(fetched);
    }
    for (int section = kFirstSection; section <= kLastSection; ++section) {
        SCOPED_TRACE(section);
        // User slots past the count were never uploaded, yet they match because `sent` began as a
        // copy of the device's own image.
        EXPECT_EQ(fetched.section(section).toHex(), sent.section(section).toHex());
    }
    EXPECT_EQ(fetched.time().year(), 2009);
    // 0 travelled as 0xFF and 7 as 6, so these two show that the mapping is reversed for both the
    // special value and a shifted outlet.
    EXPECT_EQ(fetched.timedEvent(0).applyTo(), 0);
    EXPECT_EQ(fetched.timedEvent(3).applyTo(), 7);
}

TEST_F(SimSections, UsersUploadTakesTheCountFromItsHeaderAndSurvivesAPasswordChange) {
    ConfigImage sent = device_->image();
    sent.header().setUserCount(3);
    // This changes the password of the very account that uploads. Slot 0 goes first, and slots 1
    // and 2 must still be accepted on the same connection with the old password in kAdmin.
    sent.user(0).setPassword(QStringLiteral("New-admin-pw"));
    sent.user(2).setName(QStringLiteral("night"));
    sent.user(2).setPassword(QStringLiteral("Pw-night-1"));
    sent.user(2).setSlot(9);  // the upload writes the slot number

    SimTestClient client(*device_);
    ASSERT_TRUE(client.connect());
    ASSERT_EQ(client.exchange(Protocol::BuildHeaderUpload(kAdmin, sent), 2), kAccepted);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(client.exchange(Protocol::BuildUserUpload(kAdmin, sent, s), 2), kAccepted) << s;
    EXPECT_EQ(device_->image().header().userCount(), 3);
    EXPECT_EQ(device_->image().user(2).name(), QStringLiteral("night"));
    EXPECT_EQ(device_->image().user(2).slot(), 2);
    // The slot number is part of the record, so this equality also needs the 9 in `sent` to have
    // been replaced by 2 when the upload was built.
    EXPECT_EQ(device_->image().section(kUsersSection), sent.section(kUsersSection));

    // A new connection needs the new password.
    EXPECT_EQ(OneExchange(*device_, Protocol::BuildSectionUpload(kAdmin, sent, kSyslogSection), 2),
              kBadCredentials);
    const Credentials renewed{kAdminName, QStringLiteral("New-admin-pw")};
    // No Header is sent on this connection, so the section is accepted on the credentials alone.
    EXPECT_EQ(OneExchange(*device_, Protocol::BuildSectionUpload(renewed, sent, kSyslogSection), 2),
              kAccepted);
}

TEST_F(SimSections, GroupsUploadTakesTheGroupCountFromItsHeader) {
    ConfigImage sent = device_->image();
    sent.header().setGroupCount(2);
    sent.group(1).setName(QStringLiteral("Rack B"));
    SimTestClient client(*device_);
    ASSERT_TRUE(client.connect());
    ASSERT_EQ(client.exchange(Protocol::BuildHeaderUpload(kAdmin, sent), 2), kAccepted);
    // The Header alone changes nothing.
    EXPECT_EQ(device_->image().header().groupCount(), 1);
    // The groups upload is what applies the count of 2 announced by the Header, together with the
    // new group's name.
    ASSERT_EQ(client.exchange(Protocol::BuildSectionUpload(kAdmin, sent, kGroupsSection), 2),
              kAccepted);
    EXPECT_EQ(device_->image().header().groupCount(), 2);
    EXPECT_EQ(device_->image().group(1).name(), QStringLiteral("Rack B"));
}

TEST_F(SimSections, AUserRecordForASlotBeyondSixteenIsRefused) {
    // Built by hand so that it can carry a slot number the image has no place for. The first byte
    // is the slot, and valid ones run from 0 to 15.
    QByteArray record(123, '\0');
    record[0] = 16;
    const QByteArray before = device_->image().section(kUsersSection);
    EXPECT_EQ(OneExchange(*device_, Protocol::BuildSetRequest(kAdmin, kUsersSection, record), 2),
              kTypeMismatch);
    // Compares the whole section, so a write that landed in some other user's slot would show too.
    EXPECT_EQ(device_->image().section(kUsersSection), before);
}

// Builds its own device instead of using the fixture, because the restart time has to be in the
// configuration before the device is constructed.
TEST(SimReboot, TheDeviceRepliesThenDropsConnectionsAndRefusesNewOnesWhileRestarting) {
    SimDeviceConfig config = TestDeviceConfig();
    config.rebootMs = 400;
    SimulatedDevice device(config);
    device.start();
    // Attached before the request is sent, since a spy records only the signals emitted after its
    // creation.
    QSignalSpy rebooted(&device, &SimulatedDevice::rebooted);

    SimTestClient client(device);
    ASSERT_TRUE(client.connect());
    const QByteArray request = Protocol::BuildRebootRequest(kAdmin, device.image());
    EXPECT_EQ(request.size(), 59);
    EXPECT_EQ(client.exchange(request, 2), kAccepted);
    EXPECT_EQ(device.log().last().requestBytes, 64);
    EXPECT_TRUE(client.waitClosed());
    EXPECT_EQ(rebooted.count(), 1);
    EXPECT_TRUE(device.isRebooting());

    SimTestClient during(device);
    // The result is left unchecked: the attempt may fail outright or connect for a moment. What
    // matters is that it ends closed.
    during.connect();
    EXPECT_TRUE(during.waitClosed());
    // qWaitFor() keeps processing events while it waits, which timers and sockets in this thread
    // need. The 3000 ms limit leaves ample room for a 400 ms restart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device.isRebooting(); }, 3000));
    // Uses a fresh connection, as the earlier ones are gone; a full 222-byte status reply shows
    // that the device serves again.
    EXPECT_EQ(OneExchange(device, Protocol::BuildStatusQuery(kAdmin), 222).size(), 222);
}

}  // namespace
