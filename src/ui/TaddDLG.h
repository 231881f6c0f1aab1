#pragma once

#include <QDialog>

class CEditIPAddr;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Add Voltaro": names a device by address and credentials so that its status query adds it to
// the device list. Created once; its entries keep what the user typed between showings.
class TaddDLG : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 262;
    static constexpr int kClientHeight = 184;

    explicit TaddDLG(QWidget* parent = nullptr);

    // Shown as a modal dialog (from the list's pop-up) rather than beside the main window.
    bool isModalShowing() const { return modalShowing_; }
    // Shows the dialog modally and returns its result (Accepted after "Ok").
    int execModal();
    // Ends a modal showing with Ok; a showing without blocking stays on the screen.
    void endModalWithOk();

    // The entries as the user left them. The address reads as the entry shows it.
    QString address() const;
    void setAddress(const QString& text);
    QString userName() const;
    QString password() const;
    // "Save User Name and Password" is ticked; cleared once a device has been added.
    bool saveTicked() const;
    void clearSaveTick();

  signals:
    // "Ok" was pressed: the main window runs the dialog's status query.
    void okPressed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void cancelBTNClick();

    CEditIPAddr* IPAddress;
    QLineEdit* userName_;
    QLineEdit* password_;
    QCheckBox* CheckBox1;
    QPushButton* okBTN;
    QPushButton* cancelBTN;
    QLabel* Label2;
    QLabel* Label4;
    QLabel* Label5;
    bool modalShowing_ = false;
};
