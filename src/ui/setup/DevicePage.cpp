/*
 * Builds the Device setup page and moves its values between the controls and the working
 * configuration image. Plain rows come from a table given to the base class, while console
 * timeout, baud rate, country code and the four alarm limits have their own handlers. Each of
 * these text entries has one validity test with two users: the change handler passes its verdict
 * and a store step to storeEdit, and the exit handler refuses a bad value. fill() runs the other
 * way, from image to controls. The controls have to exist before connectHandlers() uses their
 * pointers.
 */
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

// One decimal place, for the alarm entries as well as the limit in their message: 12.34 gives
// "12.3" and 0 gives "0.0".
QString alarmText(float value) {
    return QString::asprintf("%3.1f", static_cast<double>(value));
}

// One row per alarm entry, indexed by the Alarm value. The message is only a beginning, since
// alarmExit() appends the current rating, and the field pointer lets all four entries share one
// set of handlers.
struct AlarmField {
    const char* name;
    const char* exitMessage;
    const FieldDef* field;
};

// In the order of DevicePage::Alarm.
const AlarmField kAlarmFields[] = {
    {"MainAHI", "High Alarm must be between 0.0 and ", &DeviceFields::mainAHigh},
    {"MainBHI", "High Alarm must be between 0.0 and ", &DeviceFields::mainBHigh},
    {"MainALO", "Low Alarm must be between 0.0 and ", &DeviceFields::mainALow},
    {"MainBLO", "Low Alarm must be between 0.0 and ", &DeviceFields::mainBLow},
};

// The rows without a field are handled by the page: their rules do not fit a row.
const FieldRow kRows[] = {
    FieldRow::text("DeviceName", "Label2", "Name:", 0, &DeviceFields::name, 145, 20)
        .required("Device Name"),
    FieldRow::number("CycleTime", "Label3", "Cycle Time:", 1, &DeviceFields::cycleTime, 33, 2)
        .digits()
        .range(1, 99, "Cycle Time must be beteen 1 and 99")
        .unitLabel("Label4", "Seconds"),
    FieldRow::number("DelayTime", "Label5", "Delay Time:", 2, &DeviceFields::delayTime, 33, 2)
        .digits()
        .range(0, 99, "A delay time (0-99) must be entered!")
        .emptyStoresNothing()
        .focusStaysAway()
        .unitLabel("Label6", "Seconds"),
    FieldRow::number("ConsoleTimeout", "Label7", "Console Timeout:", 3, nullptr, 41, 4)
        .digits()
        .unitLabel("Label8", "Seconds"),
    FieldRow::list("SerialBaudRate", "Label9", "Baud Rate:", 4, 81),
    FieldRow::box("UploadEnable", "Label10", "Upload Enable:", 5, &DeviceFields::uploadEnable)
        .coloured(),
    FieldRow::number("CountryCode", "CountryCodeLabel", "Country Code:", 6, nullptr, 33, 3)
        .digits(),
};

}  // namespace

// addFields() creates the controls that fieldControl() then looks up by name, so the table's names
// and the ones here must match.
DevicePage::DevicePage(SetupContext& context) : SetupPage(kIndex, context) {
    setColumn({16, 120, 36, 28, 4});
    addFields(kRows);
    ConsoleTimeout = fieldControl<QLineEdit>("ConsoleTimeout");
    SerialBaudRate = fieldControl<QComboBox>("SerialBaudRate");
    for (const char* rate : kBaudRates)
        SerialBaudRate->addItem(QLatin1String(rate));
    // The first rate added became the current one; this clears it, so no rate appears chosen
    // before fill() has read the image.
    SerialBaudRate->setCurrentIndex(-1);
    CountryCode = fieldControl<QLineEdit>("CountryCode");
    buildAlarms();
    connectHandlers();
}

