#pragma once

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QWidget;

// The one way a handler of the main window waits for an engine. The engines are asynchronous;
// a handler that needs an engine's result (to decide the view, to show a message) starts it here
// and waits in a nested event loop, so the window stays responsive and costs no CPU meanwhile.
//
// While a main exchange runs (Input::Refused) the cursor is the busy cursor and every mouse
// press, double click and key press aimed at the main window is refused with a beep, so nothing
// can start or redirect another exchange. Closing the window ends every wait without a result.
class ExchangeRunner : public QObject {
    Q_OBJECT

  public:
    enum class Input {
        Allowed,  // the window works as usual meanwhile (reboot, discovery)
        Refused,  // a main exchange: busy cursor, clicks and keys refused
    };

    explicit ExchangeRunner(QWidget* window);
    ~ExchangeRunner() override;

    // Connects to the engine's `finished` signal, calls `start` (which returns false when the
    // engine did not start) and waits for the result. nullopt when the engine did not start or
    // the wait was abandoned; after an abandoned wait the window may be gone, so the handler
    // returns at once without touching it.
    template <typename Engine, typename Result>
    std::optional<Result> run(Engine* engine, void (Engine::*finished)(const Result&),
                              const std::function<bool()>& start, Input input);

    // Ends every wait in progress without a result. Called when the window closes.
    void abandonAll();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Wait {
        QEventLoop* loop;
        bool abandoned;
    };

    // Runs `loop` until the engine reports (`finished()` true) or the wait is abandoned. Returns
    // false when it was abandoned; then `this` may be gone and is not touched again.
    bool wait(QEventLoop& loop, const std::function<bool()>& start,
              const std::function<bool()>& finished, Input input);
    void beginRefusing();
    void endRefusing();

    QPointer<QWidget> window_;
    std::vector<Wait*> waits_;
    int refusing_ = 0;
};

template <typename Engine, typename Result>
std::optional<Result> ExchangeRunner::run(Engine* engine, void (Engine::*finished)(const Result&),
                                          const std::function<bool()>& start, Input input) {
    std::optional<Result> result;
    QEventLoop loop;
    const QMetaObject::Connection done =
        QObject::connect(engine, finished, &loop, [&](const Result& reported) {
            result = reported;
            loop.quit();
        });
    const bool completed = wait(
        loop, start, [&] { return result.has_value(); }, input);
    QObject::disconnect(done);
    if (!completed)
        return std::nullopt;
    return result;
}
