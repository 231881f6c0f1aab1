#include "ui/TForm1.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "widgets/UEditIPAddr.h"
#include "config/ModelCatalogue.h"
#include "net/Discovery.h"
#include "net/RebootExchange.h"
#include "widgets/DeviceListBox.h"
#include "widgets/ErrorReport.h"
#include "widgets/FileDialog.h"
#include "widgets/Fonts.h"
#include "widgets/FormBuilder.h"
#include "widgets/MessageBox.h"
#include "ui/TAboutBox.h"
#include "ui/TaddDLG.h"
#include "ui/TuploadDLG.h"

using namespace FormBuilder;

namespace {

constexpr int kStatusBarHeight = 19;
constexpr int kPanelWidth = 408;
constexpr int kToolBarHeight = 24;
constexpr int kViewTop = 26;

const char* const kPageCaptions[TForm1::kPageCount] = {
    "Device",     "Outlets", "Users", "Groups", "IP Address",   "Web Server", "Telnet Server",
    "SNMP Agent", "Email",   "Time",  "Syslog", "Timed Events", "AutoPing"};

QAction* menuItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

QAction* separator(QMenu* menu, const char* name) {
    QAction* action = menu->addSeparator();
    action->setObjectName(QLatin1String(name));
    return action;
}

QToolButton* toolButton(QToolBar* bar, const char* name, const QString& caption) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setCheckable(true);
    button->setAutoExclusive(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumSize(47, 21);
    button->setMaximumHeight(21);
    bar->addWidget(button);
    return button;
}

// A lowered panel showing a text on the window background, like a read-only display.
QLabel* displayPanel(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* display = new QLabel(parent);
    display->setObjectName(QLatin1String(name));
    display->setGeometry(x, y, w, h);
    display->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    display->setLineWidth(2);
    display->setAutoFillBackground(true);
    display->setBackgroundRole(QPalette::Base);
    display->setIndent(2);
    return display;
}

}  // namespace

TForm1::TForm1(const QString& storePath, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Voltaro Setup"));
    setFont(FormFont());
    buildWindow();

    discovery_ = new Discovery(store_, this);
    AutoRefreshTimer = new QTimer(this);
    AutoRefreshTimer->setObjectName(QStringLiteral("AutoRefreshTimer"));
    AutoRefreshTimer->setSingleShot(true);
    connect(AutoRefreshTimer, &QTimer::timeout, this,
            [this] { guarded([this] { AutoRefreshTimerTimer(); }); });
    connect(&mainTCP_, &DeviceCommand::progress, statusPanel0_, &QLabel::setText);
    connect(&mainTCP_, &DeviceCommand::connectionOpened, this,
            [this] { setCommandButtonsEnabled(false); });
    connect(&mainTCP_, &DeviceCommand::connectionClosed, this,
            [this] { setCommandButtonsEnabled(true); });

    FormCreate(storePath);
}

TForm1::~TForm1() = default;

void TForm1::buildWindow() {
    buildMenus();
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    client->setFixedSize(kClientWidth, kClientHeight - kStatusBarHeight);
    setCentralWidget(client);
    buildLeftColumn(client);
    buildRightPanel(client);

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("theStatusBar"));
    bar->setFixedHeight(kStatusBarHeight);
    bar->setSizeGripEnabled(false);
    statusPanel0_ = new QLabel(bar);
    statusPanel0_->setObjectName(QStringLiteral("statusPanel0"));
    statusPanel0_->setFixedWidth(150);
    auto* panel1 = new QLabel(bar);
    panel1->setObjectName(QStringLiteral("statusPanel1"));
    panel1->setFixedWidth(50);
    bar->addWidget(statusPanel0_);
    bar->addWidget(panel1);

    setFixedSize(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
}

