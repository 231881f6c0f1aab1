#pragma once

#include <QStringList>
#include <optional>

#include "service/HttpListener.h"

// The fleet page: one static page at "/" and its files under "/ui/", built into the program.
// It needs no token to load; everything it shows it asks of the API with the token its user
// gives it.

// The answer for a path's segments when they name the page or one of its files ("/" or "/ui/..."),
// with the headers that keep the browser to the page's own files (an unknown file under /ui is
// 404); nullopt for any other path.
std::optional<ApiReply> FleetPageReply(const QStringList& segments);
