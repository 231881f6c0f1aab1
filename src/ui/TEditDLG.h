#pragma once

#include <QDialog>

class CEditIPAddr;
class QLabel;
class QLineEdit;
class QPushButton;

// "Edit": changes the address and saved credentials of a listed device. The main window fills
// the entries before every showing and reads them after "Save".
class TEditDLG : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 208;
    static constexpr int kClientHeight = 139;

    explicit TEditDLG(QWidget* parent = nullptr);

    // Fills the entries, shows the dialog modally and returns true after "Save".
    bool editDevice(const QString& address, const QString& userName, const QString& password);
    // The entries after "Save". The address reads as the entry shows it.
    QString address() const;
    QString userName() const;
    QString password() const;

  private:
    CEditIPAddr* IPAddress;
    QLineEdit* uName;
    QLineEdit* Password;
    QPushButton* SaveBTN;
    QPushButton* CancelBTH;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
};