void TForm1::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("File1"));
    QMenu* models = file->addMenu(QStringLiteral("New"));
    models->setObjectName(QStringLiteral("New1"));
    for (int tag = 0; tag < kModelCount; ++tag) {
        QAction* model = models->addAction(QLatin1String(ModelByTag(tag).text));
        model->setObjectName(QStringLiteral("NewModel%1").arg(tag));
        model->setData(tag);
    }
    QAction* discover = menuItem(file, "Discover1", QStringLiteral("Discover"));
    separator(file, "N6");
    menuItem(file, "Open1", QStringLiteral("Open"));
    menuItem(file, "Save1", QStringLiteral("Save"));
    menuItem(file, "SaveAs1", QStringLiteral("Save As..."));
    separator(file, "N2");
    QAction* exit = menuItem(file, "Exit1", QStringLiteral("Exit"));
    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help1"));
    QAction* about = menuItem(help, "About1", QStringLiteral("About"));

    connect(discover, &QAction::triggered, this, [this] { guarded([this] { Discover1Click(); }); });
    connect(exit, &QAction::triggered, this, &TForm1::Exit1Click);
    connect(about, &QAction::triggered, this, &TForm1::About1Click);

    itemPopup = new QMenu(this);
    itemPopup->setObjectName(QStringLiteral("itemPopup"));
    menuItem(itemPopup, "Item1", QStringLiteral("&Download"));
    QAction* upload = menuItem(itemPopup, "Upload2", QStringLiteral("Upload"));
    separator(itemPopup, "N3");
    QAction* edit = menuItem(itemPopup, "Edit1", QStringLiteral("&Edit"));
    QAction* remove = menuItem(itemPopup, "Delete1", QStringLiteral("&Delete"));
    noItemPopup = new QMenu(this);
    noItemPopup->setObjectName(QStringLiteral("noItemPopup"));
    QAction* add = menuItem(noItemPopup, "AddVoltaro2", QStringLiteral("&Add Voltaro"));
    QAction* find = menuItem(noItemPopup, "NoItem1", QStringLiteral("D&iscover"));
    QAction* clear = menuItem(noItemPopup, "ClearList1", QStringLiteral("&Clear List"));

    connect(upload, &QAction::triggered, this, &TForm1::Upload1Click);
    connect(edit, &QAction::triggered, this, [this] { guarded([this] { Edit1Click(); }); });
    connect(remove, &QAction::triggered, this, [this] { guarded([this] { Delete1Click(); }); });
    connect(add, &QAction::triggered, this, [this] { guarded([this] { AddVoltaro1Click(); }); });
    connect(find, &QAction::triggered, this, [this] { guarded([this] { Discover1Click(); }); });
    connect(clear, &QAction::triggered, this, [this] { guarded([this] { ClearList2Click(); }); });
}

void TForm1::buildLeftColumn(QWidget* client) {
    label(client, "Label1", QStringLiteral("Voltaro Select:"), 8, 5);
    ListBox1 = new DeviceListBox(client);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(8, 24, 177, 320);
    AddVtr = button(client, "AddVtr", QStringLiteral("&Add Voltaro"), 12, 350, 176, 25);
    Button6 = button(client, "Button6", QStringLiteral("D&elete Voltaro "), 8, 381, 176, 25);
    Button7 = button(client, "Button7", QStringLiteral("&Clear List"), 8, 412, 176, 25);

    connect(ListBox1, &DeviceListBox::userSelected, this,
            [this] { guarded([this] { ListBox1Click(); }); });
    connect(ListBox1, &DeviceListBox::rightPressed, this,
            [this](const QPoint& pos, const QPoint& globalPos) {
                guarded([&] { ListBox1MouseDown(pos, globalPos); });
            });
    connect(AddVtr, &QPushButton::clicked, this, [this] { guarded([this] { AddVtrClick(); }); });
    connect(Button6, &QPushButton::clicked, this, [this] { guarded([this] { Delete1Click(); }); });
    connect(Button7, &QPushButton::clicked, this,
            [this] { guarded([this] { ClearList2Click(); }); });
}

void TForm1::buildRightPanel(QWidget* client) {
    Panel1 = panel(client, "Panel1", kClientWidth - kPanelWidth, 0, kPanelWidth,
                   kClientHeight - kStatusBarHeight);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    auto* bar = new QToolBar(Panel1);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setGeometry(1, 1, 406, kToolBarHeight);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(0, 0));
    ConnectButton = toolButton(bar, "ConnectButton", QStringLiteral("Connect"));
    ControlButton = toolButton(bar, "ControlButton", QStringLiteral("Control"));
    SetupButton = toolButton(bar, "SetupButton", QStringLiteral("Setup"));
    SetupButton->setEnabled(false);
    connect(ConnectButton, &QToolButton::clicked, this, &TForm1::ConnectButtonClick);
    connect(ControlButton, &QToolButton::clicked, this,
            [this] { guarded([this] { ControlButtonClick(); }); });
    connect(SetupButton, &QToolButton::clicked, this, &TForm1::SetupButtonClick);

    buildConnectView();
    buildControlView();
    buildSetupView();
    ShowConnectView();
}

