// The --device text of vtrsim, and device configurations from models and files.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "config/ConfigFile.h"
#include "core/Settings.h"
#include "core/VtrError.h"
#include "sim/DeviceSpec.h"

namespace {

// Looks up models by name and by number. The lower-case "vtr-2u20-m" must come back under its
// canonical spelling, so the match ignores case, and each checked header field has to follow from
// the model alone because no other key is given here.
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
    // The expected login is read from the current installation settings instead of being spelled
    // out, so the test stays true when the template admin is changed there.
    EXPECT_EQ(image.user(0).name(), InstallationSettings::current().templateAdminName);
    EXPECT_EQ(image.user(0).password(), InstallationSettings::current().templateAdminPassword);
    EXPECT_EQ(image.user(0).role(), 1);
    // One bit per outlet, outlet 1 in the lowest, so 0xFF means that all eight are fitted.
    EXPECT_EQ(config.presentOutlets, 0xFF);

    // A model may also be given as its number. 6 is a known one, while 16 and an unknown name both
    // end in a ValidationError rather than in a default model.
    EXPECT_EQ(ModelDeviceConfig(QStringLiteral("6")).name(), QStringLiteral("Vtr-2U20"));
    EXPECT_THROW(ModelDeviceConfig(QStringLiteral("16")), ValidationError);
    EXPECT_THROW(ModelDeviceConfig(QStringLiteral("Vtr-X")), ValidationError);
}

// Sets many keys in one text and checks each in the field it lands in, then parses a nearly empty
// text to pin the defaults. A new key belongs in both the text and the checks.
TEST(DeviceSpec, EveryKeyReachesTheConfiguration) {
    // The blank before "port" is deliberate input: space after a comma must not become part of the
    // key.
    const SimDeviceConfig c = ParseDeviceSpec(
        QStringLiteral("address=127.0.0.2, port=0,model=Vtr-2U20,name=Rack 1,"
                       "identity=00:12:ab:34:cd:56,firmware=1.2,outlets=125,on=51,current-a=1.5,"
                       "current-b=2.25,load=0.75,second-ms=50,reboot-ms=300,delay=100,reply=close,"
                       "short=2,long=3,refuse-login=yes,ignore-hello=1,fault-command=G,"
                       "fault-section=5,fault-after=2"),
        13131);
    EXPECT_EQ(c.address, QHostAddress(QStringLiteral("127.0.0.2")));
    // An explicit port 0 has to survive. The second argument, 13131, stands in only when the key
    // is absent, as 14000 does for the plain spec further down.
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.name(), QStringLiteral("Rack 1"));
    EXPECT_EQ(c.image.header().inputCount(), 2);
    // The identity was written with colons here. With or without them the same six bytes result,
    // and toHex gives them back without separators.
    EXPECT_EQ(c.identity.toHex(), QStringLiteral("0012ab34cd56"));
    EXPECT_EQ(c.image.header().firmwareMajor(), 1);
    EXPECT_EQ(c.image.header().firmwareMinor(), 2);
    // The outlets value is a list of digits, not a number: 125 names outlets 1, 2 and 5, which set
    // bits 0, 1 and 4, so 0x01 + 0x02 + 0x10 = 0x13.
    EXPECT_EQ(c.presentOutlets, 0x13);
    // The order of the digits does not matter: 51 sets bits 4 and 0, giving 0x11.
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
    // These three limit which requests the faults touch: here only G requests for section 5, and
    // only after two of them have passed.
    EXPECT_EQ(c.faults.onlyCommand, 'G');
    EXPECT_EQ(c.faults.onlySection, 5);
    EXPECT_EQ(c.faults.skipRequests, 2);

    // With just an address the rest is filled in: the passed port, the Vtr-U15 model and normal
    // replies. The identity stays zero at this stage.
    const SimDeviceConfig plain = ParseDeviceSpec(QStringLiteral("address=127.0.0.9"), 14000);
    EXPECT_EQ(plain.port, 14000);
    EXPECT_EQ(plain.name(), QStringLiteral("Vtr-U15"));
    EXPECT_TRUE(plain.identity.isZero());
    EXPECT_EQ(plain.faults.reply, SimFaults::Reply::Normal);
}

// Feeds one bad text per case and expects a ValidationError whose message tells the user what to
// mend. Several cases sit just past a limit: the name has 21 characters where 20 fit, and the
// first identity has 11 hex digits instead of 12.
TEST(DeviceSpec, BadTextIsRefusedWithTheKeyNamed) {
    const struct {
        const char* spec;
        // A fragment the message must contain. Where it is a key, the quotes belong to it, so a
        // message that merely uses the word "port" in passing does not satisfy the case.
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
            // Reached only if nothing was thrown. The failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << "accepted";
        } catch (const ValidationError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.inMessage)))
                << e.message().toStdString();
        }
    }
}