void DevicePage::buildAlarms() {
    label(this, "Label11", QStringLiteral("Current Alarm:"), 16, 240);
    // One filter object serves all four entries; the page is its parent and deletes it.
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
        // Even indexes belong to Main A and odd ones to Main B. MainALO, index 2, therefore goes
        // to the first group at height 50, beside its "Low" label.
        const int top = a < ALow ? 22 : 50;
        QLineEdit* field = edit(group, kAlarmFields[a].name, 56, top, 41, 21, 4);
        field->installEventFilter(floats);
        alarms_[static_cast<size_t>(a)] = field;
    }
}

void DevicePage::connectHandlers() {
    const auto onText = [this](QLineEdit* field, std::function<void()> handler) {
        // textChanged also reports text set by the program, unlike textEdited. The handler is
        // copied into the lambda because the parameter is gone when the signal arrives.
        connect(field, &QLineEdit::textChanged, this, [handler] { guarded(handler); });
    };
    onText(ConsoleTimeout, [this] { ConsoleTimeoutChange(); });
    onExit(ConsoleTimeout, [this] { ConsoleTimeoutExit(); });
    onText(CountryCode, [this] { CountryCodeChange(); });
    onExit(CountryCode, [this] { CountryCodeExit(); });
    for (int a = 0; a < kAlarmCount; ++a) {
        // A copy for each pass, captured by value, so every connection keeps its own alarm after
        // the loop ends.
        const auto alarm = static_cast<Alarm>(a);
        onText(alarms_[static_cast<size_t>(a)], [this, alarm] { alarmChange(alarm); });
        onExit(alarms_[static_cast<size_t>(a)], [this, alarm] { alarmExit(alarm); });
    }
    // Only a pick by the user changes the baud rate; the fill selects without it.
    connect(SerialBaudRate, qOverload<int>(&QComboBox::activated), this,
            [this] { guarded([this] { SerialBaudRateChange(); }); });

    // These entries have no field in the row table or no row at all, so the stored bytes behind
    // each one are named here.
    keepLastGood(ConsoleTimeout, [] { return bytesOf(DeviceFields::consoleTimeout); });
    keepLastGood(CountryCode, [] { return bytesOf(DeviceFields::countryCode); });
    for (int a = 0; a < kAlarmCount; ++a)
        keepLastGood(alarms_[static_cast<size_t>(a)],
                     [def = kAlarmFields[a].field] { return bytesOf(*def); });
}

// While 300 is typed, "3" fails and "30" and "300" pass, so a half-typed number is normally
// invalid for a moment. That is why the message waits for the exit handler.
bool DevicePage::consoleTimeoutValid() const {
    // 0 is no timeout at all.
    return !ConsoleTimeout->text().isEmpty() &&
           (inRange(ConsoleTimeout, 0, 0) || inRange(ConsoleTimeout, kMinConsole, kMaxConsole));
}

bool DevicePage::countryCodeValid() const {
    // Compares the low byte, the same part that CountryCodeChange() stores.
    const int code = TextToInt(CountryCode->text()) & 0xFF;
    return std::find(std::begin(kCountryCodes), std::end(kCountryCodes), code) !=
           std::end(kCountryCodes);
}

// The upper limit is the current rating in the image's header, read anew on each call. With a
// rating of 20, 20.0 passes and 20.1 fails; an empty entry fails before any conversion.
bool DevicePage::alarmValid(Alarm alarm) const {
    const QLineEdit* field = alarms_[static_cast<size_t>(alarm)];
    if (field->text().isEmpty())
        return false;
    // Narrowed to float first, so the value tested has the same precision as the one alarmChange()
    // writes.
    const float value = static_cast<float>(TextToFloat(field->text()));
    return value >= 0.0f && value <= working().header().currentRating();
}

