/*
 * Creates the view's widgets once at fixed positions, then refills, moves, shows or hides them as
 * statuses arrive. The constructor makes the outlet area first because the build steps parent
 * their widgets to it. showStatus carries a StatusResult into the widgets; ticked, delayText and
 * cycleText hand back what the user entered, unchecked. Clicks and key releases leave through the
 * handlers given at construction. statusPanels_ and outletBoxes_ are indexed by outlet number
 * minus one, whatever row an outlet occupies at the moment.
 */
#include "ui/ControlView.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "protocol/StatusResult.h"
#include "widgets/FormBuilder.h"
#include "widgets/KeyFilters.h"

using namespace FormBuilder;

namespace {

// Both palette roles get the colour because buildOutletRows starts the panel on the Button role
// and this switches it to Window. QColor::fromRgb ignores the alpha byte, so a plain 0xRRGGBB
// value comes out opaque.
void setPanelColour(QLabel* panel, quint32 rgb) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(static_cast<QRgb>(rgb)));
    palette.setColor(QPalette::Button, QColor::fromRgb(static_cast<QRgb>(rgb)));
    panel->setPalette(palette);
    panel->setBackgroundRole(QPalette::Window);
}

// A sunken panel at (x, y) holding a centred label for a current.
QLabel* currentDisplay(QWidget* parent, const char* panelName, const char* labelName, int x, int y,
                       QFrame** frame) {
    *frame = panel(parent, panelName, x, y, 75, 22);
    (*frame)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QLabel* value = label(*frame, labelName, QString(), 0, 0);
    // Leaves a 2 pixel margin for the frame on each side: 2 + 71 + 2 = 75 wide and 2 + 18 + 2 = 22
    // high.
    value->setGeometry(2, 2, 71, 18);
    value->setAlignment(Qt::AlignCenter);
    return value;
}

// The top of an outlet's state panel and of its tick in row r.
int panelTop(int row) {
    // Rows are 28 pixels apart: row 2 has its panel at 66 and its tick at 69. With panels 22 high,
    // 6 pixels stay free between rows.
    return 28 * row + 10;
}
int boxTop(int row) {
    return 28 * row + 13;
}

}  // namespace

ControlView::ControlView(QWidget* parent, const Handlers& handlers)
    : QFrame(parent), cycleKeyUp_(handlers.cycleKeyUp) {
    setObjectName(QStringLiteral("theControlPanel"));
    theControls = panel(this, "theControls", 1, 1, 404, 360);
    theControls->setVisible(false);
    buildOutletRows();
    buildTimesAndCurrents();
    buildButtons(handlers);
}

// Outlet i + 1 starts in row i with no text; showStatus later moves it to the row the status gives
// it.
void ControlView::buildOutletRows() {
    for (int i = 0; i < kOutletCount; ++i) {
        // The names are kept in locals so that the character data passed on stays valid during the
        // calls.
        const QByteArray panelName = "status" + QByteArray::number(i);
        const QByteArray boxName = "outletCB" + QByteArray::number(i);
        QLabel* state = displayPanel(theControls, panelName.constData(), 25, panelTop(i), 75, 22);
        state->setFrameStyle(QFrame::Panel | QFrame::Raised);
        state->setLineWidth(1);
        state->setAlignment(Qt::AlignCenter);
        state->setBackgroundRole(QPalette::Button);
        statusPanels_[static_cast<size_t>(i)] = state;
        outletBoxes_[static_cast<size_t>(i)] = checkBox(theControls, boxName.constData(), QString(),
                                                        107, boxTop(i), i == 0 ? 142 : 97);
    }
}

void ControlView::buildTimesAndCurrents() {
    label(theControls, "Label44", QStringLiteral("Delay Time:"), 25, 243);
    controlDelay = edit(theControls, "controlDelay", 83, 239, 33, 21, 2);
    label(theControls, "Label75", QStringLiteral("Seconds"), 122, 244);
    label(theControls, "Label43", QStringLiteral("Cycle Time:"), 25, 277);
    ControlCycle = edit(theControls, "ControlCycle", 83, 273, 33, 21, 2);
    label(theControls, "Label76", QStringLiteral("Seconds"), 122, 277);
    // One filter object serves both fields; this view is its parent and so deletes it.
    auto* digits = new KeyPressFilter(Num19KeyPress, this);
    controlDelay->installEventFilter(digits);
    ControlCycle->installEventFilter(digits);
    // Qt runs the filter installed last first, so this view sees the field's events before the
    // digit filter does.
    ControlCycle->installEventFilter(this);

    CurrentText1 =
        label(theControls, "CurrentText1", QLatin1String(StatusResult::kLabelTwoInputs), 217, 250);
    // This frame stays shown with the area, so its pointer is dropped after the call. The second
    // one is kept in CurrentStatus2 because showStatus hides it for devices without input B.
    QFrame* first = nullptr;
    measuredCurrent1 =
        currentDisplay(theControls, "CurrentStatus1", "measuredCurrent1", 277, 245, &first);
    CurrentText2 = label(theControls, "CurrentText2", QStringLiteral("Current 5-8"), 217, 277);
    MeasuredCurrent2 = currentDisplay(theControls, "CurrentStatus2", "MeasuredCurrent2", 277, 272,
                                      &CurrentStatus2);
}

