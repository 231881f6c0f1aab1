/*
 * Turns each entry into one compact JSON object and sends it to an append-only file and to
 * standard error. When a file is wanted, open has to come before the first write; while file_ is
 * closed, write still reaches standard error. line only builds the text and touches no file.
 */
#include "service/AuditLog.h"

#include <QDateTime>
#include <QJsonDocument>
#include <cstdio>

namespace {

QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

}  // namespace

bool AuditLog::open(const QString& path, QString* error) {
    if (path.isEmpty())
        return true;
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        *error =
            QStringLiteral("the audit log %1 cannot be opened: %2").arg(path, file_.errorString());
        return false;
    }
    // The log says who switched what: it is no one else's business.
    file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

QByteArray AuditLog::line(const Entry& entry) {
    // QJsonObject keeps its keys sorted, so they appear in alphabetical order in the log, not in
    // the order given here.
    const QJsonObject object{
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("client"), entry.client},
        {QStringLiteral("token"), TextOrNull(entry.token)},
        {QStringLiteral("bar"), TextOrNull(entry.bar)},
        {QStringLiteral("outlets"), TextOrNull(entry.outlets)},
        {QStringLiteral("action"), entry.action},
        {QStringLiteral("result"), entry.result},
        {QStringLiteral("durationMs"), entry.durationMs},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void AuditLog::write(const Entry& entry) {
    // Compact JSON escapes line breaks inside strings, so an entry fills exactly one line whatever
    // its texts hold.
    const QByteArray text = line(entry) + '\n';
    if (file_.isOpen()) {
        file_.write(text);
        file_.flush();
    }
    std::fputs(text.constData(), stderr);
    std::fflush(stderr);
}
