#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "config/ImageLayout.h"

class ChangeTracker;
class ConfigImage;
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

    void shown();
    void remember(LastGood& good);

    int index_;
    SetupContext& context_;
    QLabel* title_;
    std::vector<Exit> exits_;
    std::vector<QCheckBox*> colouredBoxes_;
    std::vector<LastGood> lastGood_;
    int showing_ = 0;
};
