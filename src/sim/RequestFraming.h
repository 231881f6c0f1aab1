#pragma once

#include <QByteArray>

#include "protocol/Protocol.h"

// Requests carry no length: a device decrypts the first three blocks, learns the command and
// section from them and so how many bytes belong to the request.
struct FramedRequest {
    enum class Kind {
        NeedMore,  // too few bytes to know or to complete the first request
        Unknown,   // the first blocks name a command or section no device knows
        Complete,  // `wire` holds the first whole request, taken off the buffer
    };
    Kind kind = Kind::NeedMore;
    QByteArray wire;
    // Unknown: what the first blocks said.
    Protocol::DecodedRequest header;
};

// Bytes from the header's three blocks on: enough to know the request's length.
constexpr int kFramedHeaderSize = 48;

// Takes the first whole request off the front of `buffer`; anything else leaves it as it is.
FramedRequest TakeRequest(QByteArray& buffer);
