#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>

#include "config/ConfigImage.h"
#include "devices/DeviceStore.h"
#include "net/DeviceCommand.h"
#include "protocol/OutletControl.h"
#include "protocol/StatusResult.h"

class CEditIPAddr;
class DeviceListBox;
class Discovery;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class RebootExchange;
class TAboutBox;
class TEditDLG;
class TaddDLG;
class TdownloadDLG;
class TuploadDLG;

// The dialogs the main window works with; they are created after it, in start-up order.
struct TForm1Dialogs {
    TuploadDLG* upload = nullptr;
    TdownloadDLG* download = nullptr;
    TAboutBox* about = nullptr;
    TEditDLG* edit = nullptr;
    TaddDLG* add = nullptr;
};

// The main window: the device list on the left, the Connect, Control and Setup views on the
// right, the menus and the status bar. It owns the program's shared state: the device list
// store and its records, the working and reference configuration images, the current file
// name, the main exchange, discovery and the auto-refresh timer.
class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 602;
    static constexpr int kClientHeight = 536;
    static constexpr int kOutletCount = 8;
    static constexpr int kPageCount = 13;

    static constexpr const char* kInvalidAddress = "Invalid IP Address";
    static constexpr const char* kMissingCredentials = "You must enter a user name and password";
    static constexpr const char* kListNotOpened = "Could not open the Voltaro list";
    static constexpr const char* kDeleteQuestion = "Are you sure you want to delete ";
    static constexpr const char* kClearQuestion = "Delete all Voltaros\rAre You Sure?";

    // Opens (or creates) the device list store at `storePath` and fills the list.
    explicit TForm1(const QString& storePath = DefaultDeviceStorePath(), QWidget* parent = nullptr);
    ~TForm1() override;

    // Hands over the dialogs once they exist (start-up creates them after the main window).
    void attachDialogs(const TForm1Dialogs& dialogs);

    // Views.
    void ShowConnectView();
    void ShowControlView();
    void ShowSetupView();

    // Rebuilds the list from the store; nothing is selected afterwards.
    void ReloadDeviceList();
    // Sets every page title from the current file name.
    void ShowFileTitle();

    // A main exchange is running (busy cursor, mouse clicks on the window refused).
    bool exchangeRunning() const;
    bool discoveryRunning() const;

    DeviceStore& store() { return store_; }
    const TVtrArray& devices() const { return devices_; }
    ConfigImage& workingImage() { return working_; }
    ConfigImage& referenceImage() { return reference_; }
    QString currentFileName() const { return fileName_; }
    void setCurrentFileName(const QString& name);
    QString documentsFolder() const { return documentsFolder_; }
    // The device address exchanges use (the text of ControlIP, or of the add dialog's address
    // entry once that dialog has been used).
    QString deviceAddress() const;
    int autoRefreshIntervalMs() const { return refresh_.intervalMs(); }

    // Handlers, named after their controls.
    void ListBox1Click();
    void AddVtrClick();
    void AddVoltaro1Click();
    void Edit1Click();
    void Delete1Click();
    void ClearList2Click();
    void loginBtnClick();
    void ConnectButtonClick();
    void ControlButtonClick();
    void SetupButtonClick();
    void okBTNClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void AutoRefreshTimerTimer();
    void ControlCycleKeyUp();
    void rbButtonClick();
    void Discover1Click();
    void Upload1Click();
    void About1Click();
    void Exit1Click();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildWindow();
    void buildMenus();
    void buildLeftColumn(QWidget* client);
    void buildRightPanel(QWidget* client);
    void buildConnectView();
    void buildControlView();
    void buildSetupView();
    void FormCreate(const QString& storePath);

    // Runs `handler`, handing whatever it throws to the program-wide error report.
    void guarded(const std::function<void()>& handler);

    // Device list.
    void ListBox1MouseDown(const QPoint& pos, const QPoint& globalPos);
    DeviceRecord* selectedRecord();
    void setDeviceAddress(const QString& text);
    void clearConnectEntries();

    // Login, status and outlet commands.
    bool checkAddressAndCredentials();
    Protocol::Credentials mainCredentials() const;
    bool RunExchange(const QByteArray& request, ExchangeKind kind);
    void applyStatus(const StatusResult& status);
    void afterDeviceAdded();
    void sendOutletCommand(Protocol::Action action);
    void sendStatusQuery(ExchangeKind kind);
    void rearmAutoRefresh();
    void setCommandButtonsEnabled(bool enabled);

    DeviceStore store_;
    TVtrArray devices_;
    ConfigImage working_;
    ConfigImage reference_;
    QString fileName_;
    QString documentsFolder_;

    DeviceCommand mainTCP_;
    Discovery* discovery_ = nullptr;
    RebootExchange* reboot_ = nullptr;
    bool rebootRunning_ = false;
    QObject* busyClickFilter_ = nullptr;
    QTimer* AutoRefreshTimer = nullptr;
    OutletControl::AutoRefresh refresh_;
    // The Ok of the add dialog got an accepted status from the device.
    bool addQueryAnswered_ = false;
    // The last main exchange applied a status the device accepted.
    bool lastExchangeAccepted_ = false;

    TForm1Dialogs dialogs_;
    // The entry whose text exchanges use: ControlIP until the add dialog's first "Ok".
    CEditIPAddr* deviceAddressEntry_ = nullptr;

    // Left column.
    DeviceListBox* ListBox1 = nullptr;
    QPushButton* AddVtr = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QMenu* itemPopup = nullptr;
    QMenu* noItemPopup = nullptr;
    QLabel* statusPanel0_ = nullptr;

    // Toolbar and views.
    QFrame* Panel1 = nullptr;
    QToolButton* ConnectButton = nullptr;
    QToolButton* ControlButton = nullptr;
    QToolButton* SetupButton = nullptr;
    QFrame* ConnectPanel = nullptr;
    QFrame* theControlPanel = nullptr;
    QTabWidget* pagecontrol1 = nullptr;
    std::array<QLabel*, kPageCount> pageTitles_{};

    // Connect view.
    QLabel* ipDisplay = nullptr;
    CEditIPAddr* ControlIP = nullptr;
    QLineEdit* controlUSER = nullptr;
    QLineEdit* controlPASS = nullptr;
    QCheckBox* controlSavePass = nullptr;
    QPushButton* rbButton = nullptr;
    QPushButton* uploadBtn = nullptr;
    QPushButton* downloadBtn = nullptr;
    QPushButton* loginBtn = nullptr;

    // Control view.
    QFrame* theControls = nullptr;
    std::array<QLabel*, kOutletCount> statusPanels_{};
    std::array<QCheckBox*, kOutletCount> outletBoxes_{};
    QLineEdit* controlDelay = nullptr;
    QLineEdit* ControlCycle = nullptr;
    QLabel* CurrentText1 = nullptr;
    QLabel* CurrentText2 = nullptr;
    QFrame* CurrentStatus1 = nullptr;
    QFrame* CurrentStatus2 = nullptr;
    QLabel* measuredCurrent1 = nullptr;
    QLabel* MeasuredCurrent2 = nullptr;
    std::array<QPushButton*, 4> commandButtons_{};  // Button1 .. Button4
};