void DevicePage::fill() {
    // The fields show the stored values; nothing is stored back (an alarm of two decimals shows
    // rounded, and stays what the device sent until the user edits it).
    fillFields();
    const auto device = std::as_const(working()).device();
    const auto header = std::as_const(working()).header();
    ConsoleTimeout->setText(QString::number(device.consoleTimeout()));
    CountryCode->setText(QString::number(device.countryCode()));
    for (int a = 0; a < kAlarmCount; ++a)
        alarms_[static_cast<size_t>(a)]->setText(
            alarmText(ReadField(working().data(), *kAlarmFields[a].field).toFloat()));
    // findText() returns -1 for a stored rate that is not offered, which leaves the box without a
    // selection instead of showing a wrong rate.
    SerialBaudRate->setCurrentIndex(
        SerialBaudRate->findText(QString::number(device.baudRate()), Qt::MatchExactly));
    // Main B is hidden for a device with a single input, but its entries are still filled and keep
    // their handlers.
    MainBGroup->setVisible(header.inputCount() != 1);
    CountryCode->setVisible(header.modemFitted() == 1);
    // The caption is a separate widget and has to be hidden along with its entry.
    captionOf("CountryCode")->setVisible(header.modemFitted() == 1);
    RefreshPageMark();
}

// The verdict is worked out before the call and the write is passed as a step of its own. Accepted
// values end at 3600, so the cast to qint16 loses nothing.
void DevicePage::ConsoleTimeoutChange() {
    storeEdit(ConsoleTimeout, consoleTimeoutValid(), [this] {
        working().device().setConsoleTimeout(
            static_cast<qint16>(TextToInt(ConsoleTimeout->text())));
    });
}

void DevicePage::ConsoleTimeoutExit() {
    // An emptied field over a stored 0 (no timeout) is never reported.
    if (ConsoleTimeout->text().isEmpty() && working().device().consoleTimeout() == 0)
        return;
    if (!consoleTimeoutValid())
        refuse(QStringLiteral("Console Timeout must be between 30 and 3600"), ConsoleTimeout, true,
               true);
}

void DevicePage::CountryCodeChange() {
    // An emptied field stores nothing; the check on leaving reports it.
    if (CountryCode->text().isEmpty()) {
        // This path bypasses storeEdit, so the mark is refreshed here.
        RefreshPageMark();
        return;
    }
    storeEdit(CountryCode, countryCodeValid(), [this] {
        working().device().setCountryCode(static_cast<quint8>(TextToInt(CountryCode->text())));
    });
}

void DevicePage::CountryCodeExit() {
    if (!countryCodeValid())
        refuse(QStringLiteral("Invalid Country Code. See manual for availabe codes"), CountryCode,
               true, true);
}

void DevicePage::SerialBaudRateChange() {
    // With no rate selected the text is empty, and converting it would not give a rate to store.
    if (!SerialBaudRate->currentText().isEmpty())
        working().device().setBaudRate(
            static_cast<quint32>(TextToInt(SerialBaudRate->currentText())));
    RefreshPageMark();
    // Compared with the reference copy instead of simply set to true: going from 9600 to 19200
    // raises the flag, and picking 9600 again lowers it.
    context().baudRateChanged = working().device().baudRate() != reference().device().baudRate();
}

void DevicePage::alarmChange(Alarm alarm) {
    QLineEdit* field = alarms_[static_cast<size_t>(alarm)];
    storeEdit(field, alarmValid(alarm), [this, field, alarm] {
        const float value = static_cast<float>(TextToFloat(field->text()));
        // The table row selects the target field, so one handler serves all four alarms. The value
        // is stored as typed, without the rounding that alarmText() applies for display.
        WriteField(working().data(), *kAlarmFields[alarm].field, value);
    });
}

// An empty entry is refused too, since alarmValid() rejects it. With a rating of 30, a bad MainAHI
// value gives "High Alarm must be between 0.0 and 30.0".
void DevicePage::alarmExit(Alarm alarm) {
    if (alarmValid(alarm))
        return;
    const float rating = working().header().currentRating();
    refuse(QLatin1String(kAlarmFields[alarm].exitMessage) + alarmText(rating),
           alarms_[static_cast<size_t>(alarm)], true, true);
}
