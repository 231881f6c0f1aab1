#pragma once

#include <QFrame>
#include <functional>

class CEditIPAddr;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The Connect view (panel "ConnectPanel"): the selected device's address, the user name and
// password, and the buttons that act on the device as a whole.
class ConnectView : public QFrame {
    Q_OBJECT

  public:
    struct Handlers {
        std::function<void()> reboot;    // rbButton
        std::function<void()> upload;    // uploadBtn
        std::function<void()> download;  // downloadBtn
        std::function<void()> login;     // loginBtn
    };

    ConnectView(QWidget* parent, const Handlers& handlers);

    // The address held by the hidden entry ControlIP and shown by ipDisplay.
    QString address() const;
    void setAddress(const QString& text);
    QString userName() const;
    QString password() const;
    void setCredentials(const QString& userName, const QString& password);
    // Empties the address, the user name and the password.
    void clearEntries();
    // "Save User Name and Password" is ticked.
    bool saveTicked() const;
    void setRebootEnabled(bool enabled);

  private:
    QLabel* ipDisplay;
    CEditIPAddr* ControlIP;
    QLineEdit* controlUSER;
    QLineEdit* controlPASS;
    QCheckBox* controlSavePass;
    QPushButton* rbButton;
};
