#pragma once

#include <QMainWindow>
#include <functional>

#include "config/ConfigImage.h"
#include "devices/DeviceStore.h"
#include "protocol/StatusResult.h"
#include "ui/DeviceController.h"
#include "ui/setup/ConfigDocument.h"
#include "ui/setup/SetupPage.h"

class ConnectView;
class ControlView;
class DeviceListPanel;
class ExchangeRunner;
class QLabel;
class QToolButton;
class SetupView;
class TAboutBox;
class TOutletsDLG;
class TSelectGroupDLG;
class TEditDLG;
class TaddDLG;
class TdownloadDLG;
class TtheConvertForm;
class TuploadDLG;

// The dialogs the main window works with; they are created after it, in start-up order.
struct TForm1Dialogs {
    TuploadDLG* upload = nullptr;
    TdownloadDLG* download = nullptr;
    TAboutBox* about = nullptr;
    TEditDLG* edit = nullptr;
    TaddDLG* add = nullptr;
    TtheConvertForm* convert = nullptr;
    TOutletsDLG* outlets = nullptr;
    TSelectGroupDLG* selectGroups = nullptr;
};

// The main window: the device list on the left, the Connect, Control and Setup views on the
// right, the menus and the status bar. It owns the device list store and its records and the
// handlers of its controls. The configuration being edited (images, file name, marks, upload
// selection) is its document's; the exchanges with devices (main exchange, auto-refresh, reboot,
// discovery) are its controller's. The panels build and show the controls, and one exchange runner
// does every wait for a device.
class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 602;
    static constexpr int kClientHeight = 536;
    static constexpr int kPageCount = ::kPageCount;

    static constexpr const char* kInvalidAddress = "Invalid IP Address";
    static constexpr const char* kMissingCredentials = "You must enter a user name and password";
    static constexpr const char* kListNotOpened = "Could not open the Voltaro list";
    static constexpr const char* kDeleteQuestion = "Are you sure you want to delete ";
    static constexpr const char* kClearQuestion = "Delete all Voltaros\rAre You Sure?";
    static constexpr const char* kUnsavedQuestion =
        "The configuration has changes that are not saved.\rSave them?";
    static constexpr const char* kNewPasswordQuestion =
        "The password of user %1 has been changed on the device.\rUpdate the saved password?";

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

    // A main exchange is running (busy cursor, clicks and keys on the window refused).
    bool exchangeRunning() const;
    // The single way the window and its dialogs wait for an engine.
    ExchangeRunner& exchangeRunner() { return *runner_; }

    DeviceStore& store() { return store_; }
    ConfigDocument& document() { return *document_; }
    ConfigImage& workingImage() { return document_->working(); }
    ConfigImage& referenceImage() { return document_->reference(); }
    QString currentFileName() const { return document_->fileName(); }
    void setCurrentFileName(const QString& name) { document_->setFileName(name); }
    QString documentsFolder() const { return documentsFolder_; }
    // The device address exchanges use (the text of ControlIP, or of the add dialog's address
    // entry once that dialog has been used).
    QString deviceAddress() const;
    int autoRefreshIntervalMs() const { return controller_->autoRefreshIntervalMs(); }
    // The store slot of the device highlighted in the list, or -1.
    int selectedDeviceSlot() const;

    // The Setup view. The baseline after a download, an open or a new configuration: the
    // reference copy becomes the working copy, every page mark and upload box is cleared, the
    // file name and page titles are set, and the Setup view shows the filled Device page.
    void startConfiguration(const QString& fileName);
    // The baseline after a save: reference := working, marks cleared; the upload boxes and the
    // view stay as they are.
    void configurationSaved(const QString& fileName);
    void FillActivePage();
    // The working copy's baud rate differs from the reference copy's (set by the Device page).
    bool baudRateChanged() const { return document_->baudRateChanged(); }
    // An upload left the device waiting for a reboot: Reboot is enabled and the highlighted
    // device's record carries the mark in memory; with `writtenToStore` the record is also
    // written to the store and its list item repainted.
    void rebootMarkedByUpload(bool writtenToStore);
    // The device took these sections of the working copy: they are the reference now, so their
    // marks go; a new password of the user logged in is offered to the saved login.
    void sectionsUploaded(const QList<int>& sections);
    // Pending edits (a marked page) may be dropped: none, or the user saved or discarded them.
    bool mayDropEdits();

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
    void Download1Click();
    void Open1Click();
    void SaveClick();
    void SaveAsClick();
    // A model of the File menu's "New" submenu, by its tag in the catalogue.
    void NewDeviceClick(int modelTag);
    void About1Click();
    void Exit1Click();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildWindow();
    void buildMenus();
    void buildToolBar(QWidget* panel);
    void FormCreate(const QString& storePath);
    void reportListNotOpened();
    // Save: the current file, else a name the user gives. False when nothing was written.
    bool saveConfiguration();
    void offerNewLoginPassword();

    // A handler wrapped so that whatever it throws reaches the program-wide error report.
    std::function<void()> guarded(void (TForm1::*handler)());

    // Device list.
    DeviceRecord* selectedRecord();
    void setDeviceAddress(const QString& text);
    void clearConnectEntries();

    // Login, status and outlet commands.
    bool checkDeviceAddress(const QString& address);
    bool checkAddressAndCredentials();
    Protocol::Credentials mainCredentials() const;
    // How a main exchange ended for its caller.
    enum class ExchangeEnd {
        Accepted,   // a status the device accepted was applied
        Failed,     // no status: the failure has been reported
        Refused,    // the device refused the credentials
        Abandoned,  // the window closed meanwhile: the caller returns at once
    };
    ExchangeEnd RunExchange(const QByteArray& request, ExchangeKind kind);
    // What an exchange may add to the store: the add dialog's saving choice and credentials.
    StatusStoreStep storeStep(ExchangeKind kind) const;
    // Shows a status, the refusal or the failure, and says how the exchange ended.
    ExchangeEnd showOutcome(const DeviceController::Outcome& outcome);
    void loginAndShowControl();
    void afterDeviceAdded();
    void sendOutletCommand(Protocol::Action action);
    // The address a confirmed reboot gives the device's record.
    QString addressAfterReboot(const QString& knownAddress);

    DeviceStore store_;
    TVtrArray devices_;
    ConfigDocument* document_;
    QString documentsFolder_;

    ExchangeRunner* runner_ = nullptr;
    DeviceController* controller_ = nullptr;
    // The Ok of the add dialog got an accepted status from the device.
    bool addQueryAnswered_ = false;
    // Exchanges take the add dialog's address from its first "Ok" on.
    bool addressFromAddDialog_ = false;
    SetupContext setupContext_;

    TForm1Dialogs dialogs_;

    DeviceListPanel* deviceList_ = nullptr;
    ConnectView* connectView_ = nullptr;
    ControlView* controlView_ = nullptr;
    SetupView* setupView_ = nullptr;
    QToolButton* ConnectButton = nullptr;
    QToolButton* ControlButton = nullptr;
    QToolButton* SetupButton = nullptr;
    QLabel* statusPanel0_ = nullptr;
};
