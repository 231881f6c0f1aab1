#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

// Where the main window opens: where it was when it last closed, while that place is still on a
// screen, else in the middle of the primary screen. The window's size is fixed, so only its
// position is kept, in a small INI file of the user's state folder.
class WindowPlacement : public QObject {
  public:
    explicit WindowPlacement(QString stateFile, QObject* parent = nullptr);

    // $XDG_STATE_HOME/vtrtool/window.ini, or ~/.local/state/vtrtool/window.ini when
    // XDG_STATE_HOME is unset or not an absolute path: never the working folder.
    static QString defaultStateFile();

    // Moves `window` (not yet shown) to its place and saves its position each time it closes.
    void manage(QWidget& window);

    // The position for a window of `size`: `saved` when a grip of its top edge (the title bar)
    // lies on one of the `screens` (their available areas), else centred on `primary`.
    static QPoint choose(const std::optional<QPoint>& saved, const QSize& size,
                         const QList<QRect>& screens, const QRect& primary);

    // The saved position; none when there is no file or it holds no position.
    std::optional<QPoint> load() const;
    // Writes `position`, creating the folder (0700) when needed. False, with a warning on
    // stderr, when the file cannot be written.
    bool save(const QPoint& position) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString stateFile_;
    QWidget* window_ = nullptr;
};
