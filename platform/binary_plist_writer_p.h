#pragma once

// What the binary property-list writers share: the encoding of objects and the flattener that
// collects a file's objects in memory (a streamed builder starts with one, see
// binary_plist_stream.cpp).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <cstring>
#include <unordered_set>
#include <vector>

namespace platform::plist_detail {

// One object of the file. A scalar's encoded bytes lie in the flattener's byte store; a
// container's references (arrays: items; dictionaries: keys then values) in its reference store.
struct Entry {
    qsizetype from = 0;  // first byte or first reference
    qsizetype count = 0; // bytes of a scalar; references of a container
    char marker = 0;     // 0xA0 array, 0xD0 dictionary, 0 for scalars
    bool closed = false; // a container's references are known
};

inline int bytesFor(quint64 value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFULL)
        return 4;
    return 8;
}

inline char sizeNibble(int bytes) { return char(bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3); }

inline void appendBigEndian(QByteArray &out, quint64 value, int bytes)
{
    char buffer[8] = {};
    for (int i = 0; i < bytes; ++i)
        buffer[i] = char((value >> (8 * (bytes - 1 - i))) & 0xFF);
    out.append(buffer, bytes);
}

inline void appendCount(QByteArray &out, char marker, quint64 count)
{
    if (count < 15) {
        out.append(char(marker | char(count)));
        return;
    }
    out.append(char(marker | 0x0F));
    const int bytes = bytesFor(count);
    out.append(char(0x10 | sizeNibble(bytes)));
    appendBigEndian(out, count, bytes);
}

inline void appendInteger(QByteArray &out, quint64 value)
{
    const int bytes = bytesFor(value);
    out.append(char(0x10 | sizeNibble(bytes)));
    appendBigEndian(out, value, bytes);
}

inline void appendDouble(QByteArray &out, char marker, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    out.append(marker);
    appendBigEndian(out, bits, 8);
}

inline void appendString(QByteArray &out, const char *text, quint64 length)
{
    bool ascii = true;
    for (quint64 i = 0; i < length && ascii; ++i)
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (ascii) {
        appendCount(out, char(0x50), length);
        out.append(text, qsizetype(length));
        return;
    }
    const QString string = QString::fromUtf8(text, qsizetype(length));
    appendCount(out, char(0x60), quint64(string.size()));
    for (const QChar c : string)
        appendBigEndian(out, c.unicode(), 2);
}

