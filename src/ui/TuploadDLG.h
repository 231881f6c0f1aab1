#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

#include "net/DialogExchange.h"
#include "protocol/UploadPlan.h"

class CEditIPAddr;
class ChangeTracker;
class ConfigImage;
class ExchangeRunner;
class UploadEngine;
struct UploadResult;
struct UploadSectionResult;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Upload": one box per setup page showing the sections to send (the selection is the change
// tracker's: a click on a box changes it there), the address and credentials for the requests,
// and the connection `uploadTCP` that the main window's reboot also uses.
class TuploadDLG : public QDialog {
    Q_OBJECT

  public:
    // One box per setup page.
    static constexpr int kSelectionCount = ::kPageCount;
    // ClearUploadSelection's number for "all thirteen boxes".
    static constexpr int kAllSelections = 255;

    // What the main window offers the dialog when it is shown: whether a device is selected in
    // the list, and the address, user name and password then copied into the entries.
    struct MainWindowFields {
        bool deviceSelected = false;
        QString address;
        QString userName;
        QString password;
    };

    // What an upload needs of the main window: the image it sends, the runner that waits for
    // the engine, its check of a device address (which shows the message), whether the baud
    // rate changed, and what to do when a section that takes effect only after a restart went
    // through (`toStore` false for the Device section, whose mark stays in memory).
    struct MainWindowLink {
        ExchangeRunner* runner = nullptr;
        ConfigImage* image = nullptr;
        std::function<bool(const QString&)> checkAddress;
        std::function<bool()> baudRateChanged;
        std::function<void(bool toStore)> rebootNeeded;
        // After an upload: the sections the device took, in the order they were sent.
        std::function<void(const QList<int>& sections)> uploaded;
    };

    // The end of an upload in which some sections got no answer; %1 names them.
    static constexpr const char* kIncompleteMessage =
        "The upload is not complete.\rNo answer for: %1\rThose sections are still to be "
        "uploaded.";

    explicit TuploadDLG(QWidget* parent = nullptr);
    ~TuploadDLG() override;

    void setMainWindowFields(std::function<MainWindowFields()> source) {
        mainFields_ = std::move(source);
    }
    void setMainWindowLink(const MainWindowLink& link);
    // The tracker whose upload selection the boxes show and change; Ok sends what it holds.
    void setSelectionOwner(ChangeTracker* tracker);
    // Replaces every reply limit, so tests of silent devices stay short; 0 restores them.
    void setReplyLimitOverrideMs(int ms);
    bool isUploading() const;

    // "Ok": the Header exchange, then each ticked section.
    void OkBTNClick();
    // "Cancel": hides the dialog (it is disabled while an upload runs).
    void Button2Click();

    // Clears box n (1..13), or all of them for 255.
    void ClearUploadSelection(int n);
    // Ticks or clears box n (1..13).
    void setUploadSelection(int n, bool ticked);
    // Empties the address, user name and password entries.
    void ClearUploadFields();
    // The device now knows `userName` by `password`: the entry follows when it names that user.
    void passwordChanged(const QString& userName, const QString& password);

    DialogExchange& uploadTCP() { return uploadTCP_; }

    // The address the uploads and the reboot go to.
    QString deviceAddress() const;
    void setDeviceAddress(const QString& text);

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void FormShow();
    // Box n shows what the selection owner holds.
    void showUploadBox(int n, bool ticked);
    QString addressText();
    void showSectionResult(const UploadSectionResult& result);
    // Refuses a users section with a user without password; true when the upload may go on.
    bool usersHavePasswords(const UploadPlan::Selection& selection);
    void reportEnd(const UploadResult& result);

    CEditIPAddr* ipAddress;
    QLineEdit* uName;
    QLineEdit* uPass;
    std::array<QCheckBox*, kSelectionCount> selections{};
    std::array<QLabel*, kSelectionCount> results{};
    QPushButton* OkBTN;
    QPushButton* Button2;
    QGroupBox* uploadGroup_;
    DialogExchange uploadTCP_;
    std::function<MainWindowFields()> mainFields_;
    std::unique_ptr<UploadEngine> engine_;
    MainWindowLink link_;
    ChangeTracker* selectionOwner_ = nullptr;
    // The boxes are being set to what the owner holds: their toggles are not the user's.
    bool showingSelection_ = false;
    int replyLimitOverrideMs_ = 0;
};
