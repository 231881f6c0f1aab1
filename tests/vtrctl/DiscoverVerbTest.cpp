// vtrctl discover against simulated devices answering hellos on loopback and a spare port.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "CliDeviceFixture.h"

namespace {

class DiscoverVerb : public CliDeviceTest {
  protected:
    void SetUp() override {
        CliDeviceTest::SetUp();
        addDevice(2, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Two")); });
        addDevice(3, [](SimDeviceConfig& c) { c.setName(QStringLiteral("Three")); });
        discoveryPort_ = sim_.startDiscovery(0);
    }

    CliResult discover(const QString& target, const QStringList& extra = {}) {
        return run(
            QStringLiteral("discover"),
            QStringList{"--target", target, "--discovery-port", QString::number(discoveryPort_)} +
                extra,
            QString());
    }

    quint16 discoveryPort_ = 0;
};

TEST_F(DiscoverVerb, ListsEveryAnsweringDeviceWithoutTouchingTheStore) {
    for (const char* target : {"127.255.255.255", "127.0.0.1"}) {
        const CliResult r = discover(QString::fromLatin1(target), {"--json"});
        ASSERT_EQ(r.exitCode, 0) << target << r.err.toStdString();
        QJsonArray devices = parseJson(r).array();
        ASSERT_EQ(devices.size(), 2) << target << r.out.toStdString();
        QStringList seen;
        for (const QJsonValue& v : devices) {
            const QJsonObject d = v.toObject();
            seen << QStringLiteral("%1 %2 %3")
                        .arg(d.value("name").toString(), d.value("address").toString(),
                             d.value("identity").toString());
        }
        seen.sort();
        EXPECT_EQ(seen,
                  (QStringList{"Three 127.0.0.3 0a0b0c0d0e03", "Two 127.0.0.2 0a0b0c0d0e02"}));
    }
    EXPECT_FALSE(QFileInfo::exists(storePath()));
}

TEST_F(DiscoverVerb, SaveRefreshesKnownDevicesAndAddsNewOnes) {
    storeDevice(QStringLiteral("old name"), QStringLiteral("10.1.1.1"), sim_.device(0).identity(),
                kAdminName, kAdminPassword);
    const CliResult r = discover(QStringLiteral("127.255.255.255"), {"--save"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("updated")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("added")) << r.out.toStdString();

    const TVtrArray stored = storedDevices();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name(), "Two");
    EXPECT_EQ(stored[0].ipText(), "127.0.0.2");
    EXPECT_EQ(stored[0].userName(), kAdminName);  // saved credentials stay
    EXPECT_EQ(stored[0].password(), kAdminPassword);
    EXPECT_EQ(stored[1].name(), "Three");
    EXPECT_EQ(stored[1].identity(), sim_.device(1).identity());
    EXPECT_TRUE(stored[1].isNew());
}

TEST_F(DiscoverVerb, SilenceIsNoErrorAndBadOptionsAreUsageErrors) {
    const CliResult none = run(
        QStringLiteral("discover"),
        {"--target", "127.0.0.1", "--discovery-port", QString::number(UnusedLoopbackPortForCli())},
        QString());
    EXPECT_EQ(none.exitCode, 0) << none.err.toStdString();
    EXPECT_TRUE(none.out.contains("No device answered.")) << none.out.toStdString();

    EXPECT_EQ(discover(QStringLiteral("127.0.0.256")).exitCode, 2);
    EXPECT_EQ(run(QStringLiteral("discover"), {"--discovery-port", "0"}, QString()).exitCode, 2);
}

}  // namespace
