#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "core/Settings.h"
#include "devices/DeviceStore.h"
#include "sim/DeviceSimulator.h"
#include "sim/SimFixture.h"
#include "ui/AppWindows.h"
#include "ui/TForm1.h"
#include "ui/TaddDLG.h"
#include "widgets/MessageBox.h"
#include "widgets/UEditIPAddr.h"

// The real windows over a store in a temporary folder, talking to in-process simulated devices
// on loopback. Every device listens on the same port (the installation's device port), each on
// its own 127.0.0.x address. Message boxes are recorded, never shown.
class GuiTest : public ::testing::Test {
  protected:
    static constexpr int kBoundMs = 8000;
    // No test of the windows takes this long; one that does is stuck in a wait.
    static constexpr int kWatchdogMs = 60000;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        MessageBox::enableTestHook();
        saved = InstallationSettings::current();
        InstallationSettings settings = saved;
        settings.exchangeTimeoutMs = 3000;
        InstallationSettings::install(settings);
        // A wait that never ends (an exchange without its bound, a dialog nobody closes) fails
        // the test here instead of hanging until the test runner gives up: closing the window
        // ends every wait of its handlers.
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            ADD_FAILURE() << "the test was still waiting after " << kWatchdogMs << " ms";
            while (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            if (windows) {
                // Edits not yet saved would keep the window open.
                MessageBox::setNextAnswer(MessageBox::Discard);
                windows->form1().close();
            }
        });
        watchdog.start(kWatchdogMs);
    }

    void TearDown() override {
        watchdog.stop();
        windows.reset();
        sim.stop();
        MessageBox::disableTestHook();
        InstallationSettings::install(saved);
    }

    QString storePath() const { return dir.filePath(QStringLiteral("VtrList.vtrData")); }

    // Writes records into the store before the windows open it.
    void seedStore(const std::vector<DeviceRecord>& records) {
        DeviceStore store;
        ASSERT_TRUE(store.OpenDeviceStore(storePath()));
        for (const DeviceRecord& record : records)
            store.AppendDevice(record);
    }

    static DeviceRecord record(const QString& name, const QString& ip, const QString& user = {},
                               const QString& password = {}) {
        DeviceRecord r;
        r.setName(name);
        r.setIpText(ip);
        r.setUserName(user);
        r.setPassword(password);
        return r;
    }

    // A simulated device on 127.0.0.`host`, on the shared device port.
    SimulatedDevice& addDevice(int host, const QString& name, quint8 present = 0xFF,
                               const QString& model = QStringLiteral("Vtr-U15")) {
        SimDeviceConfig config = TestDeviceConfig(model);
        config.address = QHostAddress(QStringLiteral("127.0.0.%1").arg(host));
        config.port = devicePort;
        config.setName(name);
        config.presentOutlets = present;
        SimulatedDevice& device = sim.addDevice(config);
        device.start();
        if (devicePort == 0) {
            devicePort = device.port();
            InstallationSettings settings = InstallationSettings::current();
            settings.devicePort = devicePort;
            InstallationSettings::install(settings);
        }
        return device;
    }

    void openWindows() {
        windows = std::make_unique<AppWindows>(storePath());
        form().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    }

    TForm1& form() { return windows->form1(); }
    TaddDLG& addDialog() { return windows->addDLG(); }

    template <typename T>
    T* find(const char* name) {
        T* widget = form().findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QListWidget* list() { return find<QListWidget>("ListBox1"); }

  public:
    // The record of a simulated device listed with the administrator's credentials saved.
    static DeviceRecord listed(const SimulatedDevice& device, const QString& name) {
        DeviceRecord r = record(name, device.address().toString(), kAdminName, kAdminPassword);
        r.setIdentity(device.identity());
        return r;
    }
    // A control of a dialog, by its name.
    template <typename T>
    static T* child(QWidget& dialog, const char* name) {
        T* widget = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static QCheckBox* box(QWidget& dialog, const char* name) {
        return child<QCheckBox>(dialog, name);
    }
    static QLineEdit* line(QWidget& dialog, const char* name) {
        return child<QLineEdit>(dialog, name);
    }
    static CEditIPAddr* address(QWidget& dialog, const char* name) {
        return child<CEditIPAddr>(dialog, name);
    }
    static void press(QWidget& dialog, const char* name) {
        QTest::mouseClick(child<QAbstractButton>(dialog, name), Qt::LeftButton);
    }

  protected:
    QStringList listTexts() {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts << list()->item(i)->text();
        return texts;
    }

    // Clicks the item with `text` as the user does.
    void clickItem(const QString& text, Qt::MouseButton button = Qt::LeftButton) {
        const QList<QListWidgetItem*> items = list()->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << text.toStdString();
        const QRect rect = list()->visualItemRect(items.first());
        QTest::mouseClick(list()->viewport(), button, Qt::NoModifier, rect.center());
    }

    void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }

    QString text(const char* name) {
        if (auto* edit = form().findChild<QLineEdit*>(QLatin1String(name)))
            return edit->text();
        if (auto* label = form().findChild<QLabel*>(QLatin1String(name)))
            return label->text();
        ADD_FAILURE() << "no text control " << name;
        return {};
    }

    void type(const char* name, const QString& keys) {
        QLineEdit* edit = find<QLineEdit>(name);
        edit->clear();
        QTest::keyClicks(edit, keys);
    }

    // Which of the three views shows.
    QString view() {
        if (find<QWidget>("ConnectPanel")->isVisible())
            return QStringLiteral("Connect");
        if (find<QWidget>("theControlPanel")->isVisible())
            return QStringLiteral("Control");
        if (find<QWidget>("pagecontrol1")->isVisible())
            return QStringLiteral("Setup");
        return QStringLiteral("none");
    }

    QStringList shownTexts() const {
        QStringList texts;
        for (const MessageBox::Shown& box : MessageBox::shown())
            texts << box.text;
        return texts;
    }

    DeviceRecord stored(int slot) {
        DeviceStore store;
        EXPECT_TRUE(store.OpenDeviceStoreForReading(storePath()));
        return store.ReadDevice(slot);
    }
    int storedCount() {
        DeviceStore store;
        EXPECT_TRUE(store.OpenDeviceStoreForReading(storePath()));
        return store.count();
    }

    QTemporaryDir dir;
    InstallationSettings saved;
    DeviceSimulator sim;
    quint16 devicePort = 0;
    std::unique_ptr<AppWindows> windows;
    QTimer watchdog;
};
