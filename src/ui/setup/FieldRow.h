#pragma once

#include "config/ImageLayout.h"

// One control of a setup page as data: where it sits, its caption, the image field it edits,
// which keys it takes, and the rule a value must pass. SetupPage builds, fills, stores and
// checks every row the same way; a page writes as code only what a row cannot say.
//
// Rows are written as a chain: FieldRow::number("telnetPort", "Label24", "Port:", 1,
// &TelnetServerFields::port, 49, 5).digits().range(1, 65535, "...").
struct FieldRow {
    enum class Kind {
        Text,     // a line of text stored as the field's text
        Number,   // a line of text stored as the field's number
        Box,      // a check box: 1 when ticked, 0 when not
        Address,  // an IP address entry, stored as its dotted text
        Pick,     // a pick-only list: entry i is the stored value i + firstValue
    };
    enum class Keys { Any, Digits, Decimal };
    enum class Check {
        None,
        Required,   // an empty text is refused: "<message> requires a value"
        Range,      // a number outside min..max (or none) is refused with `message`, with a beep
        MinLength,  // a text neither empty nor at least min long is refused with `message`, with a
                    // beep
    };

    const char* name = "";              // the control's objectName
    const char* captionName = nullptr;  // the caption label's objectName; nullptr: no caption
    const char* caption = nullptr;      // the caption's text
    int row = 0;                        // the row of the page's column
    Kind kind = Kind::Text;
    const FieldDef* field = nullptr;     // nullptr: the page stores the control itself
    int width = 0;                       // Text, Number and Pick
    int maxLength = 0;                   // Text and Number; 0: no limit
    bool masked = false;                 // Text: shows "*" for each character
    const char* boxText = "";            // Box: the text beside the box
    bool focusColour = false;            // Box: takes the active-caption colour with the focus
    bool onWhenNonZero = false;          // Box: ticked for any stored value but 0, not only 1
    const char* const* items = nullptr;  // Pick: the entries
    int itemCount = 0;
    int firstValue = 0;  // Pick: the stored value of the first entry
    Keys keys = Keys::Any;
    Check check = Check::None;
    int min = 0;
    int max = 0;
    const char* message = nullptr;  // Range: the whole message; Required: the field's label
    bool inRecord = false;          // the field counts from the record the page has chosen
    bool lenient = false;           // Number: a text that is no number stores nothing and waits for
                                    // the check on leaving (else the conversion error is reported)
    bool emptyKeeps = false;  // Number: an emptied field stores nothing and keeps what is stored
    bool focusBack = true;    // Range: the refusal puts the focus back into the field
    const char* unitName = nullptr;  // a label behind the control, such as "Seconds"
    const char* unit = nullptr;
    bool storeOnExit = false;     // Address: stored when the entry is left as well as at each key
    bool whileTyping = false;     // Range: refused at each key rather than on leaving; a refused or
                                  // empty number stores nothing
    bool onlyInRecord = false;    // the check on leaving runs only while a record is chosen
    bool badStoredStops = false;  // Address: a stored text that is no address is thrown, so that
                                  // the rows after it are not shown (else it is reported and the
                                  // entry left empty)

