#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "protocol/Protocol.h"
#include "protocol/WireBytes.h"

// Runs the event loop until `done()` holds or `limitMs` have passed; returns done(). A 10 ms
// tick wakes the loop, so the wait is bounded without spinning.
template <typename Done>
bool RunUntil(Done done, int limitMs) {
    QTimer tick;
    tick.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Lets `ms` pass with the event loop running (for late events that must not come).
inline void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
}

inline const Protocol::Credentials& TestCredentials() {
    static const Protocol::Credentials credentials{QStringLiteral("admin"),
                                                   QStringLiteral("s3cret")};
    return credentials;
}

// The 45-byte request header written out by hand for TestCredentials().
inline QByteArray HandHeader(char command, int section, int index) {
    return HandBytes(45, {{0, QByteArray(1, command)},
                          {1, QByteArray("admin")},
                          {22, QByteArray("s3cret")},
                          {43, Byte(section)},
                          {44, Byte(index)}});
}

// A plaintext request as it must look after decryption on the wire: zero-filled to its block.
inline QByteArray Padded(const QByteArray& plain) {
    QByteArray out = plain;
    out.append(QByteArray((16 - plain.size() % 16) % 16, '\0'));
    return out;
}
