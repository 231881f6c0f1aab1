/*
 * Builds the main window, wires its controls to their handlers and switches between the Connect,
 * Control and Setup views. The constructor first creates the widgets, then the controller whose
 * signals feed them, and opens the device list store last, because filling the list and the titles
 * needs the finished widgets. Handlers that may throw are wrapped by guarded(), which sends their
 * errors to the program-wide report. The dialogs arrive later through attachDialogs(), so until
 * then their pointers are null and code that uses them has to check. Closing first settles unsaved
 * edits, then ends the waits for devices.
 */
#include "ui/TForm1.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "config/ConfigFile.h"
#include "config/ModelCatalogue.h"
#include "ui/ConnectView.h"
#include "ui/ControlView.h"
#include "ui/DeviceListPanel.h"
#include "ui/ExchangeRunner.h"
#include "ui/TAboutBox.h"
#include "ui/TaddDLG.h"
#include "ui/TuploadDLG.h"
#include "ui/setup/SetupView.h"
#include "widgets/ErrorReport.h"
#include "widgets/FileDialog.h"
#include "widgets/Fonts.h"
#include "widgets/FormBuilder.h"
#include "widgets/MessageBox.h"

namespace {

// These sizes depend on each other: the tool bar sits at y = 1 and is 24 high, so it ends at 25,
// and the views start at 26, one pixel below it. The 406 used for bar and views is kPanelWidth
// less one pixel on either side for the raised frame.
constexpr int kStatusBarHeight = 19;
constexpr int kPanelWidth = 408;
constexpr int kToolBarHeight = 24;
constexpr int kViewTop = 26;

// The menu owns the returned action; the caller still has to connect it.
QAction* menuItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

QToolButton* toolButton(QToolBar* bar, const char* name, const QString& caption) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    // A checkable button flips its own state on a click, before clicked() is emitted.
    // Auto-exclusion is off, so the Show...View methods and SetupButtonClick set all three buttons
    // themselves; without that, clicking the button of the current view would leave it unchecked.
    button->setCheckable(true);
    button->setAutoExclusive(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumSize(47, 21);
    button->setMaximumHeight(21);
    bar->addWidget(button);
    return button;
}

// A status bar panel of fixed width with a visible sunken edge.
QLabel* statusPanel(QStatusBar* bar, const char* name, int width) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(QLatin1String(name));
    panel->setFixedWidth(width);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setIndent(2);
    bar->addWidget(panel);
    return panel;
}

}  // namespace

// Members are initialised in the order the class declares them, so document_ has to stay declared
// before setupContext_, which is built from its parts. The context's dialogs start empty and are
// filled in by attachDialogs().
TForm1::TForm1(const QString& storePath, QWidget* parent)
    : QMainWindow(parent),
      document_(new ConfigDocument(this)),
      setupContext_{document_->working(),
                    document_->reference(),
                    document_->tracker(),
                    document_->baudRateFlag(),
                    {}} {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Voltaro Setup"));
    setFont(FormFont());
    // The runner has to exist before the controller, which takes a reference to it. The window has
    // to be built before the connections below, since statusPanel0_ is passed to connect() as the
    // receiver.
    runner_ = new ExchangeRunner(this);
    buildWindow();

    controller_ = new DeviceController(store_, *runner_, this);
    connect(document_, &ConfigDocument::fileNameChanged, this, &TForm1::ShowFileTitle);
    connect(controller_, &DeviceController::refreshDue, this,
            guarded(&TForm1::AutoRefreshTimerTimer));
    // The command buttons are disabled while a command connection is open and come back when it
    // closes, so another outlet command can't be started from them in between.
    DeviceCommand& command = controller_->command();
    connect(&command, &DeviceCommand::progress, statusPanel0_, &QLabel::setText);
    connect(&command, &DeviceCommand::connectionOpened, this,
            [this] { controlView_->setCommandButtonsEnabled(false); });
    connect(&command, &DeviceCommand::connectionClosed, this,
            [this] { controlView_->setCommandButtonsEnabled(true); });

    FormCreate(storePath);
}

