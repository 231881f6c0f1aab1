// The --device text of vtrsim, and device configurations from models and files.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "config/ConfigFile.h"
#include "core/Settings.h"
#include "core/VtrError.h"
#include "sim/DeviceSpec.h"

namespace {

TEST(DeviceSpec, AModelGetsTheTemplateAdminFirmware13AndEveryOutlet) {
    const SimDeviceConfig config = ModelDeviceConfig(QStringLiteral("vtr-2u20-m"));
    const ConfigImage& image = config.image;
    EXPECT_EQ(config.name(), QStringLiteral("Vtr-2U20-M"));
    EXPECT_EQ(image.header().inputCount(), 2);
    EXPECT_EQ(image.header().modemFitted(), 1);
    EXPECT_EQ(image.header().currentRating(), 20.0f);
    EXPECT_EQ(image.header().firmwareMajor(), 1);
    EXPECT_EQ(image.header().firmwareMinor(), 3);
    EXPECT_EQ(image.header().userCount(), 1);
    EXPECT_EQ(image.user(0).name(), InstallationSettings::current().templateAdminName);
    EXPECT_EQ(image.user(0).password(), InstallationSettings::current().templateAdminPassword);
    EXPECT_EQ(image.user(0).role(), 1);
    EXPECT_EQ(config.presentOutlets, 0xFF);

    EXPECT_EQ(ModelDeviceConfig(QStringLiteral("6")).name(), QStringLiteral("Vtr-2U20"));
    EXPECT_THROW(ModelDeviceConfig(QStringLiteral("16")), ValidationError);
    EXPECT_THROW(ModelDeviceConfig(QStringLiteral("Vtr-X")), ValidationError);
}

TEST(DeviceSpec, EveryKeyReachesTheConfiguration) {
    const SimDeviceConfig c = ParseDeviceSpec(
        QStringLiteral("address=127.0.0.2, port=0,model=Vtr-2U20,name=Rack 1,"
                       "identity=00:12:ab:34:cd:56,firmware=1.2,outlets=125,on=51,current-a=1.5,"
                       "current-b=2.25,load=0.75,second-ms=50,reboot-ms=300,delay=100,reply=close,"
                       "short=2,long=3,refuse-login=yes,ignore-hello=1,fault-command=G,"
                       "fault-section=5,fault-after=2"),
        13131);
    EXPECT_EQ(c.address, QHostAddress(QStringLiteral("127.0.0.2")));
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.name(), QStringLiteral("Rack 1"));
    EXPECT_EQ(c.image.header().inputCount(), 2);
    EXPECT_EQ(c.identity.toHex(), QStringLiteral("0012ab34cd56"));
    EXPECT_EQ(c.image.header().firmwareMajor(), 1);
    EXPECT_EQ(c.image.header().firmwareMinor(), 2);
    EXPECT_EQ(c.presentOutlets, 0x13);
    EXPECT_EQ(c.outletsOn, 0x11);
    EXPECT_EQ(c.currentA, 1.5f);
    EXPECT_EQ(c.currentB, 2.25f);
    EXPECT_EQ(c.loadPerOutlet, 0.75f);
    EXPECT_EQ(c.secondMs, 50);
    EXPECT_EQ(c.rebootMs, 300);
    EXPECT_EQ(c.faults.replyDelayMs, 100);
    EXPECT_EQ(c.faults.reply, SimFaults::Reply::Close);
    EXPECT_EQ(c.faults.truncateReplyTo, 2);
    EXPECT_EQ(c.faults.extraReplyBytes, 3);
    EXPECT_TRUE(c.faults.refuseCredentials);
    EXPECT_TRUE(c.faults.ignoreHello);
    EXPECT_EQ(c.faults.onlyCommand, 'G');
    EXPECT_EQ(c.faults.onlySection, 5);
    EXPECT_EQ(c.faults.skipRequests, 2);

    const SimDeviceConfig plain = ParseDeviceSpec(QStringLiteral("address=127.0.0.9"), 14000);
    EXPECT_EQ(plain.port, 14000);
    EXPECT_EQ(plain.name(), QStringLiteral("Vtr-U15"));
    EXPECT_TRUE(plain.identity.isZero());
    EXPECT_EQ(plain.faults.reply, SimFaults::Reply::Normal);
}

TEST(DeviceSpec, BadTextIsRefusedWithTheKeyNamed) {
    const struct {
        const char* spec;
        const char* inMessage;
    } cases[] = {
        {"address=10.0.0.1", "loopback"},
        {"address=127.0.0.256", "address"},
        {"address=localhost", "address"},
        {"port=70000", "\"port\""},
        {"port=x", "\"port\""},
        {"model=Vtr-X", "Unknown model"},
        {"model=Vtr-U15,config=a.vtrcfg", "not both"},
        {"name=abcdefghijklmnopqrstu", "\"name\""},
        {"identity=0012ab34cd5", "\"identity\""},
        {"identity=zz12ab34cd56", "\"identity\""},
        {"firmware=1", "\"firmware\""},
        {"firmware=1.300", "\"firmware\""},
        {"outlets=9", "\"outlets\""},
        {"outlets=", "\"outlets\""},
        {"current-a=-1", "\"current-a\""},
        {"reply=maybe", "\"reply\""},
        {"fault-command=X", "\"fault-command\""},
        {"refuse-login=perhaps", "\"refuse-login\""},
        {"colour=red", "unknown"},
        {"port=1,port=2", "twice"},
        {"novalue", "key=value"},
        {"", "key=value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        try {
            ParseDeviceSpec(QString::fromLatin1(c.spec), 13131);
            ADD_FAILURE() << "accepted";
        } catch (const ValidationError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.inMessage)))
                << e.message().toStdString();
        }
    }
}

TEST(DeviceSpec, AConfigurationFileGivesItsImage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ConfigImage image = ModelDeviceConfig(QStringLiteral("Vtr-E20")).image;
    image.device().setName(QStringLiteral("From file"));
    image.header().setFirmwareMinor(9);
    const QString path = dir.filePath(QStringLiteral("rack.vtrcfg"));
    SaveConfigFile(path, image);

    const SimDeviceConfig c = ParseDeviceSpec(QStringLiteral("config=") + path, 13131);
    EXPECT_EQ(c.name(), QStringLiteral("From file"));
    EXPECT_EQ(c.image.header().firmwareMinor(), 3);  // the device's firmware, not the file's
    EXPECT_EQ(c.image.section(kUsersSection), image.section(kUsersSection));
    EXPECT_THROW(
        ParseDeviceSpec(QStringLiteral("config=") + dir.filePath(QStringLiteral("none")), 13131),
        VtrError);
}

}  // namespace
