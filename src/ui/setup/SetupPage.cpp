/*
 * Binds a table of field rows to Qt controls and keeps those controls and the bytes of the working
 * configuration image in step. addField() builds a control and wires its change signal. From then
 * on fillField() carries bytes to the control, and fieldChanged() carries an edit back once it
 * passes the row's check. The showing_ counter tells the two directions apart: while it is above
 * zero, the change handlers store nothing. Leaving a field runs its check through eventFilter(),
 * which can send the focus back, while the last good bytes kept per checked field undo a refused
 * edit.
 */
#include "ui/setup/SetupPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "config/ConfigImage.h"
#include "core/TextNumbers.h"

#include "ui/setup/ChangeTracker.h"
#include "widgets/ErrorReport.h"
#include "widgets/FormBuilder.h"
#include "widgets/KeyFilters.h"
#include "widgets/MessageBox.h"
#include "widgets/UEditIPAddr.h"

namespace {

// Set while the focus is being sent back to a field that failed its check: the field the user
// went to is left again by that, and its own check must not answer with a second box (two bad
// fields would otherwise send the focus to and fro for ever).
bool returningFocus = false;

// Other reasons count as leaving, including the Qt::OtherFocusReason that refuse() itself uses, so
// this test alone cannot stop a second box; returningFocus does that.
bool leftByTheUser(const QFocusEvent* event) {
    // A message box or a menu taking the focus is not the user leaving the field.
    return event->reason() != Qt::ActiveWindowFocusReason &&
           event->reason() != Qt::PopupFocusReason;
}

}  // namespace

SetupPage::SetupPage(int index, SetupContext& context, QWidget* parent)
    : QWidget(parent), index_(index), context_(context) {
    setObjectName(QStringLiteral("setupPage%1").arg(index));
    title_ = FormBuilder::label(this, "", QString(), 8, 6);
    title_->setObjectName(QStringLiteral("pageTitle%1").arg(index));
    title_->setGeometry(8, 6, 388, 18);
    title_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    title_->setIndent(4);
}

void SetupPage::setTitle(const QString& text) {
    title_->setText(text);
}

void SetupPage::RefreshPageMark() {
    context_.tracker.RefreshPageMark(index_);
}

// With focusBack false or no field, only the box is shown. Otherwise the focus goes back from a
// zero timer, because this is often called inside the field's own FocusOut, before the focus
// change under way has finished.
void SetupPage::refuse(const QString& text, QWidget* field, bool beep, bool focusBack) {
    MessageBox::error(text, beep ? MessageBox::Beep::Yes : MessageBox::Beep::No, this);
    if (!focusBack || !field)
        return;
    returningFocus = true;
    // Timed on the application, not the field: the flag must be cleared even when the field is
    // gone before the event loop comes back (else no leave check would run again).
    QTimer::singleShot(0, QCoreApplication::instance(), [target = QPointer<QWidget>(field)] {
        if (target) {
            target->setFocus(Qt::OtherFocusReason);
            // The refused text comes back selected, so that what is typed next replaces it
            // rather than being added to it.
            if (auto* edit = qobject_cast<QLineEdit*>(target.data()))
                edit->selectAll();
        }
        // Cleared only after setFocus(), which makes the other field lose the focus while the flag
        // still holds its leaving check off.
        returningFocus = false;
    });
}

// Only an empty text fails; blanks count as a value because nothing is trimmed.
bool SetupPage::RequireValue(const QString& label, QLineEdit* field) {
    if (!field->text().isEmpty())
        return true;
    refuse(label + QStringLiteral(" requires a value"), field, false, true);
    return false;
}

// A field may have several handlers, which run in the order they were added. Installing the page
// again as a filter on the same field does not make eventFilter() run twice, since Qt keeps one
// entry per filter object.
void SetupPage::onExit(QWidget* field, std::function<void()> handler) {
    exits_.push_back({field, std::move(handler)});
    field->installEventFilter(this);
}

void SetupPage::useFocusColour(QCheckBox* box) {
    // Without auto-fill the box would not paint the background role that eventFilter() switches.
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Button);
    colouredBoxes_.push_back(box);
    box->installEventFilter(this);
}

// The place is a function and not a fixed offset because a record row edits different bytes once
// another record is chosen. The entry stays empty, and so restores nothing, until remember() first
// runs for it.
void SetupPage::keepLastGood(QWidget* field, std::function<ImageBytes()> where) {
    lastGood_.push_back({field, std::move(where), {}, {}});
    field->installEventFilter(this);
}