TForm1::~TForm1() = default;

// Turns a member handler into a callable for signals and panel callbacks. It captures this, so it
// must not be called after the window is gone. The reload runs under its own ErrorReport::run, so
// an error while rereading the list is reported as well instead of escaping into Qt's event loop.
std::function<void()> TForm1::guarded(void (TForm1::*handler)()) {
    return [this, handler] {
        // A change refused because another program changed the device list meanwhile leaves
        // the list shown as the file now holds it, so the user can repeat it.
        if (!ErrorReport::run([this, handler] { (this->*handler)(); }) && store_.changedSinceRead())
            ErrorReport::run([this] { ReloadDeviceList(); });
    };
}

void TForm1::buildWindow() {
    buildMenus();
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    // The status bar's height is taken off because QMainWindow places that bar below the central
    // widget: 536 - 19 leaves 517 for the client area.
    client->setFixedSize(kClientWidth, kClientHeight - kStatusBarHeight);
    setCentralWidget(client);

    // The callbacks are passed to the panel's constructor, so they are filled in before the panel
    // is created.
    DeviceListPanel::Handlers list;
    list.select = guarded(&TForm1::ListBox1Click);
    list.add = guarded(&TForm1::AddVtrClick);
    list.addModal = guarded(&TForm1::AddVoltaro1Click);
    list.edit = guarded(&TForm1::Edit1Click);
    list.remove = guarded(&TForm1::Delete1Click);
    list.clear = guarded(&TForm1::ClearList2Click);
    list.discover = guarded(&TForm1::Discover1Click);
    list.upload = guarded(&TForm1::Upload1Click);
    list.download = guarded(&TForm1::Download1Click);
    deviceList_ = new DeviceListPanel(client, list);
    // The list gets what the right-hand panel leaves: 602 - 408 = 194 pixels.
    deviceList_->setGeometry(0, 0, kClientWidth - kPanelWidth, client->height());

    QFrame* Panel1 = FormBuilder::panel(client, "Panel1", kClientWidth - kPanelWidth, 0,
                                        kPanelWidth, client->height());
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    buildToolBar(Panel1);
    // The three views share this rectangle and lie on top of each other, so a switch has to hide
    // two of them. Its height is 517 - 26 - 1 = 490, which keeps the panel's bottom edge visible.
    const QRect viewArea(1, kViewTop, 406, Panel1->height() - kViewTop - 1);
    ConnectView::Handlers connectHandlers;
    connectHandlers.reboot = guarded(&TForm1::rbButtonClick);
    connectHandlers.upload = guarded(&TForm1::Upload1Click);
    connectHandlers.download = guarded(&TForm1::Download1Click);
    connectHandlers.login = guarded(&TForm1::loginBtnClick);
    connectView_ = new ConnectView(Panel1, connectHandlers);
    connectView_->setGeometry(viewArea);
    ControlView::Handlers controlHandlers;
    controlHandlers.query = guarded(&TForm1::Button4Click);
    controlHandlers.on = guarded(&TForm1::Button1Click);
    controlHandlers.off = guarded(&TForm1::Button2Click);
    controlHandlers.cycle = guarded(&TForm1::Button3Click);
    controlHandlers.cycleKeyUp = guarded(&TForm1::ControlCycleKeyUp);
    controlView_ = new ControlView(Panel1, controlHandlers);
    controlView_->setGeometry(viewArea);
    setupView_ = new SetupView(Panel1, setupContext_);
    setupView_->setGeometry(viewArea);
    // This needs all three views and the tool buttons, so it can't move above their creation.
    ShowConnectView();

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("theStatusBar"));
    bar->setFixedHeight(kStatusBarHeight);
    bar->setSizeGripEnabled(false);
    statusPanel0_ = statusPanel(bar, "statusPanel0", 150);
    statusPanel(bar, "statusPanel1", 50);

    // The menu bar's height depends on font and style, so it is asked for rather than fixed, and
    // the menus must already be filled. kClientHeight already includes the status bar.
    setFixedSize(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
}

