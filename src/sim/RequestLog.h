#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

// What a simulated device did with one request. Passwords are never recorded: not here, not in
// the text, not anywhere in the simulator.
struct RequestLogEntry {
    enum class Outcome {
        Answered,        // the request was carried out (or refused by the result code)
        BadCredentials,  // user name or password refused
        NoRights,        // the user may not do this
        TypeMismatch,    // the Header does not fit the device
        BadRequest,      // unknown command, section or index, or an incomplete request
        Ignored,         // a fault kept the device from answering
    };

    QString device;      // "127.0.0.2:41234"
    char command = '?';  // 'C', 'G', 'S', 'H' (discovery hello) or '?' (undecodable)
    int actionOrSection = 0;
    int maskOrIndex = 0;
    QString userName;
    int requestBytes = 0;  // bytes received for the request
    int replyBytes = -1;   // bytes sent back; -1: none
    Outcome outcome = Outcome::Answered;
    QString detail;  // a short note, e.g. "outlets 1,3 on" or "reply cut to 2 bytes"

    // One line for people: device, command, section or action, user, sizes, outcome.
    QString toText() const;
};

QString OutcomeText(RequestLogEntry::Outcome outcome);

// The requests a device received, oldest first. A long-running simulator forgets the older half
// when the log is full, so its memory does not grow with every request.
class RequestLog {
  public:
    static constexpr int kCapacity = 10000;

    void append(const RequestLogEntry& entry) {
        if (entries_.size() >= kCapacity)
            entries_.remove(0, kCapacity / 2);
        entries_.append(entry);
    }
    void clear() { entries_.clear(); }

    const QVector<RequestLogEntry>& entries() const { return entries_; }
    int size() const { return static_cast<int>(entries_.size()); }
    bool isEmpty() const { return entries_.isEmpty(); }
    const RequestLogEntry& last() const { return entries_.last(); }

    // How many requests carried the command (and, when given, the action or section).
    int count(char command, int actionOrSection = -1) const;
    // The whole log as text, one line per request.
    QString toText() const;

  private:
    QVector<RequestLogEntry> entries_;
};