// Takes a deep copy, so later edits of the image leave it alone. When where() gives size 0, as it
// does for a record row with no record chosen, the copy is empty and restoreLastGood() passes over
// it.
void SetupPage::remember(LastGood& good) {
    good.at = good.where();
    good.bytes =
        QByteArray(reinterpret_cast<const char*>(working().data() + good.at.offset), good.at.size);
}

void SetupPage::restoreLastGood(QWidget* field) {
    for (LastGood& good : lastGood_) {
        // Only where the field still edits the bytes it was remembered for.
        if (good.field == field && good.where() == good.at && !good.bytes.isEmpty())
            std::copy(good.bytes.begin(), good.bytes.end(), working().data() + good.at.offset);
    }
}

// Called as a Showing ends. Showings may nest, and only the last one to end takes the snapshot: a
// count of 2 drops to 1 and returns, then 1 drops to 0 and the fields are remembered.
void SetupPage::shown() {
    if (--showing_ > 0)
        return;
    // What the page now shows is the last good value of every field.
    for (LastGood& good : lastGood_)
        remember(good);
}

// The Showing lives inside the guarded handler, so when fill() throws it ends during unwinding.
// Were it left counting, storing() would stay false and the user's later edits would not be
// stored.
void SetupPage::guardedFill(SetupPage& page) {
    guarded([&page] {
        const Showing showing(page);
        page.fill();
    });
}

void SetupPage::guarded(const std::function<void()>& handler) {
    ErrorReport::run(handler);
}

// Runs before the control handles the event itself, and passes the event on through the base
// class, so the control still gets its normal focus behaviour.
bool SetupPage::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Remembering at this point sets what a refused edit goes back to: the value held when the
    // user came to the field, not the last valid one typed since.
    if (type == QEvent::FocusIn) {
        for (LastGood& good : lastGood_) {
            if (good.field == watched)
                remember(good);
        }
    }
    if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        for (QCheckBox* box : colouredBoxes_) {
            if (box == watched)
                box->setBackgroundRole(type == QEvent::FocusIn ? QPalette::Highlight
                                                               : QPalette::Button);
        }
    }
    if (type == QEvent::FocusOut && !returningFocus &&
        leftByTheUser(static_cast<QFocusEvent*>(event))) {
        for (const Exit& exit : exits_) {
            if (exit.field == watched)
                guarded(exit.handler);
        }
    }
    return QWidget::eventFilter(watched, event);
}

QLabel* SetupPage::caption(const char* name, const QString& text, int row) {
    return FormBuilder::label(this, name, text, column_.captionLeft, rowTop(row) + 4);
}

// Each filter is made at first use, owned by the page and shared by its rows with the same keys.
// Keys::Any gives nullptr, so no filter is installed.
KeyPressFilter* SetupPage::keyFilter(FieldRow::Keys keys) {
    switch (keys) {
        case FieldRow::Keys::Any:
            break;
        case FieldRow::Keys::Digits:
            if (!digits_)
                digits_ = new KeyPressFilter(Num19KeyPress, this);
            return digits_;
        case FieldRow::Keys::Decimal:
            if (!decimals_)
                decimals_ = new KeyPressFilter(FloatKeyPress, this);
            return decimals_;
    }
    return nullptr;
}

