#pragma once

#include <QMainWindow>

// The main window.
class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 602;
    static constexpr int kClientHeight = 536;

    explicit TForm1(QWidget* parent = nullptr);
};
