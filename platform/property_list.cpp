/*
 * Converts property lists between bytes and QVariant trees; libplist parses both formats and
 * writes XML, while a separate writer produces the binary form. Input goes through parseNode,
 * which tests its structure before libplist sees it, and the node tree it returns is turned into
 * variants by variantFromNode. XML output takes the opposite way through nodeFromVariant. In both
 * of these conversions one item without a counterpart fails the whole tree, so no partial result
 * comes out. Node trees belong to whoever receives them and must be freed once.
 */
#include "platform/property_list.h"

#include "platform/binary_plist_writer.h"

#include <QLoggingCategory>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <vector>
#include <limits>

Q_LOGGING_CATEGORY(lcPropertyList, "halvern.platform.plist")

namespace platform {

namespace {

constexpr qint64 kReferenceDateMsecs = 978307200000LL; // 2001-01-01T00:00:00Z since 1970
// Being below 2^32, this limit also keeps the uint32_t length casts in parseNode from cutting the
// size.
constexpr qsizetype kMaxInputSize = 512LL * 1024 * 1024;
constexpr quint64 kMaxExpandedObjects = 4'000'000;
const QByteArray kBinaryMagic = QByteArrayLiteral("bplist00");

// Frees a node with everything below it. A NodePtr therefore holds a root, or a container still
// being built; a child already attached to a parent must not get one of its own.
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

// Splits a date into whole seconds and a fraction that is never negative, rounding the seconds
// down. Dates whose seconds do not fit 32 bits are refused instead of wrapping.
std::optional<ReferenceDateParts> referenceDateParts(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    const qint64 ms = date.toMSecsSinceEpoch() - kReferenceDateMsecs;
    qint64 seconds = ms / 1000;
    qint64 rest = ms % 1000;
    // Division rounds toward zero, so before the reference date the remainder is negative and one
    // second is borrowed. For ms = -1500, -1 and -500 become -2 seconds and 500 ms, which is -1.5
    // s again.
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    if (seconds < std::numeric_limits<qint32>::min() || seconds > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return ReferenceDateParts{qint32(seconds), qint32(rest * 1000)};
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // NaN and infinities have no date, and the bound keeps the milliseconds, at most 1e16 in size,
    // well inside qint64. Such input gives an invalid QDateTime.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
        return {};
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateMsecs + qint64(std::llround(seconds * 1000.0)),
                                          QTimeZone::utc());
}

// Builds a libplist node for the value, calling itself for the items of containers. The caller
// owns the result. nullptr means that the value, or something inside it, has no property list form
// or lies too deep; an invalid QVariant ends there too, through the default case.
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
        // A negative number is stored as its two's complement pattern: -1 becomes 2^64 - 1, and
        // the qint64 cast in variantFromNode makes it -1 again.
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
        const auto parts = plist_detail::referenceDateParts(value.toDateTime());
        return parts ? plist_new_date(parts->seconds, parts->microseconds) : nullptr;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        // The NodePtr frees the half-built array when an item fails. Appending hands the child to
        // the array, so the child needs no cleanup of its own, and release() passes the finished
        // tree to the caller.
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

// Lists the children of an array node; a null node or one of another type gives an empty list. The
// pointers are borrowed: they stay owned by the array and must be neither freed nor used after it.
std::vector<void *> arrayItems(const void *constNode)
{
    plist_t array = const_cast<plist_t>(constNode);
    std::vector<void *> items;
    if (!array || plist_get_node_type(array) != PLIST_ARRAY)
        return items;
    items.reserve(plist_array_get_size(array));
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    if (!iter)
        return items;
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, iter, &item);
        if (!item)
            break;
        items.push_back(item);
    }
    // The iterator is a plain allocation that libplist leaves to the caller to free.
    std::free(iter);
    return items;
}

