#pragma once

#include <QFrame>
#include <array>
#include <functional>

#include "protocol/Protocol.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct StatusResult;

// The Control view (panel "theControlPanel"): one row per present outlet with its state and its
// tick, the delay and cycle times, the measured currents, and the Query, On, Off and Cycle
// buttons. Everything but the frame lies in the outlet area "theControls", hidden until a status
// is shown.
class ControlView : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kOutletCount = Protocol::kOutletCount;

    struct Handlers {
        std::function<void()> query;       // Button4
        std::function<void()> on;          // Button1
        std::function<void()> off;         // Button2
        std::function<void()> cycle;       // Button3
        std::function<void()> cycleKeyUp;  // a key released in ControlCycle
    };

    ControlView(QWidget* parent, const Handlers& handlers);

    // Shows the outlet area with a device's status: currents, times and the present outlets'
    // rows packed from the top. The ticks stay as they are.
    void showStatus(const StatusResult& status);
    // Hides the outlet area and unticks every outlet.
    void hideOutlets();
    void hideOutletArea();
    bool outletAreaShown() const;

    // The outlets ticked for a command, outlet 1 first.
    std::array<bool, kOutletCount> ticked() const;
    QString delayText() const;
    QString cycleText() const;
    // Query, On, Off and Cycle, disabled while the main connection is up.
    void setCommandButtonsEnabled(bool enabled);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildOutletRows();
    void buildTimesAndCurrents();
    void buildButtons(const Handlers& handlers);

    std::function<void()> cycleKeyUp_;
    QFrame* theControls = nullptr;
    std::array<QLabel*, kOutletCount> statusPanels_{};
    std::array<QCheckBox*, kOutletCount> outletBoxes_{};
    QLineEdit* controlDelay = nullptr;
    QLineEdit* ControlCycle = nullptr;
    QLabel* CurrentText1 = nullptr;
    QLabel* CurrentText2 = nullptr;
    QFrame* CurrentStatus2 = nullptr;
    QLabel* measuredCurrent1 = nullptr;
    QLabel* MeasuredCurrent2 = nullptr;
    std::array<QPushButton*, 4> commandButtons_{};  // Button1 .. Button4
};