void TForm1::buildConnectView() {
    const int height = Panel1->height() - kViewTop - 1;
    ConnectPanel = panel(Panel1, "ConnectPanel", 1, kViewTop, 406, height);
    label(ConnectPanel, "Label14", QStringLiteral("IP Address:"), 107, 34);
    ipDisplay = displayPanel(ConnectPanel, "ipDisplay", 169, 30, 110, 21);
    ControlIP = new CEditIPAddr(ConnectPanel);
    ControlIP->setObjectName(QStringLiteral("ControlIP"));
    ControlIP->setGeometry(177, 144, 112, 21);
    ControlIP->setEnabled(false);
    ControlIP->setVisible(false);
    deviceAddressEntry_ = ControlIP;
    label(ConnectPanel, "Label22", QStringLiteral("User Name:"), 107, 61);
    controlUSER = edit(ConnectPanel, "controlUSER", 169, 57, 121);
    label(ConnectPanel, "Label29", QStringLiteral("Password:"), 113, 88);
    controlPASS = edit(ConnectPanel, "controlPASS", 169, 84, 121, 21, 20, true);
    controlSavePass = checkBox(ConnectPanel, "controlSavePass",
                               QStringLiteral("Save User Name and Password"), 109, 111, 177);
    controlSavePass->setLayoutDirection(Qt::RightToLeft);
    rbButton = button(ConnectPanel, "rbButton", QStringLiteral("Reboot"), 77, 335);
    uploadBtn = button(ConnectPanel, "uploadBtn", QStringLiteral("&Upload"), 158, 335);
    downloadBtn = button(ConnectPanel, "downloadBtn", QStringLiteral("&Download"), 239, 335);
    loginBtn = button(ConnectPanel, "loginBtn", QStringLiteral("&Login"), 320, 335);

    connect(rbButton, &QPushButton::clicked, this,
            [this] { guarded([this] { rbButtonClick(); }); });
    connect(uploadBtn, &QPushButton::clicked, this, &TForm1::Upload1Click);
    connect(loginBtn, &QPushButton::clicked, this,
            [this] { guarded([this] { loginBtnClick(); }); });
}

