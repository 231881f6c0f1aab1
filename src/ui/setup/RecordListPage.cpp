#include "ui/setup/RecordListPage.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>

#include "config/ConfigImage.h"
#include "config/RecordLists.h"
#include "widgets/FormBuilder.h"
#include "widgets/MessageBox.h"

RecordListPage::RecordListPage(int index, SetupContext& context, const RecordList& list)
    : SetupPage(index, context), list_(list) {
    FormBuilder::label(this, list.pickerCaptionName, QLatin1String(list.pickerCaption), 16, 40);
    picker_ = FormBuilder::pickList(this, list.pickerName, 120, 36, list.pickerWidth);
    connect(picker_, qOverload<int>(&QComboBox::activated), this,
            [this] { guarded([this] { selectChange(); }); });
    // Fixed entries are there before the first fill.
    if (!list.separator)
        showEntries(-1);
}

void RecordListPage::bindName() {
    if (name_ || !list_.nameRow)
        return;
    name_ = fieldControl<QLineEdit>(list_.nameRow);
    nameRow_ = fieldRow(list_.nameRow);
    if (!name_)
        return;
    // Connected after the row's own handler, so that the picker shows the name just stored.
    connect(name_, &QLineEdit::textChanged, this, [this] { guarded([this] { nameChanged(); }); });
    onExit(name_, [this] { nameLeft(); });
}

int RecordListPage::recordBase() const {
    return slot_ < 0 ? -1 : Section(list_.section).recordBase(slot_);
}

bool RecordListPage::isNameRow(const FieldRow& row) const {
    return &row == nameRow_;
}

bool RecordListPage::accepts(const FieldRow& row, const QString& text) const {
    return !isNameRow(row) || !RecordLists::NameTaken(working(), list_.section, text, slot_);
}

void RecordListPage::nameChanged() {
    if (slot_ >= 0 && storing())
        showEntries(rowOf(slot_));
}

void RecordListPage::nameLeft() {
    // An empty name has been refused by the row's own check.
    if ((nameRow_->onlyInRecord && slot_ < 0) || name_->text().isEmpty())
        return;
    const QString name = name_->text();
    if (RecordLists::ListedSlots(working(), list_.section).size() >= 2 &&
        RecordLists::NameTaken(working(), list_.section, name, slot_))
        refuse(QLatin1String(list_.nameKind) + name + QLatin1String(list_.duplicate), name_, true,
               true);
}

int RecordListPage::rowOf(int slot) const {
    return slot < 0
               ? -1
               : static_cast<int>(RecordLists::ListedSlots(working(), list_.section).indexOf(slot));
}

void RecordListPage::showEntries(int row) {
    // Setting the entries from the program is not a pick by the user.
    const QSignalBlocker quiet(picker_);
    picker_->clear();
    const QList<int> listed = RecordLists::ListedSlots(working(), list_.section);
    const bool named = RecordLists::HasNames(list_.section);
    for (int s : listed)
        picker_->addItem(named ? RecordLists::RecordName(working(), list_.section, s)
                               : QString::number(s + 1));
    if (list_.separator) {
        picker_->addItem(QLatin1String(list_.separator));
        if (listed.size() < Section(list_.section).recordCount)
            picker_->addItem(QLatin1String(list_.addEntry));
        if (list_.deleteAlways || !listed.isEmpty())
            picker_->addItem(QLatin1String(list_.deleteEntry));
    }
    picker_->setCurrentIndex(row);
}

void RecordListPage::fill() {
    // A record chosen before may no longer exist (a new configuration was opened meanwhile).
    forget();
    showEntries(-1);
    fillOwnFields();
}

void RecordListPage::forget() {
    slot_ = -1;
    {
        const QSignalBlocker quiet(picker_);
        picker_->setCurrentIndex(-1);
    }
    // With no record chosen the fields' handlers store nothing.
    emptyFields(Rows::OfRecord);
}

void RecordListPage::showRecord(int slot) {
    // The previous record's values must not pass for this one's if one of its values cannot
    // be shown.
    forget();
    slot_ = slot;
    {
        const QSignalBlocker quiet(picker_);
        picker_->setCurrentIndex(rowOf(slot));
    }
    const Showing showing(*this);
    showFields();
}

void RecordListPage::showFields() {
    fillFields(Rows::OfRecord);
}

void RecordListPage::selectChange() {
    const int row = picker_->currentIndex();
    if (row < 0)
        return;
    const QList<int> listed = RecordLists::ListedSlots(working(), list_.section);
    if (row < listed.size()) {
        showRecord(listed[row]);
        return;
    }
    // The commands follow the records; a record may well be called "Add User".
    const QString command = picker_->itemText(row);
    if (list_.addEntry && command == QLatin1String(list_.addEntry)) {
        addRecord();
    } else if (list_.deleteEntry && command == QLatin1String(list_.deleteEntry)) {
        deleteRecord();
    } else {
        if (list_.separatorError)
            MessageBox::error(QLatin1String(list_.separatorError), MessageBox::Beep::Yes, this);
        // The separator edits no record: empty fields show that typing there stores nothing.
        forget();
    }
}

void RecordListPage::addRecord() {
    const int slot = RecordLists::AddRecord(working(), list_.section, QDateTime::currentDateTime());
    if (slot < 0) {
        MessageBox::error(QLatin1String(list_.tooMany), MessageBox::Beep::No, this);
        showEntries(rowOf(slot_));
        return;
    }
    showEntries(rowOf(slot));
    showRecord(slot);
    RefreshPageMark();
}

bool RecordListPage::mayDelete(int) {
    return true;
}

QString RecordListPage::deleteQuestion(int slot) const {
    return QLatin1String(list_.deletePrompt) +
           RecordLists::RecordName(working(), list_.section, slot) + QStringLiteral(" ?");
}

void RecordListPage::deleteRecord() {
    const int slot = slot_;
    if (slot < 0) {
        MessageBox::information(QLatin1String(list_.noneChosen), MessageBox::Beep::No, this);
        showEntries(-1);
        return;
    }
    if (!mayDelete(slot) ||
        !MessageBox::confirm(deleteQuestion(slot), MessageBox::Beep::No, this)) {
        showEntries(rowOf(slot));
        return;
    }
    RecordLists::DeleteRecord(working(), list_.section, slot);
    recordDeleted();
    {
        const Showing showing(*this);
        fill();
    }
    // Marked at once, so that the deletion is not left out of the next upload.
    RefreshPageMark();
}
