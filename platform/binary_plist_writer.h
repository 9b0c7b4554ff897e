#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

// Where a streamed property list goes: its bytes in file order, a bounded piece at a time. False
// (a full disk, say) fails the builder; nothing more is written.
using PlistSink = std::function<bool(QByteArrayView bytes)>;
// Reads back `size` bytes that the sink took, from `offset` in the file. False when they cannot be
// read.
using PlistReadBack = std::function<bool(quint64 offset, char *into, qsizetype size)>;

// When a streamed builder starts writing to its sink, and what it remembers then (see below).
// Under the limits a file is as compact as in memory (references as narrow as its object count
// allows); a streamed one takes four bytes a reference, as files past 65,535 objects do anyway.
struct PlistStreamLimits {
    quint64 objects = 4095;
    qsizetype bytes = 256 * 1024;
    qsizetype rememberedBytes = 1024 * 1024;
};

// Builds a binary property list one object at a time, without a tree in between: scalars are
// stored once each (equal ones share their object, as above), and a container's reference is
// known when it is opened, its items given when it closes. The keyed archiver writes through it.
//
// Built for a sink, the objects stay in memory while the file is small (it is then written whole
// by finishStream(), byte for byte as finish() would make it). Past PlistStreamLimits::objects objects
// or PlistStreamLimits::bytes bytes, every object goes to the sink as soon as it is complete (a scalar
// when made, a container when closed) with four-byte references, and what is kept is a fixed cost
// per object (its place in the file; an archive identifier's object) and at most
// PlistStreamLimits::rememberedBytes of scalars. Past that budget, a builder that can read its file
// back keeps a hash, a place and a length for each further scalar (16 to 40 bytes) and compares an
// equal-looking one with the bytes in the file, so every equal scalar is still stored once; one
// that cannot writes such scalars again, which costs bytes in the file and nothing else.
class BinaryPlistBuilder {
public:
    using StreamLimits = PlistStreamLimits;

    BinaryPlistBuilder();
    explicit BinaryPlistBuilder(PlistSink sink, StreamLimits limits = {}, PlistReadBack readBack = {});
    ~BinaryPlistBuilder();
    BinaryPlistBuilder(const BinaryPlistBuilder &) = delete;
    BinaryPlistBuilder &operator=(const BinaryPlistBuilder &) = delete;

    quint32 string(QByteArrayView utf8); // up to its first NUL character, as a libplist string node
    quint32 integer(quint64 value);      // a signed value as its 64-bit pattern, as libplist stores it
    quint32 real(double value);
    quint32 date(double secondsSinceReferenceDate);
    quint32 boolean(bool value);
    quint32 data(QByteArrayView bytes);
    quint32 uid(quint64 value);
    quint32 openArray();
    quint32 openDictionary();
    void closeArray(quint32 array, const std::vector<quint32> &items);
    // Keys and values pair up by position.
    void closeDictionary(quint32 dictionary, const std::vector<quint32> &keys, const std::vector<quint32> &values);
    // The file with `top` as its root object (a builder without a sink).
    QByteArray finish(quint32 top) const;
    // The rest of the file with `top` as its root object, to the sink. False when the sink refused
    // bytes, a container was left open or the file outgrew four-byte offsets.
    bool finishStream(quint32 top);
    // True once objects went to the sink before finishStream().
    bool streaming() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A date as a property list stores it: whole seconds since 2001-01-01 UTC and the microseconds
// after them (libplist's date node); none for an invalid date or one beyond 32-bit seconds.
struct ReferenceDateParts {
    qint32 seconds = 0;
    qint32 microseconds = 0;
};
std::optional<ReferenceDateParts> referenceDateParts(const QDateTime &date);

} // namespace platform::plist_detail
