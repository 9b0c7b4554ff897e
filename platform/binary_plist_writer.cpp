#include "platform/binary_plist_writer.h"

#include "platform/property_list.h"

#include <QDateTime>
#include <QHash>
#include <QVariant>
#include <QVector>

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform::plist_detail {

namespace {

struct Entry {
    QByteArray scalar;      // the encoded object, for scalars
    char marker = 0;        // 0xA0 array, 0xD0 dictionary, 0 for scalars
    QVector<quint32> refs;  // arrays: items; dictionaries: keys then values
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

void appendBigEndian(QByteArray &out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

void appendCount(QByteArray &out, char marker, quint64 count)
{
    if (count < 15) {
        out.append(char(marker | char(count)));
        return;
    }
    out.append(char(marker | 0x0F));
    const int bytes = bytesFor(count);
    out.append(char(0x10 | (bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3)));
    appendBigEndian(out, count, bytes);
}

QByteArray encodeInteger(quint64 value)
{
    QByteArray out;
    const int bytes = bytesFor(value);
    out.append(char(0x10 | (bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3)));
    appendBigEndian(out, value, bytes);
    return out;
}

QByteArray encodeDouble(char marker, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray out(1, marker);
    appendBigEndian(out, bits, 8);
    return out;
}

QByteArray encodeString(const char *text, quint64 length)
{
    bool ascii = true;
    for (quint64 i = 0; i < length && ascii; ++i)
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    QByteArray out;
    if (ascii) {
        appendCount(out, char(0x50), length);
        out.append(text, qsizetype(length));
        return out;
    }
    const QString string = QString::fromUtf8(text, qsizetype(length));
    appendCount(out, char(0x60), quint64(string.size()));
    for (const QChar c : string)
        appendBigEndian(out, c.unicode(), 2);
    return out;
}

class Flattener {
public:
    QVector<Entry> entries;
    bool failed = false;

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
            QVector<quint32> refs;
            refs.reserve(int(n));
            for (uint32_t i = 0; i < n; ++i)
                refs.append(add(plist_array_get_item(node, i), depth + 1));
            entries[index].refs = std::move(refs);
            return index;
        }
        case PLIST_DICT: {
            const quint32 index = reserve(char(0xD0));
            QVector<quint32> keys, values;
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
                keys.append(scalar(encodeString(key, std::strlen(key))));
                std::free(key);
                values.append(add(value, depth + 1));
            }
            std::free(iter);
            entries[index].refs = keys + values;
            return index;
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char *text = plist_get_string_ptr(node, &length);
            return scalar(encodeString(text ? text : "", text ? length : 0));
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return scalar(encodeInteger(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return scalar(encodeDouble(char(0x23), value));
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return scalar(QByteArray(1, value ? char(0x09) : char(0x08)));
        }
        case PLIST_DATE: {
            int32_t seconds = 0, microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            return scalar(encodeDouble(char(0x33), double(seconds) + double(microseconds) / 1e6));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char *bytes = plist_get_data_ptr(node, &length);
            QByteArray out;
            appendCount(out, char(0x40), bytes ? length : 0);
            if (bytes)
                out.append(bytes, qsizetype(length));
            return scalar(out);
        }
        case PLIST_UID: {
            uint64_t value = 0;
            plist_get_uid_val(node, &value);
            const int bytes = bytesFor(value);
            QByteArray out(1, char(0x80 | (bytes - 1)));
            appendBigEndian(out, value, bytes);
            return scalar(out);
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
            return scalar(encodeUtf8(value.toString().toUtf8()));
        case QMetaType::Bool:
            return scalar(QByteArray(1, value.toBool() ? char(0x09) : char(0x08)));
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::SChar:
            return scalar(encodeInteger(quint64(value.toLongLong())));
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return scalar(encodeInteger(quint64(value.toULongLong())));
        case QMetaType::ULongLong: {
            const qulonglong v = value.toULongLong();
            if (v > qulonglong(std::numeric_limits<qint64>::max())) {
                failed = true;
                return 0;
            }
            return scalar(encodeInteger(v));
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return scalar(encodeDouble(char(0x23), value.toDouble()));
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            QByteArray out;
            appendCount(out, char(0x40), quint64(bytes.size()));
            out.append(bytes);
            return scalar(out);
        }
        case QMetaType::QDateTime: {
            // Whole microseconds since the reference date, as a libplist date node holds them.
            const QDateTime date = value.toDateTime();
            if (!date.isValid()) {
                failed = true;
                return 0;
            }
            const qint64 ms = date.toMSecsSinceEpoch() - kReferenceDateMsecs;
            qint64 seconds = ms / 1000;
            qint64 rest = ms % 1000;
            if (rest < 0) {
                rest += 1000;
                --seconds;
            }
            if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) {
                failed = true;
                return 0;
            }
            return scalar(encodeDouble(char(0x33), double(seconds) + double(rest * 1000) / 1e6));
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const quint32 index = reserve(char(0xA0));
            const QVariantList items = value.toList();
            QVector<quint32> refs;
            refs.reserve(items.size());
            for (const QVariant &item : items)
                refs.append(addVariant(item, depth + 1));
            entries[index].refs = std::move(refs);
            return index;
        }
        case QMetaType::QVariantMap: {
            const quint32 index = reserve(char(0xD0));
            const QVariantMap map = value.toMap();
            QVector<quint32> keys, values;
            keys.reserve(map.size());
            values.reserve(map.size());
            QHash<QByteArray, qsizetype> places; // keys cut short at a NUL may repeat: the last value wins
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const QByteArray key = beforeNul(it.key().toUtf8());
                const quint32 valueRef = addVariant(it.value(), depth + 1);
                const auto known = places.constFind(key);
                if (known != places.cend()) {
                    values[*known] = valueRef;
                    continue;
                }
                places.insert(key, keys.size());
                keys.append(scalar(encodeUtf8(key)));
                values.append(valueRef);
            }
            entries[index].refs = keys + values;
            return index;
        }
        default:
            failed = true;
            return 0;
        }
    }

private:
    static constexpr qint64 kReferenceDateMsecs = 978307200000LL; // 2001-01-01T00:00:00Z since 1970

    static QByteArray beforeNul(const QByteArray &bytes)
    {
        const qsizetype nul = bytes.indexOf('\0');
        return nul < 0 ? bytes : bytes.left(nul);
    }

    static QByteArray encodeUtf8(const QByteArray &bytes)
    {
        const QByteArray text = beforeNul(bytes);
        return encodeString(text.constData(), quint64(text.size()));
    }

    quint32 reserve(char marker)
    {
        Entry entry;
        entry.marker = marker;
        entries.append(entry);
        return quint32(entries.size() - 1);
    }

    quint32 scalar(const QByteArray &encoded)
    {
        const auto known = m_scalars.constFind(encoded);
        if (known != m_scalars.cend())
            return *known;
        Entry entry;
        entry.scalar = encoded;
        entries.append(entry);
        const quint32 index = quint32(entries.size() - 1);
        m_scalars.insert(encoded, index);
        return index;
    }

    QHash<QByteArray, quint32> m_scalars;
};

QByteArray serialise(const Flattener &flat, quint32 top)
{
    const quint64 count = quint64(flat.entries.size());
    const int refSize = bytesFor(count);
    QByteArray out("bplist00");
    QVector<quint64> offsets;
    offsets.reserve(int(count));
    for (const Entry &entry : flat.entries) {
        offsets.append(quint64(out.size()));
        if (!entry.marker) {
            out.append(entry.scalar);
            continue;
        }
        const quint64 items = entry.marker == char(0xD0) ? quint64(entry.refs.size() / 2) : quint64(entry.refs.size());
        appendCount(out, entry.marker, items);
        for (quint32 ref : entry.refs)
            appendBigEndian(out, ref, refSize);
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

} // namespace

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
