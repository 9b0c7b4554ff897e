#pragma once

#include <QByteArray>

#include <optional>

class QDateTime;
class QVariant;

namespace platform::plist_detail {

// Serialises a libplist tree (`root` is a plist_t) in the binary form ("bplist00"). Equal
// scalars (strings, numbers, identifiers) are stored once, as libplist's writer does, but in
// linear time: libplist's own writer slows down with the square of the object count, which a
// large keyed archive reaches. An empty result when the tree holds a node it cannot write.
QByteArray writeBinaryPropertyList(const void *root);
// The same for the tree that nodeFromVariant() would build from `root`, written straight from the
// values (no libplist tree, whose dictionaries look up every key they are given: a map of many
// thousand entries took the square of its size). Empty when a value has no property-list form.
QByteArray writeBinaryPropertyList(const QVariant &root);

// A date as a property list stores it: whole seconds since 2001-01-01 UTC and the microseconds
// after them (libplist's date node); none for an invalid date or one beyond 32-bit seconds.
struct ReferenceDateParts {
    qint32 seconds = 0;
    qint32 microseconds = 0;
};
std::optional<ReferenceDateParts> referenceDateParts(const QDateTime &date);

} // namespace platform::plist_detail
