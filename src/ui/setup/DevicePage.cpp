#include "ui/setup/DevicePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

#include "config/ConfigImage.h"
#include "core/TextNumbers.h"
#include "widgets/FormBuilder.h"
#include "widgets/KeyFilters.h"

using namespace FormBuilder;

namespace {

// The baud rates offered, first entry first.
const char* const kBaudRates[] = {"115200", "57600", "38400", "19200", "9600", "4800", "2400"};

// The country codes a modem accepts.
constexpr int kCountryCodes[] = {7, 9, 126, 153, 181, 253, 254};

// A console timeout other than 0 (none) lies in this range, in seconds.
constexpr int kMinConsole = 30;
constexpr int kMaxConsole = 3600;

QString alarmText(float value) {
    return QString::asprintf("%3.1f", static_cast<double>(value));
}

struct AlarmField {
    const char* name;
    const char* exitMessage;
};

// In the order of DevicePage::Alarm.
const AlarmField kAlarmFields[] = {
    {"MainAHI", "High Alarm must be between 0.0 and "},
    {"MainBHI", "High Alarm must be between 0.0 and "},
    {"MainALO", "Low Alarm must be between 0.0 and "},
    {"MainBLO", "Low Alarm must be between 0.0 and "},
};

}  // namespace

DevicePage::DevicePage(SetupContext& context) : SetupPage(kIndex, context) {
    buildFields();
    buildAlarms();
    connectHandlers();
}

void DevicePage::buildFields() {
    label(this, "Label2", QStringLiteral("Name:"), 16, 40);
    DeviceName = edit(this, "DeviceName", 120, 36, 145, 21, 20);
    label(this, "Label3", QStringLiteral("Cycle Time:"), 16, 68);
    CycleTime = edit(this, "CycleTime", 120, 64, 33, 21, 2);
    label(this, "Label4", QStringLiteral("Seconds"), 160, 68);
    label(this, "Label5", QStringLiteral("Delay Time:"), 16, 96);
    DelayTime = edit(this, "DelayTime", 120, 92, 33, 21, 2);
    label(this, "Label6", QStringLiteral("Seconds"), 160, 96);
    label(this, "Label7", QStringLiteral("Console Timeout:"), 16, 124);
    ConsoleTimeout = edit(this, "ConsoleTimeout", 120, 120, 41, 21, 4);
    label(this, "Label8", QStringLiteral("Seconds"), 168, 124);
    label(this, "Label9", QStringLiteral("Baud Rate:"), 16, 152);
    SerialBaudRate = new QComboBox(this);
    SerialBaudRate->setObjectName(QStringLiteral("SerialBaudRate"));
    SerialBaudRate->setGeometry(120, 148, 81, 21);
    for (const char* rate : kBaudRates)
        SerialBaudRate->addItem(QLatin1String(rate));
    SerialBaudRate->setCurrentIndex(-1);
    label(this, "Label10", QStringLiteral("Upload Enable:"), 16, 180);
    UploadEnable = checkBox(this, "UploadEnable", QString(), 120, 180, 17);
    useFocusColour(UploadEnable);
    CountryCodeLabel = label(this, "CountryCodeLabel", QStringLiteral("Country Code:"), 16, 208);
    CountryCode = edit(this, "CountryCode", 120, 204, 33, 21, 3);

    auto* digits = new KeyPressFilter(Num19KeyPress, this);
    for (QLineEdit* field : {CycleTime, DelayTime, ConsoleTimeout, CountryCode})
        field->installEventFilter(digits);
}

void DevicePage::buildAlarms() {
    label(this, "Label11", QStringLiteral("Current Alarm:"), 16, 240);
    auto* floats = new KeyPressFilter(FloatKeyPress, this);
    QGroupBox* groups[2] = {};
    const char* const groupNames[2] = {"MainAGroup", "MainBGroup"};
    const char* const titles[2] = {"Main A", "Main B"};
    for (int g = 0; g < 2; ++g) {
        auto* group = new QGroupBox(QLatin1String(titles[g]), this);
        group->setObjectName(QLatin1String(groupNames[g]));
        group->setGeometry(16 + 150 * g, 258, 137, 81);
        label(group, "", QStringLiteral("High"), 12, 26);
        label(group, "", QStringLiteral("Low"), 12, 54);
        groups[g] = group;
    }
    MainBGroup = groups[1];
    for (int a = 0; a < kAlarmCount; ++a) {
        // Main A's fields in the first group, Main B's in the second; high above low.
        QGroupBox* group = groups[a % 2];
        const int top = a < ALow ? 22 : 50;
        QLineEdit* field = edit(group, kAlarmFields[a].name, 56, top, 41, 21, 4);
        field->installEventFilter(floats);
        alarms_[static_cast<size_t>(a)] = field;
    }
}

