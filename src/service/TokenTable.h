#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// What a client may do: read statuses, operate outlets and reboots, or everything.
enum class Role { Read = 1, Operate = 2, Admin = 3 };

// "read", "operate", "admin".
QString RoleName(Role role);
std::optional<Role> RoleNamed(const QString& name);

// Who is asking: the token's name and its role.
struct Caller {
    QString name;
    Role role = Role::Read;
};

// The bearer tokens of the service: one "NAME ROLE SECRET" a line; blank lines and lines that
// begin with '#' are passed over. The file must not be readable or writable by group or others.
class TokenTable {
  public:
    // Reads the tokens file; nullopt with *error set when it cannot be read, is open to others
    // or holds a malformed line (the message names the file and the line, never a secret).
    static std::optional<TokenTable> load(const QString& path, QString* error);

    bool isEmpty() const { return tokens_.empty(); }

    // The caller whose secret `secret` is; every secret is compared, in constant time, so that
    // the answer's time says nothing about the secrets.
    std::optional<Caller> find(const QByteArray& secret) const;

  private:
    struct Token {
        Caller caller;
        QByteArray digest;  // SHA-256 of the secret
    };
    std::vector<Token> tokens_;
};