void TForm1::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("File1"));
    QMenu* models = file->addMenu(QStringLiteral("New"));
    models->setObjectName(QStringLiteral("New1"));
    // The tag is captured by value, so every entry keeps its own number after the loop ends.
    // guarded() takes handlers without arguments, hence the direct ErrorReport::run here; a new
    // configuration doesn't change the device list, so the reload that guarded() adds isn't
    // needed.
    for (int tag = 0; tag < kModelCount; ++tag) {
        QAction* model = models->addAction(QLatin1String(ModelByTag(tag).text));
        model->setObjectName(QStringLiteral("NewModel%1").arg(tag));
        model->setData(tag);
        connect(model, &QAction::triggered, this,
                [this, tag] { ErrorReport::run([this, tag] { NewDeviceClick(tag); }); });
    }
    QAction* discover = menuItem(file, "Discover1", QStringLiteral("Discover"));
    file->addSeparator()->setObjectName(QStringLiteral("N6"));
    QAction* open = menuItem(file, "Open1", QStringLiteral("Open"));
    QAction* save = menuItem(file, "Save1", QStringLiteral("Save"));
    QAction* saveAs = menuItem(file, "SaveAs1", QStringLiteral("Save As..."));
    connect(open, &QAction::triggered, this, guarded(&TForm1::Open1Click));
    connect(save, &QAction::triggered, this, guarded(&TForm1::SaveClick));
    connect(saveAs, &QAction::triggered, this, guarded(&TForm1::SaveAsClick));
    file->addSeparator()->setObjectName(QStringLiteral("N2"));
    QAction* exit = menuItem(file, "Exit1", QStringLiteral("Exit"));
    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help1"));
    QAction* about = menuItem(help, "About1", QStringLiteral("About"));

    connect(discover, &QAction::triggered, this, guarded(&TForm1::Discover1Click));
    // Exit is connected without a guard: close() leads to mayDropEdits(), which catches and
    // reports a failed save itself.
    connect(exit, &QAction::triggered, this, &TForm1::Exit1Click);
    connect(about, &QAction::triggered, this, &TForm1::About1Click);
}

void TForm1::buildToolBar(QWidget* panel) {
    auto* bar = new QToolBar(panel);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setGeometry(1, 1, 406, kToolBarHeight);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(0, 0));
    ConnectButton = toolButton(bar, "ConnectButton", QStringLiteral("Connect"));
    ControlButton = toolButton(bar, "ControlButton", QStringLiteral("Control"));
    SetupButton = toolButton(bar, "SetupButton", QStringLiteral("Setup"));
    // Setup stays disabled until ShowSetupView() is first called, which happens once there is a
    // configuration to edit.
    SetupButton->setEnabled(false);
    connect(ConnectButton, &QToolButton::clicked, this, &TForm1::ConnectButtonClick);
    // Control logs in to the device before its view appears, so it goes through the guard; the
    // other two buttons just switch views.
    connect(ControlButton, &QToolButton::clicked, this, guarded(&TForm1::ControlButtonClick));
    connect(SetupButton, &QToolButton::clicked, this, &TForm1::SetupButtonClick);
}

// A store that can't be opened doesn't stop start-up: the user is told, the list stays unfilled
// and the window carries on. ShowFileTitle() is called directly because no fileNameChanged signal
// has announced the initial name.
void TForm1::FormCreate(const QString& storePath) {
    ShowFileTitle();
    if (store_.OpenDeviceStore(storePath)) {
        ErrorReport::run([this] { ReloadDeviceList(); });
        // Said once the window is up, so the box stands in front of it.
        if (!store_.trustProblem().isEmpty())
            QTimer::singleShot(0, this, [this] {
                MessageBox::warning(store_.trustProblem(), MessageBox::Beep::No, this);
            });
    } else
        reportListNotOpened();
    documentsFolder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    FileDialog::setInitialFolder(documentsFolder_);
    ErrorReport::install(this);
}