// The table is in screen order while the object names are numbered differently, so position and
// array index must not be mixed up: Query stands leftmost but is commandButtons_[3].
void ControlView::buildButtons(const Handlers& handlers) {
    struct Command {
        const char* name;
        const char* caption;
        std::function<void()> handler;
    };
    // Left to right: Query, On, Off, Cycle.
    const Command commands[4] = {{"Button4", "Query", handlers.query},
                                 {"Button1", "On", handlers.on},
                                 {"Button2", "Off", handlers.off},
                                 {"Button3", "Cycle", handlers.cycle}};
    for (int k = 0; k < 4; ++k) {
        const Command& command = commands[k];
        QPushButton* b =
            button(theControls, command.name, QLatin1String(command.caption), 76 + 81 * k, 315);
        // The handler is connected as it is, with no test for an empty function, so the caller
        // must set all four.
        connect(b, &QPushButton::clicked, this, command.handler);
        // The character after "Button" is the number: "Button4" gives 4 and index 3. This works
        // for single-digit names.
        const int number = command.name[6] - '0';
        commandButtons_[static_cast<size_t>(number - 1)] = b;
    }
}

// Each row's outlet number is used as an index without a check, so it must lie between 1 and
// kOutletCount. If outlet 3 is the first one present (outlet 3, row 0), panel 2 moves to y = 10
// and its tick to y = 13.
void ControlView::showStatus(const StatusResult& status) {
    theControls->show();
    measuredCurrent1->setText(status.currentAText());
    MeasuredCurrent2->setText(status.currentBText());
    CurrentStatus2->setVisible(status.hasInputB);
    CurrentText2->setVisible(status.hasInputB);
    CurrentText1->setText(status.firstCurrentLabel());
    // No layout manages this label, so it has to be resized by hand when its text changes length.
    CurrentText1->adjustSize();
    // Replaces whatever the user has typed into the two time fields.
    controlDelay->setText(QString::number(status.delaySeconds));
    ControlCycle->setText(QString::number(status.cycleSeconds));

    // Hiding all outlets first makes those that the new status lacks disappear.
    for (int i = 0; i < kOutletCount; ++i) {
        statusPanels_[static_cast<size_t>(i)]->hide();
        outletBoxes_[static_cast<size_t>(i)]->hide();
    }
    for (const OutletRow& row : status.rows) {
        QLabel* panel = statusPanels_[static_cast<size_t>(row.outlet - 1)];
        QCheckBox* box = outletBoxes_[static_cast<size_t>(row.outlet - 1)];
        panel->move(panel->x(), panelTop(row.row));
        box->move(box->x(), boxTop(row.row));
        box->setText(row.name);
        panel->show();
        box->show();
        // Without a look the panel keeps the text and colour of an earlier status.
        if (row.look) {
            panel->setText(QLatin1String(row.look->text));
            setPanelColour(panel, row.look->rgb);
        }
    }
}

void ControlView::hideOutlets() {
    hideOutletArea();
    for (QCheckBox* box : outletBoxes_)
        box->setChecked(false);
}

// Leaves the ticks alone, unlike hideOutlets, so they are back when the area is shown again.
void ControlView::hideOutletArea() {
    theControls->hide();
}

// Asks relative to this view, so the answer stays true while the view itself is hidden;
// isVisible() would then say false.
bool ControlView::outletAreaShown() const {
    return theControls->isVisibleTo(this);
}

// Reads hidden boxes as well: showStatus hides an outlet without unticking it.
std::array<bool, ControlView::kOutletCount> ControlView::ticked() const {
    std::array<bool, kOutletCount> checked{};
    for (int i = 0; i < kOutletCount; ++i)
        checked[static_cast<size_t>(i)] = outletBoxes_[static_cast<size_t>(i)]->isChecked();
    return checked;
}

QString ControlView::delayText() const {
    return controlDelay->text();
}

QString ControlView::cycleText() const {
    return ControlCycle->text();
}

void ControlView::setCommandButtonsEnabled(bool enabled) {
    for (QPushButton* b : commandButtons_)
        b->setEnabled(enabled);
}

// Auto-repeat releases are skipped, so a held key reports once, when it is let go. By then the
// field holds the typed character, so a handler can read it through cycleText. The event is passed
// on, not consumed.
bool ControlView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ControlCycle && event->type() == QEvent::KeyRelease &&
        !static_cast<QKeyEvent*>(event)->isAutoRepeat() && cycleKeyUp_)
        cycleKeyUp_();
    return QFrame::eventFilter(watched, event);
}
