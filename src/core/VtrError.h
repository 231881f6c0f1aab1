#pragma once

#include <QString>
#include <exception>

// Every failure raised by the program's own code derives from VtrError and carries the exact
// text that is shown to the user.
class VtrError : public std::exception {
  public:
    explicit VtrError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

  private:
    QString message_;
    QByteArray utf8_;
};

// Malformed input: a bad address text, a value out of range.
class ValidationError : public VtrError {
  public:
    using VtrError::VtrError;
};

// A broken contract inside the program (the caller passed something it never should).
class AssertionFailure : public VtrError {
  public:
    using VtrError::VtrError;
};

// A file could not be read or written, or its contents are not what they should be.
class FileError : public VtrError {
  public:
    using VtrError::VtrError;
};

// A configuration file of an older layout could not be converted.
class ConversionError : public VtrError {
  public:
    using VtrError::VtrError;
};

// A bad value in the installation settings.
class SettingsError : public VtrError {
  public:
    using VtrError::VtrError;
};

// A device could not be reached or stopped answering.
class ConnectionError : public VtrError {
  public:
    ConnectionError(QString message, QString address, bool timedOut)
        : VtrError(std::move(message)), address_(std::move(address)), timedOut_(timedOut) {}
    const QString& address() const noexcept { return address_; }
    bool timedOut() const noexcept { return timedOut_; }

  private:
    QString address_;
    bool timedOut_;
};
