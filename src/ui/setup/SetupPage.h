#pragma once

#include <QWidget>
#include <functional>
#include <vector>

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
    ConfigImage& reference() { return context_.reference; }
    SetupContext& context() { return context_; }
    void RefreshPageMark();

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

    int index_;
    SetupContext& context_;
    QLabel* title_;
    std::vector<Exit> exits_;
    std::vector<QCheckBox*> colouredBoxes_;
};