inline QByteArray beforeNul(const QByteArray &bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

class Flattener {
public:
    std::vector<Entry> entries;
    QByteArray bytes;            // the scalars' encoded forms, one after another
    std::vector<quint32> refs;   // the containers' references, one container after another
    bool failed = false;

    Flattener() : m_known(64, KnownHash{ScalarHash{&bytes}}, KnownEqual{ScalarEqual{&bytes}}) {}

    // `node` is a libplist node (plist_t).
    quint32 add(void *node, int depth);
    // The same tree as nodeFromVariant() would build, flattened without building it: strings and
    // keys end at their first NUL character, as there; a value that has no property-list form
    // fails the whole write.
    quint32 addVariant(const QVariant &value, int depth);

private:
    // Equal scalars are stored once: a scalar is encoded at the end of the byte store and taken
    // back when an equal one is already there.
    struct ScalarHash {
        const QByteArray *store;
        size_t operator()(const Entry &entry) const
        {
            return qHash(QByteArrayView(store->constData() + entry.from, entry.count));
        }
    };
    struct ScalarEqual {
        const QByteArray *store;
        bool operator()(const Entry &a, const Entry &b) const
        {
            return a.count == b.count && std::memcmp(store->constData() + a.from, store->constData() + b.from, size_t(a.count)) == 0;
        }
    };
    struct Known {
        Entry entry;
        quint32 index;
    };
    struct KnownHash {
        ScalarHash hash;
        size_t operator()(const Known &known) const { return hash(known.entry); }
    };
    struct KnownEqual {
        ScalarEqual equal;
        bool operator()(const Known &a, const Known &b) const { return equal(a.entry, b.entry); }
    };

public:
    // For the builder below as for add(): a container's entry (its references come at close()),
    // and scalars stored once each.
    quint32 reserve(char marker)
    {
        Entry entry;
        entry.marker = marker;
        entries.push_back(entry);
        return quint32(entries.size() - 1);
    }

    void close(quint32 index, const std::vector<quint32> &first, const std::vector<quint32> &second)
    {
        Entry &entry = entries[index];
        entry.from = qsizetype(refs.size());
        entry.count = qsizetype(first.size() + second.size());
        entry.closed = true;
        refs.insert(refs.end(), first.begin(), first.end());
        refs.insert(refs.end(), second.begin(), second.end());
    }

    // The scalar encoded from `from` to the end of the byte store.
    quint32 scalarFrom(qsizetype from)
    {
        Known candidate{Entry{from, bytes.size() - from, 0}, quint32(entries.size())};
        const auto [at, added] = m_known.insert(candidate);
        if (!added) {
            bytes.truncate(from);
            return at->index;
        }
        entries.push_back(candidate.entry);
        return candidate.index;
    }

    quint32 string(const char *text, quint64 length)
    {
        const qsizetype from = bytes.size();
        appendString(bytes, text, length);
        return scalarFrom(from);
    }

    quint32 utf8(const QByteArray &text)
    {
        const qsizetype nul = text.indexOf('\0');
        return string(text.constData(), quint64(nul < 0 ? text.size() : nul));
    }

    quint32 integer(quint64 value)
    {
        const qsizetype from = bytes.size();
        appendInteger(bytes, value);
        return scalarFrom(from);
    }

    quint32 real(char marker, double value)
    {
        const qsizetype from = bytes.size();
        appendDouble(bytes, marker, value);
        return scalarFrom(from);
    }

    quint32 boolean(bool value)
    {
        const qsizetype from = bytes.size();
        bytes.append(value ? char(0x09) : char(0x08));
        return scalarFrom(from);
    }

    quint32 uid(quint64 value)
    {
        const qsizetype from = appendUid(value);
        return scalarFrom(from);
    }

    // A UID, stored once per value as every scalar is, but remembered by its value: an archive's
    // identifiers count up from 0, so a plain table finds them where the store's hash set would
    // hold one node for each (most of an archive's distinct scalars are its references).
    quint32 denseUid(quint64 value)
    {
        if (value >= kDenseUids)
            return uid(value);
        if (value >= m_uids.size())
            m_uids.resize(size_t(value) + 1 + m_uids.size() / 2, 0);
        quint32 &known = m_uids[size_t(value)];
        if (!known) {
            const qsizetype from = appendUid(value);
            entries.push_back(Entry{from, bytes.size() - from, 0});
            known = quint32(entries.size()); // the index plus one: 0 is "not yet"
        }
        return known - 1;
    }

    quint32 data(const char *content, quint64 length)
    {
        const qsizetype from = bytes.size();
        appendCount(bytes, char(0x40), length);
        if (length)
            bytes.append(content, qsizetype(length));
        return scalarFrom(from);
    }

    // The stream takes over the scalars already known when it starts writing to its file.
    friend class PlistStream;

private:
    static constexpr quint64 kDenseUids = quint64(1) << 24;

    qsizetype appendUid(quint64 value)
    {
        const int size = bytesFor(value);
        const qsizetype from = bytes.size();
        bytes.append(char(0x80 | (size - 1)));
        appendBigEndian(bytes, value, size);
        return from;
    }

    std::unordered_set<Known, KnownHash, KnownEqual> m_known;
    std::vector<quint32> m_uids; // by value below kDenseUids: the entry's index plus one
};

// The whole file, from the flattened objects, with `top` as its root object.
QByteArray serialise(const Flattener &flat, quint32 top);

} // namespace platform::plist_detail