QWidget* SetupPage::addField(const FieldRow& row) {
    QLabel* label =
        row.captionName ? caption(row.captionName, QLatin1String(row.caption), row.row) : nullptr;
    const int left = column_.controlLeft;
    const int top = rowTop(row.row);
    QWidget* control = nullptr;
    switch (row.kind) {
        case FieldRow::Kind::Text:
        case FieldRow::Kind::Number: {
            QLineEdit* edit = FormBuilder::edit(this, row.name, left, top, row.width, 21,
                                                row.maxLength, row.masked);
            if (KeyPressFilter* keys = keyFilter(row.keys))
                edit->installEventFilter(keys);
            control = edit;
            break;
        }
        case FieldRow::Kind::Box: {
            const QString text = QLatin1String(row.boxText);
            QCheckBox* box = FormBuilder::checkBox(
                this, row.name, text, left, top + column_.boxDrop, text.isEmpty() ? 17 : 120);
            if (row.focusColour)
                useFocusColour(box);
            control = box;
            break;
        }
        case FieldRow::Kind::Address: {
            auto* entry = new CEditIPAddr(this);
            entry->setObjectName(QLatin1String(row.name));
            entry->setGeometry(left, top, CEditIPAddr::kWidth, CEditIPAddr::kHeight);
            control = entry;
            break;
        }
        case FieldRow::Kind::Pick: {
            QComboBox* list = FormBuilder::pickList(this, row.name, left, top, row.width);
            for (int i = 0; i < row.itemCount; ++i)
                list->addItem(QLatin1String(row.items[i]));
            // Qt selects the first item added to an empty combo box; this undoes it, so that a
            // list not yet filled shows no choice.
            list->setCurrentIndex(-1);
            control = list;
            break;
        }
    }
    // The unit follows the control's real width: a control 60 wide at 136 puts it at 136 + 60 + 7
    // = 203.
    if (row.unitName)
        FormBuilder::label(this, row.unitName, QLatin1String(row.unit), left + control->width() + 7,
                           top + 4);
    // Recorded before the test for a bound field, so controlOf() and captionOf() also find rows
    // that edit no image bytes. Such rows get no change handler and no check here.
    fields_.push_back({&row, control, label});
    if (!row.field)
        return control;

    // The handlers keep the index, not a reference, because a later push_back can move the
    // elements of fields_.
    const size_t at = fields_.size() - 1;
    const auto changed = [this, at] { guarded([this, at] { fieldChanged(fields_[at]); }); };
    switch (row.kind) {
        case FieldRow::Kind::Text:
        case FieldRow::Kind::Number:
            connect(static_cast<QLineEdit*>(control), &QLineEdit::textChanged, this, changed);
            break;
        case FieldRow::Kind::Box:
            connect(static_cast<QCheckBox*>(control), &QCheckBox::toggled, this, changed);
            break;
        case FieldRow::Kind::Address:
            connect(static_cast<CEditIPAddr*>(control), &CEditIPAddr::OnIPChange, this, changed);
            if (row.storeOnExit)
                connect(static_cast<CEditIPAddr*>(control), &CEditIPAddr::exited, this, changed);
            break;
        case FieldRow::Kind::Pick:
            // Only a pick by the user runs it; a fill selects without it.
            connect(static_cast<QComboBox*>(control), qOverload<int>(&QComboBox::activated), this,
                    changed);
            break;
    }
    // The leaving check and the last good bytes go together: one reports a bad value, the other
    // keeps it out of the image. The lambda refers to the row itself, one more reason the table
    // must outlive the page.
    if (row.check != FieldRow::Check::None) {
        onExit(control, [this, at] { fieldLeft(fields_[at]); });
        keepLastGood(control, [this, &row]() -> ImageBytes {
            const int base = baseOf(row);
            return base < 0 ? ImageBytes{} : bytesOf(*row.field, base);
        });
    }
    return control;
}

// The first row with that name wins. The pointer leads into fields_, so it must not be kept across
// another addField().
const SetupPage::BoundField* SetupPage::boundField(const char* name) const {
    for (const BoundField& field : fields_) {
        if (qstrcmp(field.row->name, name) == 0)
            return &field;
    }
    return nullptr;
}

QWidget* SetupPage::controlOf(const char* name) const {
    const BoundField* field = boundField(name);
    return field ? field->control : nullptr;
}

const FieldRow* SetupPage::fieldRow(const char* name) const {
    const BoundField* field = boundField(name);
    return field ? field->row : nullptr;
}

QLabel* SetupPage::captionOf(const char* name) const {
    const BoundField* field = boundField(name);
    return field ? field->caption : nullptr;
}

bool SetupPage::mayStore(const FieldRow&) const {
    return true;
}

bool SetupPage::accepts(const FieldRow&, const QString&) const {
    return true;
}

// Covers only the checks on the text itself; a Range row passes here and is tested by inRange().
bool SetupPage::textValid(const FieldRow& row, const QString& text) const {
    switch (row.check) {
        case FieldRow::Check::Required:
            return !text.isEmpty();
        case FieldRow::Check::MinLength:
            // An empty text is allowed, so the length counts only once something is typed: with
            // min 8, "" passes, 7 characters fail and 8 pass.
            return text.isEmpty() || text.size() >= row.min;
        default:
            return true;
    }
}

int SetupPage::baseOf(const FieldRow& row) const {
    return row.inRecord ? recordBase() : 0;
}

// A record row is skipped while no record is chosen: it keeps what it shows, so emptying it takes
// a call of emptyFields().
void SetupPage::fillFields(Rows which) {
    for (const BoundField& field : fields_) {
        if (field.row->field && (which == Rows::All || field.row->inRecord))
            fillField(field);
    }
}