TEST(DeviceSpec, CountMakesDevicesOnTheFollowingAddressesOrPorts) {
    const struct {
        const char* spec;
        const char* firstEndpoint;
        const char* lastEndpoint;
        int devices;
    } cases[] = {
        // The addresses run on across the third byte.
        {"address=127.0.1.250,count=10,delay=200", "127.0.1.250:13131", "127.0.2.3:13131", 10},
        {"address=127.0.1.1,port=0,count=1000", "127.0.1.1:0", "127.0.4.232:0", 1000},
        {"address=127.0.0.2,port=40000,count=3,spread=port", "127.0.0.2:40000", "127.0.0.2:40002",
         3},
        // Port 0: each device picks a free port of its own when it starts.
        {"address=127.0.0.2,port=0,count=3,spread=port", "127.0.0.2:0", "127.0.0.2:0", 3},
        {"address=127.255.255.253,count=2", "127.255.255.253:13131", "127.255.255.254:13131", 2},
        {"count=1", "127.0.0.1:13131", "127.0.0.1:13131", 1},
    };
    const auto endpoint = [](const SimDeviceConfig& c) {
        return QStringLiteral("%1:%2").arg(c.address.toString()).arg(c.port);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        const std::vector<SimDeviceConfig> configs =
            ParseDeviceSpecs(QString::fromLatin1(c.spec), 13131);
        // Fatal on a mismatch, because front() and back() below must not be called on an empty
        // vector.
        ASSERT_EQ(static_cast<int>(configs.size()), c.devices);
        EXPECT_EQ(endpoint(configs.front()), QString::fromLatin1(c.firstEndpoint));
        EXPECT_EQ(endpoint(configs.back()), QString::fromLatin1(c.lastEndpoint));
        for (const SimDeviceConfig& config : configs) {
            // The rest of the --device text reaches every copy; identities come at start.
            EXPECT_EQ(config.faults.replyDelayMs, configs.front().faults.replyDelayMs);
            EXPECT_TRUE(config.identity.isZero());
            // Its configured address is where it listens, so a reboot keeps it on loopback.
            EXPECT_EQ(config.image.ipAddress().address(), config.address.toString());
        }
    }
}

// Copies get a blank and their number after the name, and the result must fit in 20 characters. A
// name of 20 letters keeps 18 before " 1" but only 15 before " 1000", so the cut depends on the
// number's length. A single device keeps its name unnumbered.
TEST(DeviceSpec, CopiesAreNumberedAfterTheirNameWithinTwentyCharacters) {
    const struct {
        const char* spec;
        const char* firstName;
        const char* lastName;
    } cases[] = {
        {"count=12", "Vtr-U15 1", "Vtr-U15 12"},
        {"name=Rack,count=3", "Rack 1", "Rack 3"},
        // The name gives way to the number.
        {"name=abcdefghijklmnopqrst,count=1000", "abcdefghijklmnopqr 1", "abcdefghijklmno 1000"},
        {"name=Alone,count=1", "Alone", "Alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        const std::vector<SimDeviceConfig> configs =
            ParseDeviceSpecs(QString::fromLatin1(c.spec), 13131);
        EXPECT_EQ(configs.front().name(), QString::fromLatin1(c.firstName));
        EXPECT_EQ(configs.back().name(), QString::fromLatin1(c.lastName));
    }
}

TEST(DeviceSpec, CountThatCannotBeMetIsRefused) {
    const struct {
        const char* spec;
        const char* inMessage;
    } cases[] = {
        {"count=0", "\"count\""},
        {"count=10001", "\"count\""},
        {"count=many", "\"count\""},
        // The broadcast address of loopback and anything past it are never played.
        {"address=127.255.255.254,count=2", "127.0.0.0/8"},
        {"address=127.0.0.2,port=65535,count=2,spread=port", "65535"},
        {"count=2,identity=0012ab34cd56", "\"identity\""},
        {"count=2,spread=sideways", "\"spread\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        try {
            ParseDeviceSpecs(QString::fromLatin1(c.spec), 13131);
            ADD_FAILURE() << "accepted";
        } catch (const ValidationError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.inMessage)))
                << e.message().toStdString();
        }
    }
    // Where one device is expected, a spec for several is refused rather than cut short.
    EXPECT_THROW(ParseDeviceSpec(QStringLiteral("count=2"), 13131), ValidationError);
}

TEST(DeviceSpec, AConfigurationFileGivesItsImage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ConfigImage image = ModelDeviceConfig(QStringLiteral("Vtr-E20")).image;
    image.device().setName(QStringLiteral("From file"));
    // Differs from the 3 a model gets, so the check below can tell which of the two firmware
    // versions won.
    image.header().setFirmwareMinor(9);
    const QString path = dir.filePath(QStringLiteral("rack.vtrcfg"));
    // The file has to be written before the spec is parsed, because parsing opens it.
    SaveConfigFile(path, image);

    const SimDeviceConfig c = ParseDeviceSpec(QStringLiteral("config=") + path, 13131);
    EXPECT_EQ(c.name(), QStringLiteral("From file"));
    EXPECT_EQ(c.image.header().firmwareMinor(), 3);  // the device's firmware, not the file's
    // Compares the complete users section, so a login lost or altered between saving and loading
    // shows up here.
    EXPECT_EQ(c.image.section(kUsersSection), image.section(kUsersSection));
    // A path with no file behind it must surface as an error, not as a device with default
    // settings.
    EXPECT_THROW(
        ParseDeviceSpec(QStringLiteral("config=") + dir.filePath(QStringLiteral("none")), 13131),
        VtrError);
}

}  // namespace
