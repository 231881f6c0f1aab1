#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "net/DialogExchange.h"

class CEditIPAddr;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Upload": one box per setup page choosing the sections to send, the address and credentials
// for the requests, and the connection `uploadTCP` that the main window's reboot also uses.
class TuploadDLG : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kSelectionCount = 13;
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

    explicit TuploadDLG(QWidget* parent = nullptr);

    void setMainWindowFields(std::function<MainWindowFields()> source) {
        mainFields_ = std::move(source);
    }

    // Clears box n (1..13), or all of them for 255.
    void ClearUploadSelection(int n);
    // Empties the address, user name and password entries.
    void ClearUploadFields();

    DialogExchange& uploadTCP() { return uploadTCP_; }

    // The address the uploads and the reboot go to.
    QString deviceAddress() const;
    void setDeviceAddress(const QString& text);

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void FormShow();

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
};