    static constexpr FieldRow make(Kind kind, const char* name, const char* captionName,
                                   const char* caption, int row, const FieldDef* field) {
        FieldRow r;
        r.kind = kind;
        r.name = name;
        r.captionName = captionName;
        r.caption = caption;
        r.row = row;
        r.field = field;
        return r;
    }
    static constexpr FieldRow text(const char* name, const char* captionName, const char* caption,
                                   int row, const FieldDef* field, int width, int maxLength) {
        FieldRow r = make(Kind::Text, name, captionName, caption, row, field);
        r.width = width;
        r.maxLength = maxLength;
        return r;
    }
    static constexpr FieldRow number(const char* name, const char* captionName, const char* caption,
                                     int row, const FieldDef* field, int width, int maxLength) {
        FieldRow r = text(name, captionName, caption, row, field, width, maxLength);
        r.kind = Kind::Number;
        return r;
    }
    static constexpr FieldRow box(const char* name, const char* captionName, const char* caption,
                                  int row, const FieldDef* field) {
        return make(Kind::Box, name, captionName, caption, row, field);
    }
    static constexpr FieldRow address(const char* name, const char* captionName,
                                      const char* caption, int row, const FieldDef* field) {
        return make(Kind::Address, name, captionName, caption, row, field);
    }
    // A pick list the page fills and handles itself.
    static constexpr FieldRow list(const char* name, const char* captionName, const char* caption,
                                   int row, int width) {
        FieldRow r = make(Kind::Pick, name, captionName, caption, row, nullptr);
        r.width = width;
        return r;
    }
    // A pick list of a field whose entries the page sets: entry i is the stored value i, a value
    // without an entry shows none.
    static constexpr FieldRow choice(const char* name, const char* captionName, const char* caption,
                                     int row, const FieldDef* field, int width) {
        FieldRow r = make(Kind::Pick, name, captionName, caption, row, field);
        r.width = width;
        return r;
    }
    template <int N>
    static constexpr FieldRow pick(const char* name, const char* captionName, const char* caption,
                                   int row, const FieldDef* field, int width,
                                   const char* const (&entries)[N], int firstValue = 0) {
        FieldRow r = make(Kind::Pick, name, captionName, caption, row, field);
        r.width = width;
        r.items = entries;
        r.itemCount = N;
        r.firstValue = firstValue;
        return r;
    }

    constexpr FieldRow secret() const {
        FieldRow r = *this;
        r.masked = true;
        return r;
    }
    constexpr FieldRow labelled(const char* text) const {
        FieldRow r = *this;
        r.boxText = text;
        return r;
    }
    constexpr FieldRow coloured() const {
        FieldRow r = *this;
        r.focusColour = true;
        return r;
    }
    constexpr FieldRow nonZeroTicks() const {
        FieldRow r = *this;
        r.onWhenNonZero = true;
        return r;
    }
    constexpr FieldRow digits() const {
        FieldRow r = *this;
        r.keys = Keys::Digits;
        return r;
    }
    constexpr FieldRow decimal() const {
        FieldRow r = *this;
        r.keys = Keys::Decimal;
        return r;
    }
    constexpr FieldRow required(const char* label) const {
        FieldRow r = *this;
        r.check = Check::Required;
        r.message = label;
        return r;
    }
    constexpr FieldRow range(int low, int high, const char* text) const {
        FieldRow r = *this;
        r.check = Check::Range;
        r.min = low;
        r.max = high;
        r.message = text;
        return r;
    }
    constexpr FieldRow minLength(int length, const char* text) const {
        FieldRow r = *this;
        r.check = Check::MinLength;
        r.min = length;
        r.message = text;
        return r;
    }
    constexpr FieldRow checkedWhileTyping() const {
        FieldRow r = *this;
        r.whileTyping = true;
        return r;
    }
    constexpr FieldRow checkedInRecordOnly() const {
        FieldRow r = *this;
        r.onlyInRecord = true;
        return r;
    }
    constexpr FieldRow badStoredAddressStops() const {
        FieldRow r = *this;
        r.badStoredStops = true;
        return r;
    }
    constexpr FieldRow ofRecord() const {
        FieldRow r = *this;
        r.inRecord = true;
        return r;
    }
    constexpr FieldRow waitsForNumber() const {
        FieldRow r = *this;
        r.lenient = true;
        return r;
    }
    constexpr FieldRow emptyStoresNothing() const {
        FieldRow r = *this;
        r.emptyKeeps = true;
        return r;
    }
    constexpr FieldRow focusStaysAway() const {
        FieldRow r = *this;
        r.focusBack = false;
        return r;
    }
    constexpr FieldRow unitLabel(const char* labelName, const char* text) const {
        FieldRow r = *this;
        r.unitName = labelName;
        r.unit = text;
        return r;
    }
    constexpr FieldRow alsoOnExit() const {
        FieldRow r = *this;
        r.storeOnExit = true;
        return r;
    }
};