// Rows are matched by address, not by name, so this must be given the same array that addFields()
// was given.
void SetupPage::fillRows(const FieldRow* first, const FieldRow* last) {
    for (const FieldRow* row = first; row != last; ++row) {
        for (const BoundField& field : fields_) {
            if (field.row == row && row->field)
                fillField(field);
        }
    }
}

// Rows without a bound field are emptied too. Clearing a text or unticking a box runs
// fieldChanged(), so with a record chosen the empty values count as edits unless a Showing is
// alive.
void SetupPage::emptyFields(Rows which) {
    for (const BoundField& field : fields_) {
        if (which == Rows::OfRecord && !field.row->inRecord)
            continue;
        switch (field.row->kind) {
            case FieldRow::Kind::Text:
            case FieldRow::Kind::Number:
                static_cast<QLineEdit*>(field.control)->clear();
                break;
            case FieldRow::Kind::Box:
                static_cast<QCheckBox*>(field.control)->setChecked(false);
                break;
            case FieldRow::Kind::Address:
                static_cast<CEditIPAddr*>(field.control)->setText(QString());
                break;
            case FieldRow::Kind::Pick: {
                const QSignalBlocker quiet(field.control);
                static_cast<QComboBox*>(field.control)->setCurrentIndex(-1);
                break;
            }
        }
    }
}

void SetupPage::fillField(const BoundField& field) {
    const FieldRow& row = *field.row;
    const int base = baseOf(row);
    if (base < 0)
        return;
    const QVariant value = ReadField(working().data() + base, *row.field);
    switch (row.kind) {
        case FieldRow::Kind::Text:
            static_cast<QLineEdit*>(field.control)->setText(value.toString());
            break;
        case FieldRow::Kind::Number:
            static_cast<QLineEdit*>(field.control)->setText(QString::number(value.toLongLong()));
            break;
        // A stored 2 ticks the box only with onWhenNonZero; otherwise just 1 does.
        case FieldRow::Kind::Box: {
            const qlonglong stored = value.toLongLong();
            static_cast<QCheckBox*>(field.control)
                ->setChecked(row.onWhenNonZero ? stored != 0 : stored == 1);
            break;
        }
        case FieldRow::Kind::Address:
            // With badStoredStops an exception from setText() leaves this method and ends the
            // fill, so later rows are not set; otherwise showAddress() reports it and the fill
            // goes on.
            if (row.badStoredStops)
                static_cast<CEditIPAddr*>(field.control)->setText(value.toString());
            else
                showAddress(static_cast<CEditIPAddr*>(field.control), value.toString());
            break;
        // The stored value counts from firstValue: with firstValue 1, a stored 3 picks entry 2,
        // and a stored 0 gives -1, so nothing is picked. A list without table items is measured by
        // what it holds now, so it must have its entries before the fill.
        case FieldRow::Kind::Pick: {
            auto* list = static_cast<QComboBox*>(field.control);
            const qlonglong entry = value.toLongLong() - row.firstValue;
            const int entries = row.items ? row.itemCount : list->count();
            list->setCurrentIndex(entry >= 0 && entry < entries ? static_cast<int>(entry) : -1);
            break;
        }
    }
}

void SetupPage::writeField(const FieldRow& row, int base, const QVariant& value) {
    WriteField(working().data() + base, *row.field, value);
}

// Example for a range of 1 to 100 with 20 stored: typing 5 and then 50 writes each, but 500 is
// refused and puts 20 back, not 50. The mark is refreshed even when nothing is written.
void SetupPage::storeEdit(QWidget* field, bool valid, const std::function<void()>& write) {
    if (storing()) {
        // A refused value never reaches the working copy: it keeps the last good one.
        if (valid)
            write();
        else
            restoreLastGood(field);
    }
    RefreshPageMark();
}

