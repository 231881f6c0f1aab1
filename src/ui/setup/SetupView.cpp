#include "ui/setup/SetupView.h"

#include <QLabel>

#include "widgets/FormBuilder.h"

namespace {

const char* const kPageCaptions[SetupView::kPageCount] = {
    "Device",     "Outlets", "Users", "Groups", "IP Address",   "Web Server", "Telnet Server",
    "SNMP Agent", "Email",   "Time",  "Syslog", "Timed Events", "AutoPing"};

}  // namespace

SetupView::SetupView(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("pagecontrol1"));
    setUsesScrollButtons(true);
    for (int i = 0; i < kPageCount; ++i) {
        auto* page = new QWidget(this);
        page->setObjectName(QStringLiteral("setupPage%1").arg(i));
        QLabel* title = FormBuilder::label(page, "", QString(), 8, 6);
        title->setObjectName(QStringLiteral("pageTitle%1").arg(i));
        title->setGeometry(8, 6, 388, 18);
        title->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        title->setIndent(4);
        pageTitles_[static_cast<size_t>(i)] = title;
        addTab(page, QLatin1String(kPageCaptions[i]));
    }
}

void SetupView::setTitles(const QString& title) {
    for (QLabel* label : pageTitles_)
        label->setText(title);
}
