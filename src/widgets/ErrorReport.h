#pragma once

#include <QString>
#include <exception>
#include <utility>

class QWidget;

// The program-wide error report: what a UI handler does not handle itself ends up here. A
// connection that timed out beeps and shows "Could not connect to " and the device's address;
// every other error is shown with its own message in the standard error box (through
// MessageBox). Exceptions never cross the Qt event loop: each handler entry point runs its body
// through run() or connects a guarded() functor.
class ErrorReport {
  public:
    // Makes `owner` (the main window) the parent of the report's boxes.
    static void install(QWidget* owner);
    static bool installed();

    // The text the report shows for an error; empty for no error.
    static QString messageFor(const std::exception_ptr& error);
    // Shows one error. Never throws.
    static void report(const std::exception_ptr& error) noexcept;
    // Shows the exception being handled; call only inside a catch block.
    static void reportCurrent() noexcept;

    // Runs a handler body; anything it throws is reported. True when the body completed.
    template <typename Body>
    static bool run(Body&& body) noexcept {
        try {
            std::forward<Body>(body)();
            return true;
        } catch (...) {
            reportCurrent();
            return false;
        }
    }

    // Wraps a handler for connect(): the functor runs through run() with the signal's arguments.
    template <typename Handler>
    static auto guarded(Handler handler) {
        return [handler = std::move(handler)](auto&&... args) mutable {
            run([&] { handler(std::forward<decltype(args)>(args)...); });
        };
    }
};
