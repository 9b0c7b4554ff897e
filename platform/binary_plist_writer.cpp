#include "platform/binary_plist_writer.h"

#include "platform/property_list.h"

#include <QDateTime>
#include <QHash>
#include <QVariant>
#include <QVector>

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

namespace platform::plist_detail {

namespace {

// One object of the file. A scalar's encoded bytes lie in the flattener's byte store; a
// container's references (arrays: items; dictionaries: keys then values) in its reference store.
struct Entry {
    qsizetype from = 0;  // first byte or first reference
    qsizetype count = 0; // bytes of a scalar; references of a container
    char marker = 0;     // 0xA0 array, 0xD0 dictionary, 0 for scalars
};

int bytesFor(quint64 value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFULL)
        return 4;
    return 8;
}

char sizeNibble(int bytes) { return char(bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3); }

void appendBigEndian(QByteArray &out, quint64 value, int bytes)
{
    char buffer[8];
    for (int i = 0; i < bytes; ++i)
        buffer[i] = char((value >> (8 * (bytes - 1 - i))) & 0xFF);
    out.append(buffer, bytes);
}

void appendCount(QByteArray &out, char marker, quint64 count)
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

void appendInteger(QByteArray &out, quint64 value)
{
    const int bytes = bytesFor(value);
    out.append(char(0x10 | sizeNibble(bytes)));
    appendBigEndian(out, value, bytes);
}

void appendDouble(QByteArray &out, char marker, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    out.append(marker);
    appendBigEndian(out, bits, 8);
}

void appendString(QByteArray &out, const char *text, quint64 length)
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

QByteArray beforeNul(const QByteArray &bytes)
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

    quint32 add(plist_t node, int depth)
    {
        if (failed || !node || depth > 4096) {
            failed = true;
            return 0;
        }
        switch (plist_get_node_type(node)) {
        case PLIST_ARRAY: {
            const quint32 index = reserve(char(0xA0));
            const uint32_t n = plist_array_get_size(node);
            std::vector<quint32> items;
            items.reserve(n);
            for (uint32_t i = 0; i < n; ++i)
                items.push_back(add(plist_array_get_item(node, i), depth + 1));
            close(index, items, {});
            return index;
        }
        case PLIST_DICT: {
            const quint32 index = reserve(char(0xD0));
            std::vector<quint32> keys, values;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            for (;;) {
                char *key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iter, &key, &value);
                if (!value) {
                    std::free(key);
                    break;
                }
                keys.push_back(string(key, std::strlen(key)));
                std::free(key);
                values.push_back(add(value, depth + 1));
            }
            std::free(iter);
            close(index, keys, values);
            return index;
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char *text = plist_get_string_ptr(node, &length);
            return string(text ? text : "", text ? length : 0);
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return integer(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return real(char(0x23), value);
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return boolean(value != 0);
        }
        case PLIST_DATE: {
            int32_t seconds = 0, microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            return real(char(0x33), double(seconds) + double(microseconds) / 1e6);
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char *data = plist_get_data_ptr(node, &length);
            return this->data(data, data ? length : 0);
        }
        case PLIST_UID: {
            uint64_t value = 0;
            plist_get_uid_val(node, &value);
            return uid(value);
        }
        default:
            failed = true;
            return 0;
        }
    }