void DevicePage::connectHandlers() {
    const auto onText = [this](QLineEdit* field, void (DevicePage::*handler)()) {
        connect(field, &QLineEdit::textChanged, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    const auto onLeave = [this](QLineEdit* field, void (DevicePage::*handler)()) {
        onExit(field, [this, handler] { (this->*handler)(); });
    };
    onText(DeviceName, &DevicePage::DeviceNameChange);
    onLeave(DeviceName, &DevicePage::DeviceNameExit);
    onText(CycleTime, &DevicePage::CycleTimeChange);
    onLeave(CycleTime, &DevicePage::CycleTimeExit);
    onText(DelayTime, &DevicePage::DelayTimeChange);
    onLeave(DelayTime, &DevicePage::DelayTimeExit);
    onText(ConsoleTimeout, &DevicePage::ConsoleTimeoutChange);
    onLeave(ConsoleTimeout, &DevicePage::ConsoleTimeoutExit);
    onText(CountryCode, &DevicePage::CountryCodeChange);
    onLeave(CountryCode, &DevicePage::CountryCodeExit);
    const std::array<void (DevicePage::*)(), kAlarmCount> changes = {
        &DevicePage::MainAHIChange, &DevicePage::MainBHIChange, &DevicePage::MainALOChange,
        &DevicePage::MainBLOChange};
    const std::array<void (DevicePage::*)(), kAlarmCount> exits = {
        &DevicePage::MainAHIExit, &DevicePage::MainBHIExit, &DevicePage::MainALOExit,
        &DevicePage::MainBLOExit};
    for (size_t a = 0; a < alarms_.size(); ++a) {
        onText(alarms_[a], changes[a]);
        onLeave(alarms_[a], exits[a]);
    }
    // Only a pick by the user changes the baud rate; the fill selects without it.
    connect(SerialBaudRate, qOverload<int>(&QComboBox::activated), this,
            [this] { guarded([this] { SerialBaudRateChange(); }); });
    connect(UploadEnable, &QCheckBox::toggled, this,
            [this] { guarded([this] { UploadEnableClick(); }); });

    const std::pair<QLineEdit*, const FieldDef*> fields[] = {
        {DeviceName, &DeviceFields::name},          {CycleTime, &DeviceFields::cycleTime},
        {DelayTime, &DeviceFields::delayTime},      {ConsoleTimeout, &DeviceFields::consoleTimeout},
        {CountryCode, &DeviceFields::countryCode},  {alarms_[AHigh], &DeviceFields::mainAHigh},
        {alarms_[BHigh], &DeviceFields::mainBHigh}, {alarms_[ALow], &DeviceFields::mainALow},
        {alarms_[BLow], &DeviceFields::mainBLow},
    };
    for (const auto& [field, def] : fields)
        keepLastGood(field, [def = def] { return bytesOf(*def); });
}

void DevicePage::store(QLineEdit* field, bool valid, const std::function<void()>& write) {
    if (storing()) {
        // A refused value never reaches the working copy: it keeps the last good one.
        if (valid)
            write();
        else
            restoreLastGood(field);
    }
    RefreshPageMark();
}

bool DevicePage::hasNumber(const QLineEdit* field) {
    return !field->text().isEmpty();
}

bool DevicePage::inRange(const QLineEdit* field, int min, int max) {
    if (!hasNumber(field))
        return false;
    const int value = TextToInt(field->text());
    return value >= min && value <= max;
}

bool DevicePage::consoleTimeoutValid() const {
    // 0 is no timeout at all.
    return hasNumber(ConsoleTimeout) &&
           (inRange(ConsoleTimeout, 0, 0) || inRange(ConsoleTimeout, kMinConsole, kMaxConsole));
}

bool DevicePage::countryCodeValid() const {
    const int code = TextToInt(CountryCode->text()) & 0xFF;
    return std::find(std::begin(kCountryCodes), std::end(kCountryCodes), code) !=
           std::end(kCountryCodes);
}

bool DevicePage::alarmValid(Alarm alarm) const {
    const QLineEdit* field = alarms_[static_cast<size_t>(alarm)];
    if (!hasNumber(field))
        return false;
    const float value = static_cast<float>(TextToFloat(field->text()));
    return value >= 0.0f && value <= working().header().currentRating();
}

void DevicePage::fill() {
    const auto device = std::as_const(working()).device();
    const auto header = std::as_const(working()).header();
    // The fields show the stored values; nothing is stored back (an alarm of two decimals shows
    // rounded, and stays what the device sent until the user edits it).
    DeviceName->setText(device.name());
    CycleTime->setText(QString::number(device.cycleTime()));
    DelayTime->setText(QString::number(device.delayTime()));
    ConsoleTimeout->setText(QString::number(device.consoleTimeout()));
    CountryCode->setText(QString::number(device.countryCode()));
    const float values[kAlarmCount] = {device.mainAHigh(), device.mainBHigh(), device.mainALow(),
                                       device.mainBLow()};
    for (int a = 0; a < kAlarmCount; ++a)
        alarms_[static_cast<size_t>(a)]->setText(alarmText(values[a]));
    SerialBaudRate->setCurrentIndex(
        SerialBaudRate->findText(QString::number(device.baudRate()), Qt::MatchExactly));
    UploadEnable->setChecked(device.uploadEnable() == 1);
    MainBGroup->setVisible(header.inputCount() != 1);
    CountryCode->setVisible(header.modemFitted() == 1);
    CountryCodeLabel->setVisible(header.modemFitted() == 1);
    RefreshPageMark();
}

void DevicePage::DeviceNameChange() {
    store(DeviceName, !DeviceName->text().isEmpty(),
          [this] { working().device().setName(DeviceName->text()); });
}

void DevicePage::DeviceNameExit() {
    RequireValue(QStringLiteral("Device Name"), DeviceName);
}

void DevicePage::CycleTimeChange() {
    store(CycleTime, inRange(CycleTime, 1, 99), [this] {
        working().device().setCycleTime(static_cast<quint8>(TextToInt(CycleTime->text())));
    });
}

void DevicePage::CycleTimeExit() {
    if (!inRange(CycleTime, 1, 99))
        refuse(QStringLiteral("Cycle Time must be beteen 1 and 99"), CycleTime, true, true);
}

void DevicePage::DelayTimeChange() {
    // An emptied field stores nothing and is reported on leaving.
    store(DelayTime, !hasNumber(DelayTime) || inRange(DelayTime, 0, 99), [this] {
        if (hasNumber(DelayTime))
            working().device().setDelayTime(static_cast<quint8>(TextToInt(DelayTime->text())));
    });
}

void DevicePage::DelayTimeExit() {
    if (!inRange(DelayTime, 0, 99))
        refuse(QStringLiteral("A delay time (0-99) must be entered!"), DelayTime, true, false);
}

void DevicePage::ConsoleTimeoutChange() {
    store(ConsoleTimeout, consoleTimeoutValid(), [this] {
        working().device().setConsoleTimeout(
            static_cast<qint16>(TextToInt(ConsoleTimeout->text())));
    });
}

void DevicePage::ConsoleTimeoutExit() {
    // An emptied field over a stored 0 (no timeout) is never reported.
    if (!hasNumber(ConsoleTimeout) && working().device().consoleTimeout() == 0)
        return;
    if (!consoleTimeoutValid())
        refuse(QStringLiteral("Console Timeout must be between 30 and 3600"), ConsoleTimeout, true,
               true);
}

void DevicePage::CountryCodeChange() {
    // An emptied field stores nothing; the check on leaving reports it.
    if (!hasNumber(CountryCode)) {
        RefreshPageMark();
        return;
    }
    store(CountryCode, countryCodeValid(), [this] {
        working().device().setCountryCode(static_cast<quint8>(TextToInt(CountryCode->text())));
    });
}

void DevicePage::CountryCodeExit() {
    if (!countryCodeValid())
        refuse(QStringLiteral("Invalid Country Code. See manual for availabe codes"), CountryCode,
               true, true);
}

void DevicePage::SerialBaudRateChange() {
    if (!SerialBaudRate->currentText().isEmpty())
        working().device().setBaudRate(
            static_cast<quint32>(TextToInt(SerialBaudRate->currentText())));
    RefreshPageMark();
    context().baudRateChanged = working().device().baudRate() != reference().device().baudRate();
}

void DevicePage::alarmChange(Alarm alarm) {
    QLineEdit* field = alarms_[static_cast<size_t>(alarm)];
    store(field, alarmValid(alarm), [this, field, alarm] {
        const float value = static_cast<float>(TextToFloat(field->text()));
        auto device = working().device();
        switch (alarm) {
            case AHigh:
                device.setMainAHigh(value);
                break;
            case BHigh:
                device.setMainBHigh(value);
                break;
            case ALow:
                device.setMainALow(value);
                break;
            case BLow:
                device.setMainBLow(value);
                break;
            case kAlarmCount:
                break;
        }
    });
}

void DevicePage::alarmExit(Alarm alarm) {
    if (alarmValid(alarm))
        return;
    const float rating = working().header().currentRating();
    refuse(QLatin1String(kAlarmFields[alarm].exitMessage) + alarmText(rating),
           alarms_[static_cast<size_t>(alarm)], true, true);
}

void DevicePage::MainAHIChange() {
    alarmChange(AHigh);
}
void DevicePage::MainBHIChange() {
    alarmChange(BHigh);
}
void DevicePage::MainALOChange() {
    alarmChange(ALow);
}
void DevicePage::MainBLOChange() {
    alarmChange(BLow);
}
void DevicePage::MainAHIExit() {
    alarmExit(AHigh);
}
void DevicePage::MainBHIExit() {
    alarmExit(BHigh);
}
void DevicePage::MainALOExit() {
    alarmExit(ALow);
}
void DevicePage::MainBLOExit() {
    alarmExit(BLow);
}

void DevicePage::UploadEnableClick() {
    if (storing())
        working().device().setUploadEnable(UploadEnable->isChecked() ? 1 : 0);
    RefreshPageMark();
}
