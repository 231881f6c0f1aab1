#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// Shared by the fuzz targets: the Qt application object, a scratch folder and a check that stops
// the run with a message when an invariant breaks (libFuzzer then keeps the input as a crash).

// Creates the application object once (a widget application when `widgets`, on the offscreen
// platform), so that timers, files and widgets work inside a target.
void FuzzStartQt(bool widgets = false);

// The input as a byte array (copied: targets may keep or change it).
QByteArray FuzzBytes(const uint8_t* data, size_t size);

// Writes `bytes` to a file of this process's scratch folder and returns its path; the file is
// replaced by each call with the same name.
QString FuzzWriteFile(const QString& name, const QByteArray& bytes);

// What a file holding `plain` looks like under the installation's key: each `chunk` bytes
// encrypted on their own (the last chunk zero-filled to whole blocks), cut to plain's length as
// files of earlier releases are. The fuzzer then mutates the plaintext, not ciphertext.
QByteArray FuzzEncrypted(const QByteArray& plain, int chunk);

// Whether the address rules take `text` (they throw for anything else).
bool FuzzValidAddress(const QString& text);

// Stops the run with "broken: what" when `ok` is false.
void FuzzCheck(bool ok, const char* what);
