/*
 * Serves the page from a fixed table of built-in files. FleetPageReply compares the path's
 * segments with kPageFiles, reads the matching resource and adds the page's headers. Only the
 * table's own resource names are opened, so no text of the request becomes part of a file path.
 */
#include "service/FleetPage.h"

#include <QFile>

namespace {

struct PageFile {
    const char* name;  // under /ui/; "" for the page itself at /
    const char* resource;
    const char* contentType;
};

const PageFile kPageFiles[] = {
    {"", ":/fleetpage/index.html", "text/html; charset=utf-8"},
    {"fleet.js", ":/fleetpage/fleet.js", "text/javascript; charset=utf-8"},
    {"fleet.css", ":/fleetpage/fleet.css", "text/css; charset=utf-8"},
};

// Only the page's own files, no inline script or style, never inside another site's frame.
ApiReply WithPageHeaders(ApiReply reply) {
    // Replaces the whole header list, so anything the reply carried there before is lost.
    reply.headers = {
        {"Content-Security-Policy",
         "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "connect-src 'self'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    };
    return reply;
}

}  // namespace

std::optional<ApiReply> FleetPageReply(const QStringList& segments) {
    const bool underUi = !segments.isEmpty() && segments.at(0) == QLatin1String("ui");
    if (!segments.isEmpty() && !underUi)
        return std::nullopt;
    const QString name = segments.size() == 2 ? segments.at(1) : QString();
    for (const PageFile& file : kPageFiles) {
        // The page needs no segments, a file exactly two. "/ui" has one, so it matches nothing
        // although its name is empty like the page's.
        if (segments.size() != (file.name[0] ? 2 : 0) || name != QLatin1String(file.name))
            continue;
        QFile resource(QString::fromLatin1(file.resource));
        // A resource that cannot be opened ends in the 404 below.
        if (resource.open(QIODevice::ReadOnly))
            return WithPageHeaders(ApiReply{200, file.contentType, resource.readAll()});
    }
    return WithPageHeaders(
        ApiReply{404, "text/plain; charset=utf-8", "No such file of the fleet page.\n"});
}
