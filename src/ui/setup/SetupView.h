#pragma once

#include <QTabWidget>
#include <array>

class QLabel;

// The Setup view (page control "pagecontrol1"): thirteen pages, one per editable section, each
// with its title band naming the current file.
class SetupView : public QTabWidget {
    Q_OBJECT

  public:
    static constexpr int kPageCount = 13;

    explicit SetupView(QWidget* parent);

    // Every page title reads `title` ("File: " and the file's name).
    void setTitles(const QString& title);

  private:
    std::array<QLabel*, kPageCount> pageTitles_{};
};