void TForm1::reportListNotOpened() {
    MessageBox::plain(QLatin1String(DeviceStore::kOpenFailedMessage), MessageBox::Beep::No, this);
    MessageBox::error(QLatin1String(kListNotOpened), MessageBox::Beep::No, this);
}

// To be called once: the connection to okPressed is made anew on each call, so a second call with
// the same add dialog would run okBTNClick twice per press. Dialogs left null are skipped.
void TForm1::attachDialogs(const TForm1Dialogs& dialogs) {
    dialogs_ = dialogs;
    setupContext_.dialogs = {dialogs.outlets, dialogs.selectGroups};
    if (dialogs_.upload) {
        dialogs_.upload->setSelectionOwner(&document_->tracker());
        controller_->setRebootConnection(&dialogs_.upload->uploadTCP());
        // The dialog gets a callback rather than a copy of the values, so it reads the selection,
        // address and login as they are at the moment it asks. A negative slot means that no
        // device is highlighted.
        dialogs_.upload->setMainWindowFields([this] {
            TuploadDLG::MainWindowFields fields;
            fields.deviceSelected = deviceList_->selectedSlot() >= 0;
            fields.address = deviceAddress();
            fields.userName = connectView_->userName();
            fields.password = connectView_->password();
            return fields;
        });
    }
    if (dialogs_.add)
        connect(dialogs_.add, &TaddDLG::okPressed, this, guarded(&TForm1::okBTNClick));
}

// The question about unsaved edits comes first, because ignoring the event must leave a fully
// working window; once the waits are abandoned, their handlers have given up.
void TForm1::closeEvent(QCloseEvent* event) {
    if (!mayDropEdits()) {
        event->ignore();
        return;
    }
    // Handlers waiting for a device return without touching the window again.
    runner_->abandonAll();
    controller_->stop();
    QMainWindow::closeEvent(event);
}

void TForm1::ShowConnectView() {
    connectView_->show();
    controlView_->hide();
    setupView_->hide();
    ConnectButton->setChecked(true);
    ControlButton->setChecked(false);
    SetupButton->setChecked(false);
}

// Runs after an accepted status and also after a login that failed without one. Refused
// credentials don't lead here, so the user stays on the view with the login entries or wherever
// they were.
void TForm1::ShowControlView() {
    controlView_->show();
    setupView_->hide();
    connectView_->hide();
    ConnectButton->setChecked(false);
    ControlButton->setChecked(true);
    SetupButton->setChecked(false);
}

// Enables the button for good before switching, so the user can return to Setup later from the
// tool bar.
void TForm1::ShowSetupView() {
    SetupButton->setEnabled(true);
    SetupButtonClick();
}

void TForm1::ConnectButtonClick() {
    ShowConnectView();
}

void TForm1::SetupButtonClick() {
    setupView_->show();
    controlView_->hide();
    connectView_->hide();
    ConnectButton->setChecked(false);
    ControlButton->setChecked(false);
    SetupButton->setChecked(true);
}

void TForm1::ShowFileTitle() {
    setupView_->setTitles(FileTitle(document_->fileName()));
}

void TForm1::About1Click() {
    if (dialogs_.about) {
        // show() returns at once and does nothing for a box that is already open, so raise() is
        // what brings it back to the front.
        dialogs_.about->show();
        dialogs_.about->raise();
    }
}

void TForm1::Exit1Click() {
    // Going through close() makes Exit ask about unsaved edits in closeEvent(), just as the
    // window's own close button does.
    close();
}
