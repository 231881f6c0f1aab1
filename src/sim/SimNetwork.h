#pragma once

#include <QHostAddress>
#include <QString>

// The simulator talks only on loopback: 127.0.0.0/8. Throws ValidationError for anything else.
void RequireLoopback(const QHostAddress& address);

// The text as a loopback IPv4 address; throws ValidationError naming `what` otherwise.
QHostAddress LoopbackAddress(const QString& text, const QString& what);
