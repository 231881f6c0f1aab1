#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "config/ImageLayout.h"
#include "ui/setup/FieldRow.h"

class CEditIPAddr;
class ChangeTracker;
class ConfigImage;
class KeyPressFilter;
class QCheckBox;
class QLabel;
class QLineEdit;
class TOutletsDLG;
class TSelectGroupDLG;

// The dialogs of the pages; they are created after the main window, so they arrive later.
struct SetupDialogs {
    TOutletsDLG* outlets = nullptr;
    TSelectGroupDLG* groups = nullptr;
};

// What every setup page works on: the two images of the main window, the change tracker, the
// flag the Device page keeps for the upload, and the pages' dialogs.
struct SetupContext {
    ConfigImage& working;
    ConfigImage& reference;
    ChangeTracker& tracker;
    bool& baudRateChanged;
    SetupDialogs dialogs;
};

// One page of the Setup view: it edits one section of the working copy, shows the title band,
// and offers what all pages share (the mark, required values, leaving checks, focus colours).
class SetupPage : public QWidget {
    Q_OBJECT

  public:
    SetupPage(int index, SetupContext& context, QWidget* parent = nullptr);

    int index() const { return index_; }
    void setTitle(const QString& text);

    // Sets the page's controls from the working copy.
    virtual void fill() {}
    // Whether the user may switch to another page now (reports why not).
    virtual bool canLeave() { return true; }
    // Fills `page`, handing what it throws to the program-wide error report.
    static void guardedFill(SetupPage& page);

  protected:
    ConfigImage& working() { return context_.working; }
    const ConfigImage& working() const { return context_.working; }
    ConfigImage& reference() { return context_.reference; }
    SetupContext& context() { return context_; }
    void RefreshPageMark();

    // While the program shows values (a fill, a picked entry), the handlers the controls run
    // store nothing: only what the user edits reaches the working copy, so that a page nobody
    // edited is never marked and an upload sends the device's own bytes for it.
    bool storing() const { return showing_ == 0; }
    class Showing {
      public:
        explicit Showing(SetupPage& page) : page_(page) { ++page_.showing_; }
        ~Showing() { page_.shown(); }
        Showing(const Showing&) = delete;
        Showing& operator=(const Showing&) = delete;

      private:
        SetupPage& page_;
    };

    // The image bytes a field edits: absolute offset and size.
    struct ImageBytes {
        int offset = 0;
        int size = 0;
        bool operator==(const ImageBytes& o) const { return offset == o.offset && size == o.size; }
    };
    static ImageBytes bytesOf(const FieldDef& field, int recordBase = 0) {
        return {recordBase + field.offset, field.size};
    }
    // A value that fails its field's check never reaches the working copy: `field`'s bytes,
    // named by `where`, go back to what they held when the user came to the field (or when the
    // page last showed its values) whenever restoreLastGood() is called for a refused text.
    void keepLastGood(QWidget* field, std::function<ImageBytes()> where);
    void restoreLastGood(QWidget* field);

    // An edit of `field` by the user: a valid value is written by `write`, a refused one puts the
    // field's last good value back; then the page's mark follows the working copy. While the
    // program shows values nothing is written or put back.
    void storeEdit(QWidget* field, bool valid, const std::function<void()>& write);

    // An error box for a failed check of `field`: with a beep when asked, and the focus put
    // back into the field when asked.
    void refuse(const QString& text, QWidget* field, bool beep, bool focusBack);
    // An empty field: "<label> requires a value" and the focus back. True when it had a value.
    bool RequireValue(const QString& label, QLineEdit* field);
    // Runs `handler` whenever the user leaves `field` for another control of the window.
    void onExit(QWidget* field, std::function<void()> handler);
    // The check box takes the active-caption colour while it has the focus.
    void useFocusColour(QCheckBox* box);
    // Runs a handler, handing what it throws to the program-wide error report.
    static void guarded(const std::function<void()>& handler);

