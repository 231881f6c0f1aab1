#include "ui/setup/NetworkPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "core/TextNumbers.h"
#include "widgets/ErrorReport.h"
#include "widgets/FormBuilder.h"
#include "widgets/KeyFilters.h"
#include "widgets/UEditIPAddr.h"

namespace {

constexpr int kCaptionLeft = 16;
constexpr int kControlLeft = 136;
constexpr int kFirstRowTop = 40;
constexpr int kRowPitch = 28;

}  // namespace

NetworkPage::NetworkPage(int index, SetupContext& context) : SetupPage(index, context) {}

int NetworkPage::rowTop(int row) {
    return kFirstRowTop + kRowPitch * row;
}

QLabel* NetworkPage::caption(const char* name, const QString& text, int row) {
    return FormBuilder::label(this, name, text, kCaptionLeft, rowTop(row) + 4);
}

QLineEdit* NetworkPage::textField(const char* name, int row, int width, int maxLength,
                                  bool masked) {
    return FormBuilder::edit(this, name, kControlLeft, rowTop(row), width, 21, maxLength, masked);
}

QCheckBox* NetworkPage::box(const char* name, int row, const QString& text) {
    const int width = text.isEmpty() ? 17 : 120;
    return FormBuilder::checkBox(this, name, text, kControlLeft, rowTop(row) + 2, width);
}

CEditIPAddr* NetworkPage::addressEntry(const char* name, int row) {
    auto* entry = new CEditIPAddr(this);
    entry->setObjectName(QLatin1String(name));
    entry->setGeometry(kControlLeft, rowTop(row), CEditIPAddr::kWidth, CEditIPAddr::kHeight);
    return entry;
}

void NetworkPage::digitsOnly(QLineEdit* field) {
    if (!digits_)
        digits_ = new KeyPressFilter(Num19KeyPress, this);
    field->installEventFilter(digits_);
}

void NetworkPage::showAddress(CEditIPAddr* entry, const QString& stored) {
    try {
        entry->setText(stored);
    } catch (...) {
        // Showing the previous configuration's address would pass it off as this one's.
        entry->setText(QString());
        ErrorReport::reportCurrent();
    }
}

void NetworkPage::checkRange(QLineEdit* field, int min, int max, const QString& message) {
    if (!inRange(field, min, max))
        refuse(message, field, true, true);
}

bool NetworkPage::inRange(const QLineEdit* field, int min, int max) {
    if (field->text().isEmpty())
        return false;
    const int value = TextToInt(field->text());
    return value >= min && value <= max;
}

bool NetworkPage::numberIn(const QLineEdit* field, int& value) {
    bool ok = false;
    value = field->text().trimmed().toInt(&ok, 10);
    return ok;
}

void NetworkPage::onText(QLineEdit* field, std::function<void()> handler) {
    connect(field, &QLineEdit::textChanged, this, [handler] { guarded(handler); });
}

void NetworkPage::onToggle(QCheckBox* box, std::function<void()> handler) {
    connect(box, &QCheckBox::toggled, this, [handler] { guarded(handler); });
}

void NetworkPage::onPick(QComboBox* list, std::function<void()> handler) {
    // Only a pick by the user runs it; a fill selects without it.
    connect(list, qOverload<int>(&QComboBox::activated), this, [handler] { guarded(handler); });
}

void NetworkPage::onAddressKey(CEditIPAddr* entry, std::function<void()> handler) {
    connect(entry, &CEditIPAddr::OnIPChange, this, [handler] { guarded(handler); });
}

void NetworkPage::onAddressExit(CEditIPAddr* entry, std::function<void()> handler) {
    connect(entry, &CEditIPAddr::exited, this, [handler] { guarded(handler); });
}
