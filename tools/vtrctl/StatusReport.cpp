/*
 * Turns the results of finished status jobs into text or JSON and combines their exit codes.
 * PrintResults goes through the jobs in order, sends failed ones to ErrorJson or a "failed" line
 * and successful ones to Json or Text. Both forms look state codes up through LookOfOutletState,
 * so they agree on which codes have a name.
 */
#include "StatusReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "StatusJob.h"

namespace StatusReport {

QJsonValue CurrentValue(float amperes) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(amperes))
        return QJsonValue(QJsonValue::Null);
    char text[32] = {};
    // Widening 3.2f directly would give 3.2000000476837. Instead to_chars writes the shortest
    // text, "3.2", and strtod reads that as the double nearest to 3.2. The last byte of the zeroed
    // buffer is kept out of the range because strtod needs a terminating zero.
    const std::to_chars_result r = std::to_chars(std::begin(text), std::end(text) - 1, amperes);
    if (r.ec != std::errc())
        return QJsonValue(static_cast<double>(amperes));
    return QJsonValue(std::strtod(text, nullptr));
}

QString StateText(quint8 code) {
    if (const OutletStateLook* look = LookOfOutletState(code))
        return QString::fromLatin1(look->text);
    return QStringLiteral("code %1").arg(code);
}

QJsonObject Json(const DeviceVerbs::Host& host, const StatusResult& status) {
    QJsonArray outlets;
    for (const OutletRow& row : status.rows) {
        // A code without a name gives a null state here, where StateText would give "code 7"; the
        // number itself is in "code" either way.
        const OutletStateLook* look = LookOfOutletState(row.stateCode);
        outlets.append(QJsonObject{
            {QStringLiteral("outlet"), row.outlet},
            {QStringLiteral("name"), row.name},
            {QStringLiteral("state"),
             look ? QJsonValue(QString::fromLatin1(look->text)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("code"), row.stateCode},
        });
    }
    return QJsonObject{
        {QStringLiteral("host"), host.given},
        {QStringLiteral("address"), host.address()},
        {QStringLiteral("device"), status.deviceName},
        {QStringLiteral("identity"), status.identity.toHex()},
        {QStringLiteral("currentA"), CurrentValue(status.currentA)},
        {QStringLiteral("currentB"),
         status.hasInputB ? CurrentValue(status.currentB) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("delay"), status.delaySeconds},
        {QStringLiteral("cycle"), status.cycleSeconds},
        {QStringLiteral("outlets"), outlets},
    };
}

QJsonObject ErrorJson(const DeviceVerbs::Host& host, const QString& error) {
    return QJsonObject{
        {QStringLiteral("host"), host.given},
        {QStringLiteral("address"), host.address()},
        {QStringLiteral("error"), error},
    };
}

QString Text(const DeviceVerbs::Host& host, const StatusResult& status) {
    using DeviceVerbs::Printable;
    QString text;
    QTextStream s(&text);
    s << DeviceVerbs::HostLabel(host) << ": \"" << Printable(status.deviceName) << "\", identity "
      << status.identity.toHex() << "\n";
    s << "  Current A: " << StatusResult::FormatCurrent(status.currentA).trimmed() << " A";
    if (status.hasInputB)
        s << "   Current B: " << StatusResult::FormatCurrent(status.currentB).trimmed() << " A";
    s << "\n  Delay: " << status.delaySeconds << " s   Cycle: " << status.cycleSeconds << " s\n";
    if (status.rows.empty()) {
        s << "  No outlets present.\n";
        return text;
    }
    s << "  OUTLET  " << QStringLiteral("NAME").leftJustified(22) << "STATE\n";
    for (const OutletRow& row : status.rows) {
        // The widths match the header: "OUTLET  " is 8 characters and NAME is padded to 22. A
        // longer name is not cut, so a name of 25 characters moves its state 3 columns to the
        // right.
        s << "  " << QString::number(row.outlet).leftJustified(8)
          << Printable(row.name).leftJustified(22) << StateText(row.stateCode) << "\n";
    }
    return text;
}

int PrintResults(CliContext& ctx, const std::vector<StatusJob*>& jobs, bool json,
                 const QString& heading) {
    QJsonArray array;
    for (const StatusJob* job : jobs) {
        const DeviceVerbs::Host& host = job->host();
        // This check must come before status() is dereferenced below. A failed host still gets its
        // entry on standard output, so the output covers every job even when standard error goes
        // elsewhere.
        if (!job->outcome().ok()) {
            ctx.err << "vtrctl: " << DeviceVerbs::HostLabel(host) << ": " << job->outcome().error
                    << "\n";
            if (json)
                array.append(ErrorJson(host, job->outcome().error));
            else
                ctx.out << DeviceVerbs::HostLabel(host) << ": failed: " << job->outcome().error
                        << "\n";
            continue;
        }
        if (json) {
            array.append(Json(host, *job->status()));
        } else {
            if (!heading.isEmpty())
                ctx.out << DeviceVerbs::HostLabel(host) << ": " << heading << "\n";
            ctx.out << Text(host, *job->status());
        }
    }
    if (json) {
        // With --json every job has appended exactly one entry, so a single job has its object at
        // index 0. No jobs at all give an empty array.
        const QJsonDocument doc =
            jobs.size() == 1 ? QJsonDocument(array.at(0).toObject()) : QJsonDocument(array);
        ctx.out << QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
    }
    ctx.err.flush();
    // A vector of StatusJob pointers does not convert to a vector of base pointers, so the
    // elements are converted one by one.
    std::vector<DeviceVerbs::DeviceJob*> all(jobs.begin(), jobs.end());
    return DeviceVerbs::CombinedExitCode(all);
}

}  // namespace StatusReport
