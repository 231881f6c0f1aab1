#pragma once

#include "ui/setup/SetupPage.h"

class QComboBox;
class QLineEdit;

// What a record-list page shows in its picker and says about its records.
struct RecordList {
    int section;
    const char* pickerName;         // the picker's objectName
    const char* pickerCaptionName;  // its caption's objectName
    const char* pickerCaption;
    int pickerWidth;
    // The entry between the records and the commands; nullptr: the entries are the slots'
    // numbers "1".. and there are no commands.
    const char* separator = nullptr;
    const char* addEntry = nullptr;
    const char* deleteEntry = nullptr;
    bool deleteAlways = false;  // "delete" is listed even with no record
    // The error a pick of the separator gives, with a beep; nullptr: none.
    const char* separatorError = nullptr;
    const char* tooMany = nullptr;       // error: the list is full
    const char* noneChosen = nullptr;    // information: "delete" with no record chosen
    const char* deletePrompt = nullptr;  // the confirmation: prompt + name + " ?"
    // The row of the record's name (a required text): another record's name is never stored,
    // and leaving the field with one is refused with kind + name + duplicate, with a beep.
    const char* nameRow = nullptr;
    const char* nameKind = nullptr;
    const char* duplicate = nullptr;
};

// A setup page that edits a list of records one at a time: a picker lists the records (by name,
// or by number for fixed entries) and then, for lists that grow and shrink, a separator and the
// commands to add and delete; the page's rows marked ofRecord() edit the record chosen.
class RecordListPage : public SetupPage {
    Q_OBJECT

  public:
    RecordListPage(int index, SetupContext& context, const RecordList& list);

    // No record chosen, the picker's entries rebuilt, the record's fields empty; then the
    // page's own fields.
    void fill() override;

    // The picker's handler: a record's entry shows it; the commands add or delete; the separator
    // forgets the record chosen.
    void selectChange();

  protected:
    // The slot the fields edit (the record picked or just added), or -1.
    int chosenSlot() const { return slot_; }
    QComboBox* picker() const { return picker_; }
    int recordBase() const override;
    bool accepts(const FieldRow& row, const QString& text) const override;

    // Builds a table's rows (in table order, which is the tab order) and binds the name row.
    template <size_t N>
    void addRecordFields(const FieldRow (&rows)[N]) {
        addFields(rows);
        bindName();
    }
    // Rebuilds the picker's entries and picks entry `row` (-1: none) without running its
    // handler.
    void showEntries(int row);
    // The picker's row of `slot`, or -1.
    int rowOf(int slot) const;

    // The page's fields that are no rows, after a fill.
    virtual void fillOwnFields() {}
    // Shows the chosen record's fields; a stored value that cannot be shown is thrown, and the
    // fields after it stay empty.
    virtual void showFields();
    virtual void addRecord();
    virtual void deleteRecord();
    // Whether the record chosen may go (else the page has said why).
    virtual bool mayDelete(int slot);
    virtual QString deleteQuestion(int slot) const;
    // After a record has been deleted from the working copy.
    virtual void recordDeleted() {}

  private:
    void bindName();
    void showRecord(int slot);
    // No record chosen, no entry picked, the record's fields empty.
    void forget();
    void nameChanged();
    void nameLeft();
    bool isNameRow(const FieldRow& row) const;

    const RecordList& list_;
    QComboBox* picker_;
    QLineEdit* name_ = nullptr;
    const FieldRow* nameRow_ = nullptr;
    int slot_ = -1;
};
