#include "platform/property_list.h"

#include <QLoggingCategory>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>

Q_LOGGING_CATEGORY(lcPropertyList, "halvern.platform.plist")

namespace platform {

namespace {

constexpr qint64 kReferenceDateMsecs = 978307200000LL; // 2001-01-01T00:00:00Z since 1970
constexpr qsizetype kMaxInputSize = 512LL * 1024 * 1024;
const QByteArray kBinaryMagic = QByteArrayLiteral("bplist00");

struct NodeDeleter {
    void operator()(void *node) const { if (node) plist_free(static_cast<plist_t>(node)); }
};
using NodePtr = std::unique_ptr<void, NodeDeleter>;

} // namespace

namespace plist_detail {

double secondsSinceReferenceDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceDateMsecs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
        return {};
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateMsecs + qint64(std::llround(seconds * 1000.0)),
                                          QTimeZone::utc());
}

void *nodeFromVariant(const QVariant &value, int depth)
{
    if (depth > kPropertyListMaxDepth)
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(uint64_t(value.toULongLong()));
    case QMetaType::ULongLong: {
        // Integers are read back as signed 64-bit; larger values have no faithful form.
        const qulonglong v = value.toULongLong();
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return nullptr;
        return plist_new_uint(uint64_t(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return nullptr;
        const qint64 ms = date.toMSecsSinceEpoch() - kReferenceDateMsecs;
        qint64 sec = ms / 1000;
        qint64 rest = ms % 1000;
        if (rest < 0) {
            rest += 1000;
            --sec;
        }
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max())
            return nullptr;
        return plist_new_date(int32_t(sec), int32_t(rest * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        NodePtr array(plist_new_array());
        for (const QVariant &item : value.toList()) {
            void *child = nodeFromVariant(item, depth + 1);
            if (!child)
                return nullptr;
            plist_array_append_item(array.get(), child);
        }
        return array.release();
    }
    case QMetaType::QVariantMap: {
        NodePtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            void *child = nodeFromVariant(it.value(), depth + 1);
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child);
        }
        return dict.release();
    }
    default:
        return nullptr;
    }
}

std::optional<QVariant> variantFromNode(const void *constNode, int depth)
{
    plist_t node = const_cast<plist_t>(constNode);
    if (!node || depth > kPropertyListMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return QVariant(v != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(qint64(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        if (!text)
            return QVariant(QString(""));
        return QVariant(QString::fromUtf8(text, qsizetype(length)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *bytes = plist_get_data_ptr(node, &length);
        return QVariant(bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray(""));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const qint64 ms = qint64(sec) * 1000 + qint64(std::llround(usec / 1000.0));
        return QVariant(QDateTime::fromMSecsSinceEpoch(kReferenceDateMsecs + ms, QTimeZone::utc()));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(qsizetype(count));
        for (uint32_t i = 0; i < count; ++i) {
            auto item = variantFromNode(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        if (!iter)
            return std::nullopt;
        bool ok = true;
        for (;;) {
            char *key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, iter, &key, &child);
            if (!child) {
                std::free(key);
                break;
            }
            auto item = key ? variantFromNode(child, depth + 1) : std::nullopt;
            if (item)
                map.insert(QString::fromUtf8(key), *item);
            std::free(key);
            if (!item) {
                ok = false;
                break;
            }
        }
        std::free(iter);
        if (!ok)
            return std::nullopt;
        return QVariant(map);
    }
    default: // keys, UIDs and anything newer have no QVariant form
        return std::nullopt;
    }
}

bool xmlNestingWithinLimit(const QByteArray &data, int maxDepth)
{
    // Counts open <array>/<dict> elements; self-closing forms and closing tags are accounted for.
    int depth = 0;
    const char *p = data.constData();
    const char *end = p + data.size();
    while (p < end) {
        const char *lt = static_cast<const char *>(memchr(p, '<', size_t(end - p)));
        if (!lt)
            break;
        const char *gt = static_cast<const char *>(memchr(lt, '>', size_t(end - lt)));
        if (!gt)
            break;
        const QByteArray tag = QByteArray::fromRawData(lt + 1, gt - lt - 1).trimmed();
        const bool closing = tag.startsWith('/');
        const bool selfClosing = tag.endsWith('/');
        const QByteArray name = (closing ? tag.mid(1) : tag).split(' ').value(0).split('/').value(0);
        if (name == "array" || name == "dict") {
            if (closing)
                --depth;
            else if (!selfClosing && ++depth > maxDepth)
                return false;
        }
        p = gt + 1;
    }
    return true;
}

} // namespace plist_detail

std::optional<QVariant> propertyListFromData(const QByteArray &data, PropertyListFormat *format)
{
    if (data.isEmpty() || data.size() > kMaxInputSize)
        return std::nullopt;
    const bool binary = data.startsWith(kBinaryMagic);
    if (!binary && !plist_detail::xmlNestingWithinLimit(data, kPropertyListMaxDepth)) {
        qCWarning(lcPropertyList) << "refusing an XML property list nested too deeply";
        return std::nullopt;
    }
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    NodePtr owner(root);
    if (!root)
        return std::nullopt;
    auto value = plist_detail::variantFromNode(root);
    if (value && format)
        *format = binary ? PropertyListFormat::Binary : PropertyListFormat::XML;
    return value;
}

std::optional<QByteArray> dataFromPropertyList(const QVariant &value, PropertyListFormat format)
{
    NodePtr root(plist_detail::nodeFromVariant(value));
    if (!root)
        return std::nullopt;
    char *out = nullptr;
    uint32_t length = 0;
    if (format == PropertyListFormat::Binary) {
        plist_to_bin(static_cast<plist_t>(root.get()), &out, &length);
        if (!out)
            return std::nullopt;
        QByteArray bytes(out, qsizetype(length));
        plist_to_bin_free(out);
        return bytes;
    }
    plist_to_xml(static_cast<plist_t>(root.get()), &out, &length);
    if (!out)
        return std::nullopt;
    QByteArray bytes(out, qsizetype(length));
    plist_to_xml_free(out);
    return bytes;
}

bool isPropertyListValue(const QVariant &value)
{
    NodePtr node(plist_detail::nodeFromVariant(value));
    return node != nullptr;
}

} // namespace platform
