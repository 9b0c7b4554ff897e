#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QVariant>

#include <optional>
#include <vector>

namespace platform {

// Property lists (the XML and binary forms) to and from QVariant.
//
// Value mapping, both ways:
//   string  <-> QString          integer <-> qint64 (int, uint, qlonglong, qulonglong also written)
//   real    <-> double (float)   boolean <-> bool
//   date    <-> QDateTime (UTC)  data    <-> QByteArray
//   array   <-> QVariantList (QStringList also written)
//   dict    <-> QVariantMap (string keys)
// A null or unsupported QVariant (anywhere in the tree) cannot be written. Reading refuses any
// input it cannot prove sound: malformed, truncated, over-deep or carrying types outside this
// mapping (for example the UID of keyed archives) gives std::nullopt.
enum class PropertyListFormat { XML, Binary };

// Deepest nesting of arrays and dictionaries accepted when reading or writing.
inline constexpr int kPropertyListMaxDepth = 512;

// Parses `data`, detecting the format ("bplist00" header means binary, else XML). When `format`
// is given it receives the detected format.
std::optional<QVariant> propertyListFromData(const QByteArray &data,
                                             PropertyListFormat *format = nullptr);

// Serialises `value`; std::nullopt when the tree holds something the mapping has no form for.
std::optional<QByteArray> dataFromPropertyList(const QVariant &value,
                                               PropertyListFormat format = PropertyListFormat::Binary);

// True when `value` (recursively) has a property-list form.
bool isPropertyListValue(const QVariant &value);
// True for the integer values a property list reads back (a real number is not a size or a count).
bool isPropertyListInteger(const QVariant &value);

namespace plist_detail {
// Shared with the keyed archive code, which works on libplist nodes directly. `node` is a
// libplist `plist_t`; these keep <plist/plist.h> out of this header.
void *nodeFromVariant(const QVariant &value, int depth = 0);   // nullptr when not representable
std::optional<QVariant> variantFromNode(const void *node, int depth = 0);
// An array node's items in order, found in one walk: libplist keeps an array as a linked list and
// finds an item by its index from the first one, so reading item after item by index takes time
// in the square of the array's length.
std::vector<void *> arrayItems(const void *node);
// Dates in property lists count seconds from 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDate(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);
// True when the elements of `data` nest at most `maxDepth` deep, counting every element and
// skipping comments, CDATA sections, processing instructions and declarations whole; false as
// well for a closing tag with nothing open and for a construct that never ends. Checked before
// the input reaches the parser, which recurses per level when it frees what it built.
bool xmlNestingWithinLimit(const QByteArray &data, int maxDepth);
// False when `data` holds a NUL byte or a character reference to U+0000 ("&#0;", "&#x00;").
bool xmlFreeOfNulCharacters(const QByteArray &data);
// True when `data` is a structurally sound binary property list: trailer, offset table and every
// object reference in range, dictionary keys strings without NUL characters, no cycles, nesting within `maxDepth` and, with shared objects
// expanded, at most `maxExpandedObjects` objects (the parser copies shared objects).
bool binaryStructureIsSound(const QByteArray &data, int maxDepth, quint64 maxExpandedObjects);
// Parses either form after the checks above; the caller owns the result (freeNode).
void *parseNode(const QByteArray &data, PropertyListFormat *format = nullptr);
void freeNode(void *node);
} // namespace plist_detail

} // namespace platform