// In the switch, break leads to the mark refresh at the end, while return skips it, either because
// storeEdit() has already done it or because nothing was stored.
void SetupPage::fieldChanged(const BoundField& field) {
    const FieldRow& row = *field.row;
    const int base = baseOf(row);
    if (base < 0)
        return;
    const bool store = storing() && mayStore(row);
    switch (row.kind) {
        case FieldRow::Kind::Text: {
            if (!store)
                break;
            const QString text = static_cast<QLineEdit*>(field.control)->text();
            const bool valid = textValid(row, text) && accepts(row, text);
            storeEdit(field.control, valid, [&] { writeField(row, base, text); });
            return;
        }
        case FieldRow::Kind::Number: {
            const auto* edit = static_cast<QLineEdit*>(field.control);
            if (!store)
                break;
            if (row.lenient) {
                // A text that is no number is ignored here and reported on leaving.
                int value = 0;
                // Typing 12 and then 12x leaves 12 stored, since the second text neither writes
                // nor restores.
                if (!numberIn(edit, value))
                    break;
                const bool valid =
                    row.check != FieldRow::Check::Range || (value >= row.min && value <= row.max);
                storeEdit(field.control, valid, [&] { writeField(row, base, value); });
                return;
            }
            // A refused number does not restore the earlier value: with 1 to 64, typing 70 stores
            // 7 at the first key, and the second key brings the box while 7 stays. fieldLeft()
            // skips these rows.
            if (row.whileTyping) {
                // Checked at each key: an empty or refused number stores nothing.
                if (edit->text().isEmpty())
                    return;
                const int value = TextToInt(edit->text());
                if (value < row.min || value > row.max) {
                    refuse(QLatin1String(row.message), field.control, true, row.focusBack);
                    return;
                }
                writeField(row, base, value);
                break;
            }
            // An emptied field stores nothing and is reported on leaving.
            if (row.emptyKeeps && edit->text().isEmpty())
                break;
            bool valid = true;
            // A text that is no number makes inRange() throw, so storeEdit() is not reached and
            // the bytes stay as they are; the guarded caller reports it.
            if (row.check == FieldRow::Check::Range)
                valid = inRange(edit, row.min, row.max);
            else if (row.check == FieldRow::Check::Required)
                valid = !edit->text().isEmpty();
            storeEdit(field.control, valid,
                      [&] { writeField(row, base, TextToInt(edit->text())); });
            return;
        }
        case FieldRow::Kind::Box:
            if (store)
                writeField(row, base, static_cast<QCheckBox*>(field.control)->isChecked() ? 1 : 0);
            break;
        case FieldRow::Kind::Address:
            if (store)
                writeField(row, base, static_cast<CEditIPAddr*>(field.control)->text());
            break;
        // The reverse of fillField(): entry 2 with firstValue 1 is stored as 3.
        case FieldRow::Kind::Pick: {
            const int entry = static_cast<QComboBox*>(field.control)->currentIndex();
            if (entry < 0)
                return;
            if (store)
                writeField(row, base, entry + row.firstValue);
            break;
        }
    }
    RefreshPageMark();
}

// Only reports; what reaches the image was settled by fieldChanged() at each edit. Controls that
// are not line edits have no leaving check, and onlyInRecord rows are checked only while a record
// is chosen.
void SetupPage::fieldLeft(const BoundField& field) {
    const FieldRow& row = *field.row;
    auto* edit = qobject_cast<QLineEdit*>(field.control);
    if (!edit || row.whileTyping || (row.onlyInRecord && baseOf(row) < 0))
        return;
    switch (row.check) {
        case FieldRow::Check::None:
            break;
        case FieldRow::Check::Required:
            // For this check the row's message is the label placed before "requires a value", not
            // a whole sentence.
            RequireValue(QLatin1String(row.message), edit);
            break;
        case FieldRow::Check::Range:
            if (!inRange(edit, row.min, row.max))
                refuse(QLatin1String(row.message), edit, true, row.focusBack);
            break;
        case FieldRow::Check::MinLength:
            if (!textValid(row, edit->text()))
                refuse(QLatin1String(row.message), edit, true, row.focusBack);
            break;
    }
}

void SetupPage::showAddress(CEditIPAddr* entry, const QString& stored) {
    try {
        entry->setText(stored);
    } catch (...) {
        // Showing the previous configuration's address would pass it off as this one's.
        entry->setText(QString());
        ErrorReport::reportCurrent();
    }
}

bool SetupPage::inRange(const QLineEdit* field, int min, int max) {
    if (field->text().isEmpty())
        return false;
    const int value = TextToInt(field->text());
    return value >= min && value <= max;
}

// Base 10 is fixed, so 010 reads as 10. Surrounding blanks are ignored, and a number too large for
// an int fails like any other bad text, leaving value at 0.
bool SetupPage::numberIn(const QLineEdit* field, int& value) {
    bool ok = false;
    value = field->text().trimmed().toInt(&ok, 10);
    return ok;
}
