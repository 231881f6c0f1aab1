#pragma once

#include <QFile>
#include <QString>
#include <QTextStream>

#include "FenceParameters.h"

// Where the agent's messages go: errors and warnings to standard error unless quiet, the steps
// of a verbose run to standard error, and all of them to the debug file when one is given. Every
// line starts with "fence_vtr: ". Nothing written here ever holds a password.
class FenceLog {
  public:
    explicit FenceLog(QTextStream& err) : err_(err) {}

    // Takes verbose and quiet from the parameters as given; a value of the wrong form counts as
    // not given here (the request's check reports it).
    void configure(const RawOptions& options);

    // Opens the debug file for appending: a new file readable and writable by its owner only;
    // an existing one must be a regular file of this user with no other name, so that a link
    // planted in a shared folder cannot make the agent write elsewhere. False with *error set.
    bool openDebugFile(const QString& path, QString* error);

    void step(const QString& text);
    void warning(const QString& text);
    void error(const QString& text);
    // A line the agent printed on standard output, for the debug file.
    void printed(const QString& line);

  private:
    void toDebugFile(const QString& text);

    QTextStream& err_;
    QFile debugFile_;
    bool verbose_ = false;
    bool quiet_ = false;
};
