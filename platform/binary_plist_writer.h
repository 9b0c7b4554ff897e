#pragma once

#include <QByteArray>

namespace platform::plist_detail {

// Serialises a libplist tree (`root` is a plist_t) in the binary form ("bplist00"). Equal
// scalars (strings, numbers, identifiers) are stored once, as libplist's writer does, but in
// linear time: libplist's own writer slows down with the square of the object count, which a
// large keyed archive reaches. An empty result when the tree holds a node it cannot write.
QByteArray writeBinaryPropertyList(const void *root);

} // namespace platform::plist_detail
