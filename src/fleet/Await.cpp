#include "fleet/Await.h"

Awaiter::Awaiter(int timeoutMs) : timeoutMs_(timeoutMs) {
    bound_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; a pause the user asked for (a fence delay) must
    // last at least as long as asked.
    bound_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&bound_, &QTimer::timeout, &loop_, &QEventLoop::quit);
}

void Awaiter::finish() {
    finished_ = true;
    loop_.quit();
}

bool Awaiter::wait() {
    if (finished_)
        return true;
    if (timeoutMs_ >= 0)
        bound_.start(timeoutMs_);
    loop_.exec();
    bound_.stop();
    return finished_;
}

void AwaitPause(int ms) {
    Awaiter(ms).wait();
}
