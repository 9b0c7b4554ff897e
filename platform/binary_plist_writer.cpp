/*
 * Turns a property list, held as a libplist tree or as a QVariant, into the bytes of a binary
 * property list. Both entry points fill a Flattener by recursion: each value becomes an entry with
 * an index, and containers refer to their children by those indexes. serialise() then lays the
 * entries out in index order, followed by the offset table and the trailer. An unsupported value
 * or too deep a nesting sets the flattener's failed flag, and the entry point then returns an
 * empty array instead of a partial file.
 */
#include "platform/binary_plist_writer.h"
#include "platform/binary_plist_writer_p.h"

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

quint32 Flattener::add(void *opaque, int depth)
{
    const plist_t node = static_cast<plist_t>(opaque);
    // Once the flag is set, each further call returns here, so the rest of the tree is not walked.
    // The 0 returned is only a filler, since 0 is also a valid index.
    if (failed || !node || depth > 4096) {
        failed = true;
        return 0;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_ARRAY: {
        // The index is taken before the children are added, so a root container gets index 0. The
        // children's indexes are collected apart and handed over in one go, because nested
        // containers store references of their own meanwhile.
        const quint32 index = reserve(char(0xA0));
        const std::vector<void *> children = arrayItems(node);
        std::vector<quint32> items;
        items.reserve(children.size());
        for (void *child : children)
            items.push_back(add(child, depth + 1));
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
            // libplist signals the end of the dictionary with a null value. The key is a copy the
            // caller must free, on this path too.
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
        // Both parts become one number of seconds: 10 s and 500000 µs give 10.5.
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


// Does for a QVariant what add() does for a libplist node, with its own depth limit. The type must
// match a case exactly: an invalid variant or a QVariantHash fails the whole list.
quint32 Flattener::addVariant(const QVariant &value, int depth)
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
        // A negative number is passed on as its 64-bit two's complement pattern, so -1 arrives as
        // sixteen F digits.
        return integer(quint64(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return integer(quint64(value.toULongLong()));
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // Larger values would have the same 64 bits as a negative number: 2^64 - 1 would look like
        // -1.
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
                    // With the keys "a" and "a\0b", both cut to "a", the second value takes the
                    // first one's place. No key is added, so keys and values stay parallel.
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


QByteArray serialise(const Flattener &flat, quint32 top)
{
    const quint64 count = quint64(flat.entries.size());
    // The highest index is count - 1, so a width that holds the count holds every reference.
    const int refSize = bytesFor(count);
    QByteArray out("bplist00");
    // Only an estimate to avoid regrowth; the array still grows if it is too small.
    out.reserve(8 + flat.bytes.size() + qsizetype(flat.refs.size()) * refSize + qsizetype(count) * 6 + 32);
    std::vector<quint64> offsets;
    offsets.reserve(count);
    for (const Entry &entry : flat.entries) {
        offsets.push_back(quint64(out.size()));
        // No marker means a scalar, already encoded in flat.bytes and copied as it stands.
        if (!entry.marker) {
            out.append(flat.bytes.constData() + entry.from, entry.count);
            continue;
        }
        // A dictionary's references cover keys and values, so 6 of them are written as a count of
        // 3.
        const quint64 items = entry.marker == char(0xD0) ? quint64(entry.count / 2) : quint64(entry.count);
        appendCount(out, entry.marker, items);
        for (qsizetype i = 0; i < entry.count; ++i)
            appendBigEndian(out, flat.refs[size_t(entry.from + i)], refSize);
    }
    const quint64 tableOffset = quint64(out.size());
    // The table lies after all objects, so its own offset is the largest and sets the width for
    // the others.
    const int offsetSize = bytesFor(tableOffset);
    for (quint64 offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    // The trailer is 32 bytes: 6 zeros, 2 widths and 3 eight-byte numbers. A lone true makes 42
    // bytes: 8 of header, 1 object at offset 8, 1 table byte, then these.
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendBigEndian(out, count, 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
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
