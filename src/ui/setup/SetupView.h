#pragma once

#include <QTabWidget>
#include <array>

#include "config/ImageLayout.h"

#include "ui/setup/SetupPage.h"

// The Setup view (page control "pagecontrol1"): thirteen pages, one per editable section, with
// the change marks in their tab captions. Leaving a page asks the page first; the page then shown
// is filled from the working copy.
class SetupView : public QTabWidget {
    Q_OBJECT

  public:
    static constexpr int kPageCount = ::kPageCount;

    SetupView(QWidget* parent, SetupContext& context);

    // Every page title reads `title` ("File: " and the file's name).
    void setTitles(const QString& title);
    SetupPage* page(int index) const;
    // Fills the page shown.
    void FillActivePage();
    // Shows the Device page without the page switch's handlers, and fills it.
    void showDevicePage();

  private:
    void showMark(int page, bool marked);
    // The user picked another tab: the page left may refuse; the page shown is filled.
    void onCurrentChanged(int index);
    bool pagecontrol1Changing();
    void pagecontrol1Change();

    SetupContext& context_;
    std::array<SetupPage*, kPageCount> pages_{};
    int current_ = 0;
    bool switching_ = false;
};