    // The page's column of captioned controls: where captions and controls start, the top of
    // the first row, the distance between rows and how far a check box sits below its row's top.
    struct Column {
        int captionLeft;
        int controlLeft;
        int firstTop;
        int pitch;
        int boxDrop = 2;
    };
    void setColumn(const Column& column) { column_ = column; }
    int rowTop(int row) const { return column_.firstTop + column_.pitch * row; }
    // The caption of a row; named so that the enabling rules can reach it.
    QLabel* caption(const char* name, const QString& text, int row);

    // Builds the rows' captions and controls in table order (which is the tab order) and gives
    // them the rows' keys, checks and handlers. `rows` must outlive the page.
    template <size_t N>
    void addFields(const FieldRow (&rows)[N]) {
        for (const FieldRow& row : rows)
            addField(row);
    }
    QWidget* addField(const FieldRow& row);
    // A control or caption built from a row, by the control's objectName.
    template <typename T>
    T* fieldControl(const char* name) const {
        return qobject_cast<T*>(controlOf(name));
    }
    QWidget* controlOf(const char* name) const;
    // The row of a control built from a table, by the control's objectName.
    const FieldRow* fieldRow(const char* name) const;
    QLabel* captionOf(const char* name) const;
    // Sets the rows' controls from the working copy, in table order; rows of a record only
    // while the page has chosen one.
    enum class Rows { All, OfRecord };
    void fillFields(Rows which = Rows::All);
    // Sets the controls of one table's rows, in its order (a page built from several tables).
    template <size_t N>
    void fillFields(const FieldRow (&rows)[N]) {
        fillRows(rows, rows + N);
    }
    // Empties the rows' controls (no entry picked, boxes unticked); their handlers run as for
    // any change the program makes.
    void emptyFields(Rows which = Rows::All);
    // Where the record that rows marked ofRecord() edit starts, or -1 while none is chosen (their
    // controls then store nothing and leave the page's mark alone).
    virtual int recordBase() const { return 0; }
    // Whether a row's edit may reach the working copy now (beside storing()).
    virtual bool mayStore(const FieldRow& row) const;
    // Whether a text row's value passes the page's own rule, beside the row's check (a refused
    // value is not stored, as for a failed check).
    virtual bool accepts(const FieldRow& row, const QString& text) const;

    // Shows a stored address. One that is not a valid address is reported and leaves the
    // entry empty, and the rest of the page still fills; the stored text is not touched.
    static void showAddress(CEditIPAddr* entry, const QString& stored);
    // The field holds a number from min to max (a text that is not a number throws the
    // conversion error; an empty text is not in any range).
    static bool inRange(const QLineEdit* field, int min, int max);
    // The field's number, or false for a text that is not one (the empty text included).
    static bool numberIn(const QLineEdit* field, int& value);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Exit {
        QWidget* field;
        std::function<void()> handler;
    };
    struct LastGood {
        QWidget* field;
        std::function<ImageBytes()> where;
        ImageBytes at;
        QByteArray bytes;
    };

    struct BoundField {
        const FieldRow* row;
        QWidget* control;
        QLabel* caption;
    };

    void shown();
    void remember(LastGood& good);
    // The control built from the row named `name`, or nullptr.
    const BoundField* boundField(const char* name) const;
    // The start of the record a row's field counts from, or -1 when there is none.
    int baseOf(const FieldRow& row) const;
    void fillField(const BoundField& field);
    void fillRows(const FieldRow* first, const FieldRow* last);
    // Whether a text passes the row's check while it is typed.
    bool textValid(const FieldRow& row, const QString& text) const;
    void fieldChanged(const BoundField& field);
    void fieldLeft(const BoundField& field);
    void writeField(const FieldRow& row, int base, const QVariant& value);
    KeyPressFilter* keyFilter(FieldRow::Keys keys);

    int index_;
    SetupContext& context_;
    QLabel* title_;
    std::vector<Exit> exits_;
    std::vector<QCheckBox*> colouredBoxes_;
    std::vector<LastGood> lastGood_;
    int showing_ = 0;
    Column column_{16, 136, 40, 28, 2};
    std::vector<BoundField> fields_;
    KeyPressFilter* digits_ = nullptr;
    KeyPressFilter* decimals_ = nullptr;
};