    // The same tree as nodeFromVariant() would build, flattened without building it: strings and
    // keys end at their first NUL character, as there; a value that has no property-list form
    // fails the whole write.
    quint32 addVariant(const QVariant &value, int depth)
    {
        if (failed || depth > kPropertyListMaxDepth) {
            failed = true;
            return 0;
        }
        switch (value.typeId()) {
        case QMetaType::QString:
            return utf8(value.toString().toUtf8());
        case QMetaType::Bool:
            return boolean(value.toBool());
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::SChar:
            return integer(quint64(value.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return integer(quint64(value.toULongLong()));
        case QMetaType::ULongLong: {
            const qulonglong v = value.toULongLong();
            if (v > qulonglong(std::numeric_limits<qint64>::max())) {
                failed = true;
                return 0;
            }
            return integer(v);
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return real(char(0x23), value.toDouble());
        case QMetaType::QByteArray: {
            const QByteArray content = value.toByteArray();
            return data(content.constData(), quint64(content.size()));
        }
        case QMetaType::QDateTime: {
            // Whole microseconds since the reference date, as a libplist date node holds them.
            const auto parts = referenceDateParts(value.toDateTime());
            if (!parts) {
                failed = true;
                return 0;
            }
            return real(char(0x33), double(parts->seconds) + double(parts->microseconds) / 1e6);
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const quint32 index = reserve(char(0xA0));
            const QVariantList items = value.toList();
            std::vector<quint32> itemRefs;
            itemRefs.reserve(size_t(items.size()));
            for (const QVariant &item : items)
                itemRefs.push_back(addVariant(item, depth + 1));
            close(index, itemRefs, {});
            return index;
        }
        case QMetaType::QVariantMap: {
            const quint32 index = reserve(char(0xD0));
            const QVariantMap map = value.toMap();
            std::vector<quint32> keys, values;
            keys.reserve(size_t(map.size()));
            values.reserve(size_t(map.size()));
            // A key cut short at a NUL may repeat another (the last value wins); only then are
            // the keys looked up.
            const bool anyNul = std::any_of(map.keyBegin(), map.keyEnd(), [](const QString &key) { return key.contains(QChar(0)); });
            QHash<QByteArray, size_t> places;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const QByteArray key = beforeNul(it.key().toUtf8());
                const quint32 valueRef = addVariant(it.value(), depth + 1);
                if (anyNul) {
                    const auto known = places.constFind(key);
                    if (known != places.cend()) {
                        values[*known] = valueRef;
                        continue;
                    }
                    places.insert(key, keys.size());
                }
                keys.push_back(string(key.constData(), quint64(key.size())));
                values.push_back(valueRef);
            }
            close(index, keys, values);
            return index;
        }
        default:
            failed = true;
            return 0;
        }
    }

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

QByteArray serialise(const Flattener &flat, quint32 top)
{
    const quint64 count = quint64(flat.entries.size());
    const int refSize = bytesFor(count);
    QByteArray out("bplist00");
    out.reserve(8 + flat.bytes.size() + qsizetype(flat.refs.size()) * refSize + qsizetype(count) * 6 + 32);
    std::vector<quint64> offsets;
    offsets.reserve(count);
    for (const Entry &entry : flat.entries) {
        offsets.push_back(quint64(out.size()));
        if (!entry.marker) {
            out.append(flat.bytes.constData() + entry.from, entry.count);
            continue;
        }
        const quint64 items = entry.marker == char(0xD0) ? quint64(entry.count / 2) : quint64(entry.count);
        appendCount(out, entry.marker, items);
        for (qsizetype i = 0; i < entry.count; ++i)
            appendBigEndian(out, flat.refs[size_t(entry.from + i)], refSize);
    }
    const quint64 tableOffset = quint64(out.size());
    const int offsetSize = bytesFor(tableOffset);
    for (quint64 offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendBigEndian(out, count, 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

Flattener &flattener(void *flat) { return *static_cast<Flattener *>(flat); }

} // namespace

BinaryPlistBuilder::BinaryPlistBuilder() : m_flat(new Flattener) {}

BinaryPlistBuilder::~BinaryPlistBuilder() { delete static_cast<Flattener *>(m_flat); }

quint32 BinaryPlistBuilder::string(QByteArrayView utf8)
{
    const void *nul = utf8.isEmpty() ? nullptr : std::memchr(utf8.data(), 0, size_t(utf8.size()));
    const qsizetype length = nul ? static_cast<const char *>(nul) - utf8.data() : utf8.size();
    return flattener(m_flat).string(utf8.data(), quint64(length));
}

quint32 BinaryPlistBuilder::integer(quint64 value) { return flattener(m_flat).integer(value); }

quint32 BinaryPlistBuilder::real(double value) { return flattener(m_flat).real(char(0x23), value); }

quint32 BinaryPlistBuilder::boolean(bool value) { return flattener(m_flat).boolean(value); }

quint32 BinaryPlistBuilder::data(QByteArrayView bytes)
{
    return flattener(m_flat).data(bytes.data(), quint64(bytes.size()));
}

quint32 BinaryPlistBuilder::uid(quint64 value) { return flattener(m_flat).denseUid(value); }

quint32 BinaryPlistBuilder::openArray() { return flattener(m_flat).reserve(char(0xA0)); }

quint32 BinaryPlistBuilder::openDictionary() { return flattener(m_flat).reserve(char(0xD0)); }

void BinaryPlistBuilder::closeArray(quint32 array, const std::vector<quint32> &items)
{
    flattener(m_flat).close(array, items, {});
}

void BinaryPlistBuilder::closeDictionary(quint32 dictionary, const std::vector<quint32> &keys,
                                         const std::vector<quint32> &values)
{
    flattener(m_flat).close(dictionary, keys, values);
}

QByteArray BinaryPlistBuilder::finish(quint32 top) const
{
    return serialise(*static_cast<const Flattener *>(m_flat), top);
}

QByteArray writeBinaryPropertyList(const void *root)
{
    Flattener flat;
    const quint32 top = flat.add(const_cast<plist_t>(root), 0);
    if (flat.failed)
        return {};
    return serialise(flat, top);
}

QByteArray writeBinaryPropertyList(const QVariant &root)
{
    Flattener flat;
    const quint32 top = flat.addVariant(root, 0);
    if (flat.failed)
        return {};
    return serialise(flat, top);
}

} // namespace platform::plist_detail
