#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>
#include <optional>

// One line of JSON per action, refused attempt and configuration read, appended to the audit
// log and flushed at once, and the same line on standard error for the journal. What goes in is
// chosen by the caller from the keys below; never a password, token or configuration secret.
class AuditLog {
  public:
    // What one line records.
    struct Entry {
        QString client;  // the client's address
        QString token;   // the token's name; empty: none
        QString bar;
        QString outlets;  // empty: none
        QString action;   // "on", "reboot", "status", ...
        QString result;   // "ok", or the error's kind
        qint64 durationMs = 0;
    };

    // An empty path: standard error only. Returns false and sets *error when the file cannot be
    // opened for appending.
    bool open(const QString& path, QString* error);
    void write(const Entry& entry);

    // The line of an entry (without the line end).
    static QByteArray line(const Entry& entry);

  private:
    QFile file_;
};
