#include "ui/setup/AutoPingPage.h"

#include <QComboBox>
#include <QLineEdit>

#include "config/ConfigImage.h"
#include "core/TextNumbers.h"
#include "ui/setup/ApplyToList.h"
#include "widgets/FormBuilder.h"
#include "widgets/KeyFilters.h"
#include "widgets/UEditIPAddr.h"

using namespace FormBuilder;

namespace {

// Entry i of "Action:" is the stored action i.
const char* const kActions[] = {"None",       "On-Latch", "On-Follow", "Off-Latch",
                                "Off-Follow", "Cycle",    "Cycle Once"};

const QString kFrequencyRange = QStringLiteral("Frequency must be between 0 and 999");
const QString kFailCountRange = QStringLiteral("Fail Count must be between 1 and 99");

int pingSlots() {
    return Section(kAutoPingSection).recordCount;
}

}  // namespace

AutoPingPage::AutoPingPage(SetupContext& context) : SetupPage(kIndex, context) {
    buildFields();
    connectHandlers();
}

void AutoPingPage::buildFields() {
    label(this, "autopingSelectLabel", QStringLiteral("Select AutoPing:"), 16, 40);
    autopingSelect = pickList(this, "autopingSelect", 120, 36, 65);
    for (int a = 1; a <= pingSlots(); ++a)
        autopingSelect->addItem(QString::number(a));
    autopingSelect->setCurrentIndex(-1);
    label(this, "autopingIPAddressLabel", QStringLiteral("IP Address:"), 16, 72);
    autopingIPAddress = new CEditIPAddr(this);
    autopingIPAddress->setObjectName(QStringLiteral("autopingIPAddress"));
    autopingIPAddress->setGeometry(120, 68, CEditIPAddr::kWidth, CEditIPAddr::kHeight);
    label(this, "autopingActionSelectLabel", QStringLiteral("Action:"), 16, 104);
    autopingActionSelect = pickList(this, "autopingActionSelect", 120, 100, 97);
    for (const char* action : kActions)
        autopingActionSelect->addItem(QLatin1String(action));
    autopingActionSelect->setCurrentIndex(-1);
    label(this, "autopingFrequencyLabel", QStringLiteral("Frequency:"), 16, 136);
    // Three digits, so that every frequency of the range can be typed and a stored one shows
    // whole.
    autopingFrequency = edit(this, "autopingFrequency", 120, 132, 41, 21, 3);
    autopingFrequency->installEventFilter(new KeyPressFilter(Num19KeyPress, this));
    label(this, "autopingFailCountLabel", QStringLiteral("Fail Count:"), 16, 168);
    autopingFailCount = edit(this, "autopingFailCount", 120, 164, 41, 21, 2);
    autopingFailCount->installEventFilter(new KeyPressFilter(Num19KeyPress, this));
    label(this, "autopingControlLabel", QStringLiteral("Apply To:"), 16, 200);
    autopingControl = pickList(this, "autopingControl", 120, 196, 145);
}

void AutoPingPage::connectHandlers() {
    const auto onPick = [this](QComboBox* list, void (AutoPingPage::*handler)()) {
        connect(list, qOverload<int>(&QComboBox::activated), this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    const auto onText = [this](QLineEdit* field, void (AutoPingPage::*handler)()) {
        connect(field, &QLineEdit::textChanged, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    onPick(autopingSelect, &AutoPingPage::AutopingSelectChange);
    connect(autopingIPAddress, &CEditIPAddr::OnIPChange, this,
            [this] { guarded([this] { autopingIPAddressIPChange(); }); });
    onPick(autopingActionSelect, &AutoPingPage::autopingActionSelectChange);
    onText(autopingFrequency, &AutoPingPage::autopingFrequencyChange);
    onText(autopingFailCount, &AutoPingPage::autopingFailCountChange);
    onPick(autopingControl, &AutoPingPage::autopingControlChange);
}

void AutoPingPage::clearFields() {
    autopingIPAddress->setText(QString());
    ShowListEntry(autopingActionSelect, -1);
    autopingFrequency->clear();
    autopingFailCount->clear();
    ShowListEntry(autopingControl, -1);
}

void AutoPingPage::fill() {
    slot_ = -1;
    ShowListEntry(autopingSelect, -1);
    FillApplyToList(autopingControl, working());
    clearFields();
}

void AutoPingPage::AutopingSelectChange() {
    const int row = autopingSelect->currentIndex();
    if (row < 0 || row >= pingSlots())
        return;
    // The previous entry's values must not look like this one's if its address cannot be shown.
    slot_ = -1;
    clearFields();
    slot_ = row;
    const auto entry = working().autoPing(row);
    // A stored text that is no address is refused here, and the rest is not shown.
    autopingIPAddress->setText(entry.address());
    ShowListEntry(autopingActionSelect, entry.action());
    {
        const Showing showing(*this);
        autopingFrequency->setText(QString::number(entry.frequency()));
        autopingFailCount->setText(QString::number(entry.failCount()));
    }
    ShowListEntry(autopingControl, entry.applyTo());
}

void AutoPingPage::autopingIPAddressIPChange() {
    if (slot_ < 0)
        return;
    working().autoPing(slot_).setAddress(autopingIPAddress->text());
    RefreshPageMark();
}

void AutoPingPage::autopingActionSelectChange() {
    const int row = autopingActionSelect->currentIndex();
    if (slot_ < 0 || row < 0)
        return;
    working().autoPing(slot_).setAction(static_cast<quint8>(row));
    RefreshPageMark();
}

bool AutoPingPage::typedNumber(QLineEdit* field, int low, int high, const QString& message,
                               int& value) {
    if (field->text().isEmpty())
        return false;
    value = TextToInt(field->text());
    if (value >= low && value <= high)
        return true;
    refuse(message, field, true, false);
    return false;
}

void AutoPingPage::autopingFrequencyChange() {
    if (slot_ < 0)
        return;
    int value = 0;
    if (!storing()) {
        // The stored value is shown as it is, even out of range or cut to the field's length:
        // nothing is stored or refused, only the mark is looked at again.
        RefreshPageMark();
        return;
    }
    if (!typedNumber(autopingFrequency, 0, 999, kFrequencyRange, value))
        return;
    working().autoPing(slot_).setFrequency(static_cast<qint16>(value));
    RefreshPageMark();
}

void AutoPingPage::autopingFailCountChange() {
    if (slot_ < 0)
        return;
    int value = 0;
    if (!storing()) {
        RefreshPageMark();
        return;
    }
    if (!typedNumber(autopingFailCount, 1, 99, kFailCountRange, value))
        return;
    working().autoPing(slot_).setFailCount(static_cast<quint8>(value));
    RefreshPageMark();
}

void AutoPingPage::autopingControlChange() {
    const int row = autopingControl->currentIndex();
    if (slot_ < 0 || row < 0)
        return;
    working().autoPing(slot_).setApplyTo(static_cast<qint16>(row));
    RefreshPageMark();
}