// Copies a node tree into variants and leaves the nodes untouched, so the tree can be freed
// afterwards. Any child that cannot be converted makes the result std::nullopt at every level
// above it.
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
        // libplist gives the seconds rounded toward zero and the fraction without its sign: before
        // the reference date the fraction goes back in time. (Within the second before it, the
        // seconds are 0 and the sign is lost.)
        const qint64 fraction = qint64(std::llround(usec / 1000.0));
        // For -1.5 s the parts are sec = -1 and usec = 500000: the fraction is 500, and -1000 -
        // 500 gives -1500 ms.
        const qint64 ms = qint64(sec) * 1000 + (sec < 0 ? -fraction : fraction);
        return QVariant(QDateTime::fromMSecsSinceEpoch(kReferenceDateMsecs + ms, QTimeZone::utc()));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const std::vector<void *> items = arrayItems(node);
        list.reserve(qsizetype(items.size()));
        for (void *child : items) {
            auto item = variantFromNode(child, depth + 1);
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
            // The key comes back as an allocated copy which must be freed on every way out of the
            // loop, while the child stays owned by the dictionary. A null child marks the end.
            plist_dict_next_item(node, iter, &key, &child);
            if (!child) {
                std::free(key);
                break;
            }
            auto item = key ? variantFromNode(child, depth + 1) : std::nullopt;
            // QString takes its own copy of the key, so freeing it just below is fine. Should a
            // key occur twice, the later value replaces the earlier one.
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

namespace {

// Where the construct that opens with `open` ends (just past `close`), or nullptr when it never
// closes.
const char *skipPast(const char *p, const char *end, const char *close)
{
    const size_t closeLength = strlen(close);
    while (p < end) {
        const char *hit = static_cast<const char *>(memchr(p, close[0], size_t(end - p)));
        // With fewer bytes left than `close` needs, neither this hit nor a later one can match.
        if (!hit || size_t(end - hit) < closeLength)
            return nullptr;
        if (memcmp(hit, close, closeLength) == 0)
            return hit + closeLength;
        // Moves on by one byte only, since a match may overlap a failed try: in "--->" the try at
        // the first dash fails and the one at the second succeeds.
        p = hit + 1;
    }
    return nullptr;
}

bool startsWith(const char *p, const char *end, const char *prefix)
{
    const size_t length = strlen(prefix);
    // The length is compared first so that memcmp never reads past `end`.
    return size_t(end - p) >= length && memcmp(p, prefix, length) == 0;
}

bool isNameEnd(char c)
{
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool xmlNestingWithinLimit(const QByteArray &data, int maxDepth)
{
    // Every element counts, not only <array> and <dict>: a parser that nests on some other name
    // cannot be given more depth than this allows. Comments, CDATA sections, processing
    // instructions and declarations are skipped whole, so tags inside them count for nothing; a
    // closing tag with nothing open, or a construct left open at the end, refuses the input.
    int depth = 0;
    const char *p = data.constData();
    const char *end = p + data.size();
    while (p < end) {
        const char *lt = static_cast<const char *>(memchr(p, '<', size_t(end - p)));
        if (!lt)
            break;
        const char *next = nullptr;
        // The longer openings are tested before "<!", with which two of them also begin. Taken for
        // a declaration, a comment would end at its first ">" and the tags in the rest of it would
        // be counted.
        if (startsWith(lt, end, "<!--")) {
            next = skipPast(lt + 4, end, "-->");
        } else if (startsWith(lt, end, "<![CDATA[")) {
            next = skipPast(lt + 9, end, "]]>");
        } else if (startsWith(lt, end, "<?")) {
            next = skipPast(lt + 2, end, "?>");
        } else if (startsWith(lt, end, "<!")) {
            // <!DOCTYPE ...>, possibly with an internal subset in brackets.
            const char *bracket = static_cast<const char *>(memchr(lt, '[', size_t(end - lt)));
            const char *gt = static_cast<const char *>(memchr(lt, '>', size_t(end - lt)));
            // A "[" before the first ">" opens an internal subset, whose own declarations contain
            // ">". The end is therefore looked for after the closing "]".
            if (bracket && gt && bracket < gt) {
                const char *close = skipPast(bracket + 1, end, "]");
                next = close ? skipPast(close, end, ">") : nullptr;
            } else {
                next = gt ? gt + 1 : nullptr;
            }
        } else {
            const char *gt = static_cast<const char *>(memchr(lt, '>', size_t(end - lt)));
            if (!gt)
                return false;
            const bool closing = lt + 1 < gt && lt[1] == '/';
            const bool selfClosing = gt[-1] == '/' && gt - 1 > lt;
            const char *name = lt + (closing ? 2 : 1);
            if (name >= gt || isNameEnd(*name))
                return false; // "<>", "</>" or "< x": not a tag the parser would take either
            if (closing) {
                if (depth == 0)
                    return false;
                // The depth follows the open elements: "<a><b/></a>" takes it to 1, leaves it
                // there for the self-closing tag and brings it back to 0. Exactly maxDepth open
                // elements are still accepted.
                --depth;
            } else if (!selfClosing && ++depth > maxDepth) {
                return false;
            }
            next = gt + 1;
        }
        if (!next)
            return false;
        p = next;
    }
    return true;
}

// Looks for raw NUL bytes and for character references that amount to zero. Markup is not told
// apart, so a "&#0;" inside a comment or a CDATA section refuses the input as well.
bool xmlFreeOfNulCharacters(const QByteArray &data)
{
    // XML has no NUL character; the parser would cut a key at one and then trip over its length.
    if (data.contains('\0'))
        return false;
    for (qsizetype at = data.indexOf("&#"); at >= 0; at = data.indexOf("&#", at + 2)) {
        qsizetype i = at + 2;
        const bool hex = i < data.size() && (data[i] == 'x' || data[i] == 'X');
        if (hex)
            ++i;
        bool digits = false;
        bool nonZero = false;
        for (; i < data.size() && (hex ? isxdigit(uchar(data[i])) : isdigit(uchar(data[i]))); ++i) {
            digits = true;
            nonZero |= data[i] != '0';
        }
        // "&#0;" and "&#x00;" have digits that are all zero and are refused. "&#10;" passes
        // because of its 1, and "&#;" passes because it has no digits and names no character.
        if (digits && !nonZero)
            return false;
    }
    return true;
}

namespace {

// Reads an unsigned number, most significant byte first: 01 02 gives 258. `size` must be at most
// 8, or the upper bytes are shifted out; the caller checks that the bytes exist.
quint64 readBigEndian(const uchar *p, int size)
{
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

// Checks the header and trailer first, then walks the objects reachable from the top one. Every
// offset, count and reference on that walk is compared with the bytes available before it is
// followed. Objects that nothing refers to are not looked at.
bool binaryStructureIsSound(const QByteArray &data, int maxDepth, quint64 maxExpandedObjects)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint64 size = quint64(data.size());
    // The header takes 8 bytes and the trailer 32. The check must come first, because the sizes
    // are unsigned and `size - 32` would wrap on shorter input.
    if (size < 8 + 32 || !data.startsWith(kBinaryMagic))
        return false;
    const uchar *trailer = bytes + size - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 objectCount = readBigEndian(trailer + 8, 8);
    const quint64 top = readBigEndian(trailer + 16, 8);
    const quint64 tableOffset = readBigEndian(trailer + 24, 8);
    // The lower bound keeps the divisions below from dividing by zero, the upper one keeps each
    // number within the 64 bits of readBigEndian.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        return false;
    if (objectCount == 0 || top >= objectCount || tableOffset < 8 || tableOffset >= size - 32)
        return false;
    // Dividing avoids the overflow that objectCount * offsetSize could have. With size 100, the
    // table at 50 and 2-byte offsets, (100 - 32 - 50) / 2 = 9 objects fit. This also bounds the
    // per-object vectors allocated later by the input's size.
    if (objectCount > (size - 32 - tableOffset) / quint64(offsetSize))
        return false; // the offset table does not fit before the trailer

    const quint64 objectsEnd = tableOffset;
    // Needs index < objectCount: `top` was checked above, and the walk checks each child before
    // inspecting it.
    auto offsetOf = [&](quint64 index) { return readBigEndian(bytes + tableOffset + index * quint64(offsetSize), offsetSize); };

    // What inspect() learns about one object. `ok` starts as false, so each early return there is
    // a refusal.
    struct Span {
        quint64 refsAt = 0;
        quint64 refCount = 0;
        quint64 keyCount = 0; // a dictionary's first references are its keys
        quint64 dataAt = 0;   // strings: where their characters start
        quint64 length = 0;   // strings: how many characters
        int kind = -1;
        bool ok = false;
    };
    // Decodes the marker of object `index`; for containers, where its references are.
    auto inspect = [&](quint64 index) -> Span {
        Span span;
        const quint64 at = offsetOf(index);
        if (at < 8 || at >= objectsEnd)
            return span;
        const uchar marker = bytes[at];
        const int kind = marker >> 4;
        quint64 count = marker & 0x0f;
        quint64 pos = at + 1;
        const bool hasCount = kind == 0x4 || kind == 0x5 || kind == 0x6 || kind == 0xA || kind == 0xC || kind == 0xD;
        // A low half of 15 means that the real count follows as an integer object, whose own low
        // half gives its width as a power of two. For 5F 10 14 the width is 1, the count 20, and
        // the characters start three bytes after the marker.
        if (hasCount && count == 0x0f) {
            if (pos >= objectsEnd || (bytes[pos] >> 4) != 0x1 || (bytes[pos] & 0x0f) > 3)
                return span;
            const int width = 1 << (bytes[pos] & 0x0f);
            if (pos + 1 + quint64(width) > objectsEnd)
                return span;
            count = readBigEndian(bytes + pos + 1, width);
            pos += 1 + quint64(width);
        }
        // Cannot wrap: `pos` is at most objectsEnd here, with or without a separate count.
        const quint64 room = objectsEnd - pos;
        span.kind = kind;
        span.dataAt = pos;
        span.length = count;
        switch (kind) {
        case 0x0: span.ok = true; return span;
        // The low half is again a power of two, so 0x13 is an integer of 8 bytes; more than 16
        // bytes is refused.
        case 0x1: case 0x2: span.ok = (marker & 0x0f) <= 4 && (quint64(1) << (marker & 0x0f)) <= room; return span;
        case 0x3: span.ok = marker == 0x33 && room >= 8; return span;
        case 0x4: case 0x5: span.ok = count <= room; return span;
        // UTF-16 units take two bytes each. Halving the room instead of doubling the count avoids
        // an overflow.
        case 0x6: span.ok = count <= room / 2; return span;
        case 0x8: span.ok = quint64((marker & 0x0f) + 1) <= room; return span;
        case 0xA: case 0xC: case 0xD: {
            const quint64 refs = kind == 0xD ? count * 2 : count;
            // `count` is tested by itself because doubling it can wrap: a dictionary claiming 2^63
            // entries would have refs = 0 and seem to fit. Once count fits, the doubled value is
            // exact.
            if (count > room / quint64(refSize) || refs > room / quint64(refSize))
                return span;
            span.refsAt = pos;
            span.refCount = refs;
            span.keyCount = kind == 0xD ? count : 0;
            span.ok = true;
            return span;
        }
        default:
            return span;
        }
    };

    // A dictionary key must be a string without NUL characters.
    auto isSoundKey = [&](const Span &key) {
        if (!key.ok || (key.kind != 0x5 && key.kind != 0x6))
            return false;
        const quint64 width = key.kind == 0x6 ? 2 : 1;
        for (quint64 i = 0; i < key.length; ++i) {
            const uchar *c = bytes + key.dataAt + i * width;
            // In UTF-16 a single zero byte is normal, as in 00 41 for "A"; only a pair of zero
            // bytes is a NUL.
            if (c[0] == 0 && (width == 1 || c[1] == 0))
                return false;
        }
        return true;
    };

    // Iterative depth-first walk from the top object: finds cycles, the deepest nesting and the
    // size the object tree has once shared objects are copied out.
    enum : uchar { Unseen = 0, Open = 1, Done = 2 };
    std::vector<uchar> state(objectCount, Unseen);
    std::vector<quint32> height(objectCount, 0);
    // Counts an object plus copies of everything below it. If arrays each refer twice to the next
    // one down to a leaf, the counts run 1, 3, 7, and 21 such arrays reach 4194303, above the
    // limit parseNode passes, although the file holds only 22 objects.
    std::vector<quint64> expanded(objectCount, 0);
    struct Frame {
        quint64 index;
        Span span;
        quint64 next = 0;
    };
    std::vector<Frame> stack;
    auto push = [&](quint64 index) -> bool {
        Span span = inspect(index);
        if (!span.ok)
            return false;
        state[index] = Open;
        stack.push_back(Frame{index, span});
        // The top object has depth 0, hence the one extra frame. A false result leaves the frame
        // on the stack, which is harmless because the callers give up at once.
        return int(stack.size()) <= maxDepth + 1;
    };
    if (!push(top))
        return false;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next < frame.span.refCount) {
            const quint64 child = readBigEndian(bytes + frame.span.refsAt + frame.next * quint64(refSize), refSize);
            // Advanced before push(), which may move the stack's storage and leave `frame`
            // dangling. After a push the loop starts over and fetches the frame again.
            ++frame.next;
            if (child >= objectCount || state[child] == Open)
                return false; // out of range, or a cycle
            // `next` has already moved on, so the key references are the ones where it is 1 to
            // keyCount; the values follow.
            if (frame.next <= frame.span.keyCount && !isSoundKey(inspect(child)))
                return false; // the parser takes every key for a NUL-terminated string
            if (state[child] == Unseen && !push(child))
                return false;
            continue;
        }
        // All children done: fold them into this object's figures.
        quint32 h = 0;
        quint64 total = 1;
        for (quint64 i = 0; i < frame.span.refCount; ++i) {
            const quint64 child = readBigEndian(bytes + frame.span.refsAt + i * quint64(refSize), refSize);
            h = std::max(h, height[child] + 1);
            total += expanded[child];
            // Tested after each addition: both terms are within the limit before it, so the sum
            // cannot overflow.
            if (total > maxExpandedObjects)
                return false;
        }
        height[frame.index] = h;
        expanded[frame.index] = total;
        state[frame.index] = Done;
        stack.pop_back();
    }
    // The stack check in push() is not enough. An object finished on a short path is not pushed
    // again when a longer path reaches it, but its height still counts towards the longest path
    // from the top.
    return height[top] <= quint32(maxDepth);
}

// Chooses the parser by the leading magic; whatever lacks it is treated as XML. The structure
// checks have to run before the libplist calls, as they bound the nesting and size it will be
// given. The caller owns the returned root, and `format` is written only when there is one.
void *parseNode(const QByteArray &data, PropertyListFormat *format)
{
    if (data.isEmpty() || data.size() > kMaxInputSize)
        return nullptr;
    const bool binary = data.startsWith(kBinaryMagic);
    plist_t root = nullptr;
    if (binary) {
        if (!binaryStructureIsSound(data, kPropertyListMaxDepth, kMaxExpandedObjects)) {
            qCWarning(lcPropertyList) << "refusing a malformed or hostile binary property list";
            return nullptr;
        }
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    } else {
        if (!xmlFreeOfNulCharacters(data)) {
            qCWarning(lcPropertyList) << "refusing an XML property list with NUL characters";
            return nullptr;
        }
        // Element nesting: the <plist> root and a leaf element sit around the containers.
        if (!xmlNestingWithinLimit(data, kPropertyListMaxDepth + 3)) {
            qCWarning(lcPropertyList) << "refusing an XML property list nested too deeply";
            return nullptr;
        }
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    }
    if (root && format)
        *format = binary ? PropertyListFormat::Binary : PropertyListFormat::XML;
    return root;
}

void freeNode(void *node)
{
    if (node)
        plist_free(static_cast<plist_t>(node));
}

} // namespace plist_detail

std::optional<QVariant> propertyListFromData(const QByteArray &data, PropertyListFormat *format)
{
    // Detected into a local first, so the caller's `format` stays unchanged if the data parses but
    // the conversion to variants then fails.
    PropertyListFormat detected{};
    NodePtr root(plist_detail::parseNode(data, &detected));
    if (!root)
        return std::nullopt;
    auto value = plist_detail::variantFromNode(root.get());
    if (value && format)
        *format = detected;
    return value;
}

std::optional<QByteArray> dataFromPropertyList(const QVariant &value, PropertyListFormat format)
{
    if (format == PropertyListFormat::Binary) {
        QByteArray bytes = plist_detail::writeBinaryPropertyList(value);
        // The writer reports failure through an empty array, which is passed on as std::nullopt.
        if (bytes.isEmpty())
            return std::nullopt;
        return bytes;
    }
    NodePtr root(plist_detail::nodeFromVariant(value));
    if (!root)
        return std::nullopt;
    char *out = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &out, &length);
    if (!out)
        return std::nullopt;
    // Copies the text, since libplist's buffer has to go back through its own free function.
    QByteArray bytes(out, qsizetype(length));
    plist_to_xml_free(out);
    return bytes;
}

// Builds the complete node tree and throws it away, so the answer follows nodeFromVariant's rules
// exactly, at the cost of a full conversion. A quint64 above the qint64 maximum is therefore not
// accepted.
bool isPropertyListValue(const QVariant &value)
{
    NodePtr node(plist_detail::nodeFromVariant(value));
    return node != nullptr;
}

// Goes by the stored type and not by the value: a double 3.0 or a bool is not an integer here,
// while the qint64 that variantFromNode yields is.
bool isPropertyListInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace platform
