#pragma once

#include <QDialog>

class CEditIPAddr;
class QLineEdit;
class QPushButton;

// "Download": the address and credentials a configuration download uses. The main window keeps
// them in step with the selected device.
class TdownloadDLG : public QDialog {
    Q_OBJECT

  public:
    explicit TdownloadDLG(QWidget* parent = nullptr);

    void setDeviceAddress(const QString& text);
    void setCredentials(const QString& userName, const QString& password);

  private:
    CEditIPAddr* ipAddress;
    QLineEdit* userName;
    QLineEdit* userPassword;
    QPushButton* OkBTN;
    QPushButton* CancelBTN;
};
