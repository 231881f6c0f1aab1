/*
 * Turns a caught exception into a text and shows it in an error box. The exception in flight goes
 * to report, which decides on the beep and gets the wording from messageFor; both rethrow it to
 * learn its type. The parent of the boxes sits in one program-wide state that install sets.
 */
#include "widgets/ErrorReport.h"

#include <QPointer>
#include <QWidget>

#include "core/VtrError.h"
#include "widgets/MessageBox.h"

namespace {

struct State {
    // Becomes null when the widget is destroyed, so a late report passes no parent instead of a
    // dangling pointer.
    QPointer<QWidget> owner;
    bool installed = false;
};

State& state() {
    static State instance;
    return instance;
}

const QString kUnknownError = QStringLiteral("An unknown error occurred.");

}  // namespace

void ErrorReport::install(QWidget* owner) {
    state().owner = owner;
    state().installed = true;
}

bool ErrorReport::installed() {
    return state().installed;
}

QString ErrorReport::messageFor(const std::exception_ptr& error) {
    if (!error)
        return QString();
    try {
        // Handlers are tried from top to bottom, so a ConnectionError has its address added before
        // a broader handler can take it.
        std::rethrow_exception(error);
    } catch (const ConnectionError& e) {
        if (e.timedOut())
            return QStringLiteral("Could not connect to ") + e.address();
        // The socket layer's text alone ("Connection refused") does not say which device.
        if (!e.address().isEmpty() && !e.message().contains(e.address()))
            return e.message() + QStringLiteral(" (") + e.address() + QLatin1Char(')');
        return e.message();
    } catch (const VtrError& e) {
        return e.message();
    } catch (const std::exception& e) {
        const QString text = QString::fromLocal8Bit(e.what());
        return text.isEmpty() ? kUnknownError : text;
    } catch (...) {
        return kUnknownError;
    }
}

void ErrorReport::report(const std::exception_ptr& error) noexcept {
    if (!error)
        return;
    try {
        bool timedOut = false;
        try {
            std::rethrow_exception(error);
        } catch (const ConnectionError& e) {
            // Any other type leaves the flag false and is swallowed by the inner catch, so the box
            // still appears, without a beep.
            timedOut = e.timedOut();
        } catch (...) {
        }
        MessageBox::error(messageFor(error),
                          timedOut ? MessageBox::Beep::Yes : MessageBox::Beep::No,
                          state().owner.data());
    } catch (...) {
        // Showing the report failed (out of memory): there is nothing left to show it with.
    }
}

void ErrorReport::reportCurrent() noexcept {
    report(std::current_exception());
}