void TForm1::buildControlView() {
    const int height = Panel1->height() - kViewTop - 1;
    theControlPanel = panel(Panel1, "theControlPanel", 1, kViewTop, 406, height);
    theControls = panel(theControlPanel, "theControls", 1, 1, 404, 360);
    theControls->setVisible(false);

    for (int i = 0; i < kOutletCount; ++i) {
        const QByteArray panelName = "status" + QByteArray::number(i);
        const QByteArray boxName = "outletCB" + QByteArray::number(i);
        QLabel* state = displayPanel(theControls, panelName.constData(), 25, 28 * i + 10, 75, 22);
        state->setFrameStyle(QFrame::Panel | QFrame::Raised);
        state->setLineWidth(1);
        state->setAlignment(Qt::AlignCenter);
        state->setBackgroundRole(QPalette::Button);
        statusPanels_[static_cast<size_t>(i)] = state;
        outletBoxes_[static_cast<size_t>(i)] = checkBox(theControls, boxName.constData(), QString(),
                                                        107, 28 * i + 13, i == 0 ? 142 : 97);
    }

    label(theControls, "Label44", QStringLiteral("Delay Time:"), 25, 243);
    controlDelay = edit(theControls, "controlDelay", 83, 239, 33, 21, 2);
    label(theControls, "Label75", QStringLiteral("Seconds"), 122, 244);
    label(theControls, "Label43", QStringLiteral("Cycle Time:"), 25, 277);
    ControlCycle = edit(theControls, "ControlCycle", 83, 273, 33, 21, 2);
    label(theControls, "Label76", QStringLiteral("Seconds"), 122, 277);
    controlDelay->installEventFilter(this);
    ControlCycle->installEventFilter(this);

    CurrentText1 =
        label(theControls, "CurrentText1", QLatin1String(StatusResult::kLabelTwoInputs), 217, 250);
    CurrentStatus1 = panel(theControls, "CurrentStatus1", 277, 245, 75, 22);
    CurrentStatus1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    measuredCurrent1 = label(CurrentStatus1, "measuredCurrent1", QString(), 0, 0);
    measuredCurrent1->setGeometry(2, 2, 71, 18);
    measuredCurrent1->setAlignment(Qt::AlignCenter);
    CurrentText2 = label(theControls, "CurrentText2", QStringLiteral("Current 5-8"), 217, 277);
    CurrentStatus2 = panel(theControls, "CurrentStatus2", 277, 272, 75, 22);
    CurrentStatus2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    MeasuredCurrent2 = label(CurrentStatus2, "MeasuredCurrent2", QString(), 0, 0);
    MeasuredCurrent2->setGeometry(2, 2, 71, 18);
    MeasuredCurrent2->setAlignment(Qt::AlignCenter);

    const char* const names[4] = {"Button4", "Button1", "Button2", "Button3"};
    const char* const captions[4] = {"Query", "On", "Off", "Cycle"};
    const std::array<void (TForm1::*)(), 4> handlers = {
        &TForm1::Button4Click, &TForm1::Button1Click, &TForm1::Button2Click, &TForm1::Button3Click};
    for (int k = 0; k < 4; ++k) {
        QPushButton* b =
            button(theControls, names[k], QLatin1String(captions[k]), 76 + 81 * k, 315);
        const auto handler = handlers[static_cast<size_t>(k)];
        connect(b, &QPushButton::clicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
        // Button1 .. Button4 in their own order.
        const int number = names[k][6] - '0';
        commandButtons_[static_cast<size_t>(number - 1)] = b;
    }
}

void TForm1::buildSetupView() {
    pagecontrol1 = new QTabWidget(Panel1);
    pagecontrol1->setObjectName(QStringLiteral("pagecontrol1"));
    pagecontrol1->setGeometry(1, kViewTop, 406, Panel1->height() - kViewTop - 1);
    pagecontrol1->setUsesScrollButtons(true);
    for (int i = 0; i < kPageCount; ++i) {
        auto* page = new QWidget(pagecontrol1);
        page->setObjectName(QStringLiteral("setupPage%1").arg(i));
        QLabel* title = label(page, "", QString(), 8, 6);
        title->setObjectName(QStringLiteral("pageTitle%1").arg(i));
        title->setGeometry(8, 6, 388, 18);
        title->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        title->setIndent(4);
        pageTitles_[static_cast<size_t>(i)] = title;
        pagecontrol1->addTab(page, QLatin1String(kPageCaptions[i]));
    }
}

void TForm1::FormCreate(const QString& storePath) {
    ShowFileTitle();
    if (store_.OpenDeviceStore(storePath)) {
        guarded([this] { ReloadDeviceList(); });
    } else {
        MessageBox::error(QLatin1String(DeviceStore::kOpenFailedMessage), MessageBox::Beep::No,
                          this);
        MessageBox::error(QLatin1String(kListNotOpened), MessageBox::Beep::No, this);
    }
    documentsFolder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    FileDialog::setInitialFolder(documentsFolder_);
    ErrorReport::install(this);
}

void TForm1::attachDialogs(const TForm1Dialogs& dialogs) {
    dialogs_ = dialogs;
    if (dialogs_.upload) {
        reboot_ = new RebootExchange(&dialogs_.upload->uploadTCP(), this);
        dialogs_.upload->setMainWindowFields([this] {
            TuploadDLG::MainWindowFields fields;
            fields.deviceSelected = ListBox1->selectedSlot() >= 0;
            fields.address = deviceAddress();
            fields.userName = controlUSER->text();
            fields.password = controlPASS->text();
            return fields;
        });
    }
    if (dialogs_.add)
        connect(dialogs_.add, &TaddDLG::okPressed, this,
                [this] { guarded([this] { okBTNClick(); }); });
}

void TForm1::ShowConnectView() {
    ConnectPanel->show();
    theControlPanel->hide();
    pagecontrol1->hide();
    ConnectButton->setChecked(true);
    ControlButton->setChecked(false);
    SetupButton->setChecked(false);
}

void TForm1::ShowControlView() {
    theControlPanel->show();
    pagecontrol1->hide();
    ConnectPanel->hide();
    ConnectButton->setChecked(false);
    ControlButton->setChecked(true);
    SetupButton->setChecked(false);
}

void TForm1::ShowSetupView() {
    SetupButton->setEnabled(true);
    SetupButtonClick();
}

void TForm1::ConnectButtonClick() {
    ShowConnectView();
}

void TForm1::SetupButtonClick() {
    pagecontrol1->show();
    theControlPanel->hide();
    ConnectPanel->hide();
    ConnectButton->setChecked(false);
    ControlButton->setChecked(false);
    SetupButton->setChecked(true);
}

void TForm1::ShowFileTitle() {
    const QString shown = fileName_.mid(fileName_.lastIndexOf(QLatin1Char('\\')) + 1);
    for (QLabel* title : pageTitles_)
        title->setText(QStringLiteral("File: ") + shown);
}

void TForm1::setCurrentFileName(const QString& name) {
    fileName_ = name;
    ShowFileTitle();
}

void TForm1::About1Click() {
    if (dialogs_.about) {
        dialogs_.about->show();
        dialogs_.about->raise();
    }
}

void TForm1::Upload1Click() {
    if (!dialogs_.upload)
        return;
    dialogs_.upload->show();
    dialogs_.upload->raise();
    dialogs_.upload->activateWindow();
}

void TForm1::Exit1Click() {
    close();
}

void TForm1::guarded(const std::function<void()>& handler) {
    ErrorReport::run(handler);
}
