#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The texts shown for the 2-byte result codes that answer the Header upload and the reboot, and
// for a device that stays silent. Shared by the reboot and the upload.
namespace ResultMessages {

constexpr const char* kTypeMismatch = "Type Mismatch";
constexpr const char* kBadCredentials = "Username or Password is incorrect";
constexpr const char* kNoRights = "Invalid user rights";

// The message for a refusal code 1..3; nullopt for 0 and for codes without a meaning.
std::optional<QString> ForCode(quint16 code);

// No reply to the Header exchange or the reboot: "No Response from Voltaro XXXX " + address.
QString NoResponseToHeader(const QString& address);
// No reply to one section of an upload: "No Response from Voltaro " + address.
QString NoResponseToSection(const QString& address);
// The title a dialog takes after a wait timed out: "Time Out " + the elapsed milliseconds.
QString TimeOutTitle(int elapsedMs);

}  // namespace ResultMessages
