/*
 * Builds the Setup tabs and controls the moves between them. A tab change arrives in
 * onCurrentChanged, which asks the page being left, then either restores the old tab or records
 * the new one and fills it. current_ holds the last accepted page and can differ from
 * currentIndex() while a switch is being decided; switching_ silences the handler while the view
 * itself moves the tabs.
 */
#include "ui/setup/SetupView.h"

#include "config/ImageLayout.h"
#include "ui/setup/ChangeTracker.h"
#include "ui/setup/SetupPages.h"

namespace {

// A page's tab caption is the title of the section it edits.
QString pageCaption(int page) {
    return QLatin1String(SectionOfPage(page).title);
}

}  // namespace

SetupView::SetupView(QWidget* parent, SetupContext& context)
    : QTabWidget(parent), context_(context) {
    setObjectName(QStringLiteral("pagecontrol1"));
    setUsesScrollButtons(true);
    for (int i = 0; i < kPageCount; ++i) {
        SetupPage* page = MakeSetupPage(i, context);
        pages_[static_cast<size_t>(i)] = page;
        addTab(page, pageCaption(i));
    }
    // Connected only after the tabs exist, so the currentChanged sent by the first addTab fills
    // nothing here.
    connect(&context.tracker, &ChangeTracker::markChanged, this, &SetupView::showMark);
    connect(this, &QTabWidget::currentChanged, this, &SetupView::onCurrentChanged);
}

void SetupView::setTitles(const QString& title) {
    for (SetupPage* page : pages_)
        page->setTitle(title);
}

SetupPage* SetupView::page(int index) const {
    return index >= 0 && index < kPageCount ? pages_[static_cast<size_t>(index)] : nullptr;
}

// Starts from the plain caption each time, so marking a page twice still gives a single "* ".
void SetupView::showMark(int page, bool marked) {
    const QString caption = pageCaption(page);
    setTabText(page, marked ? QStringLiteral("* ") + caption : caption);
}

void SetupView::FillActivePage() {
    if (SetupPage* shown = page(currentIndex()))
        SetupPage::guardedFill(*shown);
}

// Moves without asking canLeave of the page shown. current_ is set by hand because the silenced
// handler does not update it.
void SetupView::showDevicePage() {
    switching_ = true;
    setCurrentIndex(0);
    current_ = 0;
    switching_ = false;
    SetupPage::guardedFill(*pages_[0]);
}

void SetupView::onCurrentChanged(int index) {
    if (switching_ || index == current_)
        return;
    // A tab widget cannot veto a switch beforehand: a refused one goes straight back.
    if (!pagecontrol1Changing()) {
        // setCurrentIndex sends currentChanged again before it returns. After a refused move from
        // tab 2 to tab 5, current_ is still 2 and the flag keeps the way back from being handled
        // as another switch.
        switching_ = true;
        setCurrentIndex(current_);
        switching_ = false;
        return;
    }
    current_ = index;
    pagecontrol1Change();
}

bool SetupView::pagecontrol1Changing() {
    SetupPage* leaving = page(current_);
    return !leaving || leaving->canLeave();
}

void SetupView::pagecontrol1Change() {
    FillActivePage();
    // Every page switch looks at the Syslog page again, whatever page shows.
    context_.tracker.RefreshPageMark(Section(kSyslogSection).page);
}
