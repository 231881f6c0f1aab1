/*
 * Declares a fixed-size dialog with its child widgets as public pointers.
 */
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// "About": the program's name and version.
class TAboutBox : public QDialog {
    Q_OBJECT

  public:
    // The constructor places the children by fixed coordinates within this size, so change both
    // together.
    static constexpr int kClientWidth = 298;
    static constexpr int kClientHeight = 213;
    static constexpr const char* kProductName = "Voltaro Setup and Control Utility";
    static constexpr const char* kVersion = "v1.50.110";

    explicit TAboutBox(QWidget* parent = nullptr);

    // Set in the constructor and deleted by their Qt parents.
    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Comments;
    QPushButton* OKButton;

  protected:
    void showEvent(QShowEvent* event) override;
};
