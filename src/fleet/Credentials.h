#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "fleet/FleetHost.h"

// Where the login for a bar comes from. The user name: the one given, else the one saved for the
// bar in the store, else the settings' default. The password: a password file, else a password
// script, else the environment variable VTR_PASSWORD, else the one saved for the bar (when its
// user name is the one used), else a prompt. Passwords are never taken from a command line.
struct CredentialSources {
    // The environment variable that may hold the password.
    static constexpr const char* kPasswordVariable = "VTR_PASSWORD";

    std::optional<QString> userName;  // given for every bar (-u NAME, login=)
    QString defaultUserName;          // the settings' defaultUserName
    QString passwordFile;             // empty: none
    QString passwordScript;           // a command line; empty: none
    // Asks for the password of `user` at the bar `hostLabel`; nullopt when it cannot (no
    // terminal) or nothing was typed. Asked once per user name. Empty: no prompt.
    std::function<std::optional<QString>(const QString& user, const QString& hostLabel)> prompt;
    // What a host without a user name or password is told to give, after "no user name; " and
    // "no password for user \"NAME\"; ".
    QString userHint = QStringLiteral("give a user name");
    QString passwordHint = QStringLiteral("give a password file or script, or set VTR_PASSWORD");
};

// Why the common password could not be had: a file that cannot be read is a file error, the
// rest are usage errors.
struct CredentialProblem {
    bool fileError = false;
    QString message;
};

// The password that serves every bar: from the password file (its first line), else the script
// (the first line it prints), else VTR_PASSWORD. nullopt with problem->message empty when none of
// them is given; with it set when the one given fails.
std::optional<QString> CommonPassword(const CredentialSources& sources, CredentialProblem* problem);

// The first line of a password file, at most 4 KiB read; nullopt with *problem set when it cannot
// be read or holds no password.
std::optional<QString> ReadPasswordFile(const QString& path, CredentialProblem* problem);

// Gives hosts their logins, asking at most once per user name.
class CredentialAssigner {
  public:
    CredentialAssigner(CredentialSources sources, std::optional<QString> commonPassword)
        : sources_(std::move(sources)), common_(std::move(commonPassword)) {}

    // Gives a host that is not failed its login; a host left without a user name or a password
    // fails (kind usage).
    void assign(FleetHost& host);
    // For a host whose store record is not known yet (its name is still to be looked up): asks
    // now for the password a prompt would give it later, so that no prompt interrupts the run.
    void prepare(const FleetHost& host);

  private:
    std::optional<QString> prompted(const QString& user, const QString& hostLabel);

    CredentialSources sources_;
    std::optional<QString> common_;
    QHash<QString, std::optional<QString>> prompted_;
};

// Gives each host that is not failed its login (CredentialAssigner). A host left without a user
// name or a password fails (kind usage) on its own; the others keep theirs.
void AssignCredentials(std::vector<FleetHost>& hosts, const CredentialSources& sources,
                       const std::optional<QString>& commonPassword);
