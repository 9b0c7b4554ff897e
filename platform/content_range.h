#pragma once

#include <QString>

#include <optional>

namespace platform {

// A "Content-Range: bytes first-last/total" value (total -1 for "*").
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = -1;
};

// Strict parse: unit "bytes", decimal numbers without sign that fit in 63 bits, first <= last,
// last < total when the total is known. Anything else gives std::nullopt.
std::optional<ContentRange> parseContentRange(const QString &value);

} // namespace platform
