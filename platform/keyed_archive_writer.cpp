// The keyed archive's writer: objects straight into the binary property-list form.
#include "platform/keyed_archive.h"
#include "platform/keyed_archive_list_writer.h"

#include "platform/atomic_file.h"
#include "platform/binary_plist_writer.h"
#include "platform/keyed_archive_p.h"
#include "platform/property_list.h"

#include <QHash>

#include <vector>

namespace platform {

using namespace keyed_archive_detail;

namespace {

// Makes the error for input the writer itself refuses (too deep, out of range, unsupported type,
// null root) and for a property list that could not be produced.
Error invalidValue(const QString &why)
{
    return Error(kCocoaErrorDomain, kCoderInvalidValueError,
                 QStringLiteral("The data couldn't be written because it isn't in the correct format: %1").arg(why));
}

} // namespace

// ---- Writing ------------------------------------------------------------------------------------

// The archive is written straight into the binary form: every object of "$objects" is opened when
// its identifier is handed out and closed once its keys are all set, so nothing of it is kept
// twice (a folder's archive holds many thousand objects).
struct KeyedArchiver::Writer {
    // An object dictionary being filled: its keys and values in the order first set.
    struct OpenObject {
        // The builder's number for this dictionary. It is not the archive identifier: that one is
        // the index in `objects`, handed out by append().
        quint32 ref = 0;
        std::vector<quint32> keys;
        std::vector<quint32> values;

        // Looks a key up by its builder number, not its text. With keys {7, 9}, set(7, v)
        // overwrites values[0] and adds nothing, so the two vectors stay equally long and paired
        // by position.
        void set(quint32 key, quint32 value)
        {
            // Equal keys are one scalar of the builder: a key set again keeps its place.
            for (size_t i = 0; i < keys.size(); ++i) {
                if (keys[i] == key) {
                    values[i] = value;
                    return;
                }
            }
            keys.push_back(key);
            values.push_back(value);
        }
    };

    plist_detail::BinaryPlistBuilder out;
    // An identifier (UID) is an index in this vector, so entries are only added, never moved or
    // removed. Index 0 is "$null", which lets the encode methods return 0 both for a null value
    // and after a failure; `error` tells the two apart.
    std::vector<quint32> objects; // "$objects", by identifier
    // Known objects by address. An address names an object only while that object lives, so one
    // given as a plain pointer must outlive the archive, or the list element, it is written into.
    QHash<const Codable *, quint64> codableUids;
    std::vector<CodablePtr> held; // the objects of codableUids given as CodablePtr
    QHash<QString, quint64> classUids;
    std::optional<Error> error;
    // How many codables, lists and maps are being encoded around the current value. Whoever raises
    // it must lower it again, since the limit in encodeCodable() and encodeValue() counts from it.
    int depth = 0;

    // In memory, or streamed to `sink` (see BinaryPlistBuilder).
    explicit Writer(plist_detail::PlistSink sink = {}, plist_detail::PlistReadBack readBack = {})
        : out(std::move(sink), {}, std::move(readBack))
    {
        // Must come before any other append(), because a null reference is written as UID 0
        // throughout.
        objects.push_back(out.string("$null"));
    }

    // Takes a builder number and returns the archive identifier. The first call after construction
    // returns 1.
    quint64 append(quint32 ref)
    {
        objects.push_back(ref);
        return quint64(objects.size() - 1);
    }

    // For the archive's own key names, which must keep their single "$". Field names chosen by a
    // class go through archiveKey() instead.
    quint32 key(const char *name) { return out.string(name); }

    void close(const OpenObject &object) { out.closeDictionary(object.ref, object.keys, object.values); }

    // Gives one class entry per name, however many objects use it. The recorded chain is always
    // the name followed by "NSObject"; intermediate base classes are not written.
    quint64 classUid(const QString &name)
    {
        auto it = classUids.constFind(name);
        if (it != classUids.constEnd())
            return *it;
        const QByteArray utf8 = name.toUtf8();
        OpenObject entry{out.openDictionary(), {}, {}};
        entry.set(key(kClassNameKey), out.string(utf8));
        const quint32 chain = out.openArray();
        out.closeArray(chain, {out.string(utf8), out.string("NSObject")});
        entry.set(key(kClassesKey), chain);
        close(entry);
        const quint64 uid = append(entry.ref);
        classUids.insert(name, uid);
        return uid;
    }

    // An object of `className`, its class set; the caller appends it and closes it.
    OpenObject newObject(const QString &className)
    {
        // The class entry is made first, so a class met for the first time takes the identifier
        // just before its object: in a fresh archive the class gets 1 and the object 2.
        const quint64 classRef = classUid(className);
        OpenObject object{out.openDictionary(), {}, {}};
        object.set(key(kClassKey), out.uid(classRef));
        return object;
    }

    // Keeps the first error, as later ones may only follow from it. Nothing is interrupted: the
    // caller goes on encoding, and the result is thrown away in finish().
    void fail(const Error &e)
    {
        if (!error)
            error = e;
    }

    quint64 encodeCodable(const Codable *object)
    {
        if (!object)
            return 0;
        auto known = codableUids.constFind(object);
        if (known != codableUids.constEnd())
            return *known; // shared (or cyclic) objects are stored once
        // Tested after the lookup, so a reference back to a known object is accepted at any depth.
        // The root is at depth 0, so 256 nested new objects fit and the next one fails.
        if (depth >= kMaxObjectDepth) {
            fail(invalidValue(QStringLiteral("objects nested too deeply")));
            return 0;
        }
        OpenObject dict = newObject(object->className());
        // The identifier is reserved and recorded before the fields are written. If A holds B and
        // B holds A, the second meeting with A finds its identifier and the recursion ends;
        // recorded afterwards, it would run on until the depth limit.
        const quint64 uid = append(dict.ref);
        codableUids.insert(object, uid);
        ++depth;
        // The coder points at the local `dict`, so it is valid only during encodeWithCoder() and
        // must not be kept by the object.
        KeyedArchiver coder(this, &dict);
        object->encodeWithCoder(coder);
        --depth;
        close(dict);
        return uid;
    }

    // An object its holder may let go of before the archive ends (a snapshot made while encoding):
    // held, so that its address stays its own while objects are known by their address.
    quint64 encodeShared(const CodablePtr &object)
    {
        if (object && !codableUids.contains(object.get()))
            held.push_back(object);
        return encodeCodable(object.get());
    }

    // The UID of `value` stored as an object; 0 for a null value.
    quint64 encodeValue(const QVariant &value)
    {
        // After a failure the rest of a long list or map is passed over cheaply, since its output
        // is not used.
        if (error)
            return 0;
        if (!value.isValid())
            return 0;
        // Only null counts as nil here: a string that is empty but not null is stored as an object
        // of its own.
        if (value.isNull() && (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray))
            return 0; // a null string or data is nil
        // Placed before the depth test because encodeCodable() has its own, which lets already
        // known objects through.
        if (value.metaType() == QMetaType::fromType<CodablePtr>())
            return encodeShared(value.value<CodablePtr>());
        // Plain values count too: a string inside the 256th nested list sits at depth 256 and
        // fails the archive.
        if (depth >= kMaxObjectDepth) {
            fail(invalidValue(QStringLiteral("values nested too deeply")));
            return 0;
        }
        switch (value.typeId()) {
        case QMetaType::QString:
            // Each value gets a new identifier, even when an equal string was stored before; only
            // codables are looked up and shared.
            return append(out.string(value.toString().toUtf8()));
        case QMetaType::QByteArray:
            return append(out.data(value.toByteArray()));
        case QMetaType::Bool:
            return append(out.boolean(value.toBool()));
        case QMetaType::Double:
        case QMetaType::Float:
            return append(out.real(value.toDouble()));
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: {
            // 9223372036854775808 has the same 64 bits as the lowest qint64, so it could not be
            // told from a negative number and is refused.
            if (value.typeId() == QMetaType::ULongLong
                && value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
                fail(invalidValue(QStringLiteral("integer out of range")));
                return 0;
            }
            return append(out.integer(quint64(value.toLongLong())));
        }
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            // Returns before newObject(), so no dictionary is left open for a date that is stored
            // as null.
            if (!date.isValid())
                return 0;
            OpenObject dict = newObject(kNSDate);
            dict.set(key("NS.time"), out.real(plist_detail::secondsSinceReferenceDate(date)));
            close(dict);
            return append(dict.ref);
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            OpenObject dict = newObject(kNSArray);
            // The list takes its identifier before its elements. In a fresh archive, a list of two
            // strings gives class 1, list 2 and strings 3 and 4, and "NS.objects" holds the UIDs 3
            // and 4.
            const quint64 uid = append(dict.ref);
            const QVariantList items = value.toList();
            std::vector<quint32> refs;
            refs.reserve(size_t(items.size()));
            ++depth;
            for (const QVariant &item : items)
                refs.push_back(out.uid(encodeValue(item)));
            --depth;
            // This array is a plain value inside the list's dictionary, without an identifier of
            // its own. It is opened once the elements are done and their references known.
            const quint32 list = out.openArray();
            out.closeArray(list, refs);
            dict.set(key("NS.objects"), list);
            close(dict);
            return uid;
        }
        case QMetaType::QVariantMap: {
            OpenObject dict = newObject(kNSDictionary);
            const quint64 uid = append(dict.ref);
            const QVariantMap map = value.toMap();
            std::vector<quint32> keyRefs, valueRefs;
            keyRefs.reserve(size_t(map.size()));
            valueRefs.reserve(size_t(map.size()));
            ++depth;
            // The key at position i belongs to the value at position i, so both vectors must grow
            // together. A null value keeps its key and is written as UID 0. Keys come in QMap's
            // ascending order.
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                keyRefs.push_back(out.uid(encodeValue(it.key())));
                valueRefs.push_back(out.uid(encodeValue(it.value())));
            }
            --depth;
            const quint32 keyList = out.openArray();
            out.closeArray(keyList, keyRefs);
            const quint32 valueList = out.openArray();
            out.closeArray(valueList, valueRefs);
            dict.set(key("NS.keys"), keyList);
            dict.set(key("NS.objects"), valueList);
            close(dict);
            return uid;
        }
        default:
            fail(invalidValue(QStringLiteral("a value of type %1 cannot be archived")
                                  .arg(QString::fromLatin1(value.metaType().name()))));
            return 0;
        }
    }

    // The "$objects" list and the archive's top dictionaries, closed around `rootUid`.
    quint32 closeArchive(quint64 rootUid)
    {
        // Must come after the last append(): an object added later would have an identifier but no
        // entry in the closed list.
        const quint32 objectList = out.openArray();
        out.closeArray(objectList, objects);
        const quint32 top = out.openDictionary();
        out.closeDictionary(top, {key("root")}, {out.uid(rootUid)});
        const quint32 root = out.openDictionary();
        out.closeDictionary(root, {key("$archiver"), key("$version"), key("$top"), key("$objects")},
                            {out.string("NSKeyedArchiver"), out.integer(100000), top, objectList});
        return root;
    }

    // Ends the archive in memory. An empty result means failure, and `errorOut`, which may be
    // null, then says why.
    QByteArray finish(quint64 rootUid, std::optional<Error> *errorOut)
    {
        if (error) {
            if (errorOut)
                *errorOut = error;
            return {};
        }
        const QByteArray bytes = out.finish(closeArchive(rootUid));
        if (bytes.isEmpty()) {
            if (errorOut)
                *errorOut = invalidValue(QStringLiteral("the property list could not be written"));
            return {};
        }
        // Clears what an earlier call may have left in the caller's variable, so that a set error
        // always belongs to this call.
        if (errorOut)
            errorOut->reset();
        return bytes;
    }
};

// `object` is passed as void * because the header only declares Writer and cannot name OpenObject.
KeyedArchiver::KeyedArchiver(Writer *writer, void *object) : m_writer(writer), m_object(object) {}
KeyedArchiver::~KeyedArchiver() = default;

namespace {

// Undoes that cast. It holds because encodeCodable(), which makes the coders, passes the address
// of an OpenObject.
KeyedArchiver::Writer::OpenObject &openObject(void *object)
{
    return *static_cast<KeyedArchiver::Writer::OpenObject *>(object);
}

} // namespace

// The referenced object is encoded completely, with everything inside it, before the key is set in
// the object being filled.
void KeyedArchiver::encodeObject(const QString &key, const Codable *object)
{
    const quint64 uid = m_writer->encodeCodable(object);
    openObject(m_object).set(m_writer->out.string(archiveKey(key)), m_writer->out.uid(uid));
}

void KeyedArchiver::encodeObject(const QString &key, const CodablePtr &object)
{
    const quint64 uid = m_writer->encodeShared(object);
    openObject(m_object).set(m_writer->out.string(archiveKey(key)), m_writer->out.uid(uid));
}

void KeyedArchiver::encodeString(const QString &key, const QString &value)
{
    encodeValue(key, value.isNull() ? QVariant() : QVariant(value));
}

// The number becomes the key's value directly and takes no entry in "$objects", unlike the same
// number given to encodeValue(). A negative value is passed on as its 64-bit pattern.
void KeyedArchiver::encodeInt64(const QString &key, qint64 value)
{
    openObject(m_object).set(m_writer->out.string(archiveKey(key)), m_writer->out.integer(quint64(value)));
}

void KeyedArchiver::encodeBool(const QString &key, bool value)
{
    openObject(m_object).set(m_writer->out.string(archiveKey(key)), m_writer->out.boolean(value));
}

void KeyedArchiver::encodeDouble(const QString &key, double value)
{
    openObject(m_object).set(m_writer->out.string(archiveKey(key)), m_writer->out.real(value));
}

void KeyedArchiver::encodeData(const QString &key, const QByteArray &value)
{
    encodeValue(key, value.isNull() ? QVariant() : QVariant(value));
}

void KeyedArchiver::encodeDate(const QString &key, const QDateTime &value)
{
    encodeValue(key, value.isValid() ? QVariant(value) : QVariant());
}

void KeyedArchiver::encodeValue(const QString &key, const QVariant &value)
{
    const quint64 uid = m_writer->encodeValue(value);
    openObject(m_object).set(m_writer->out.string(archiveKey(key)), m_writer->out.uid(uid));
}

void KeyedArchiver::failWithError(const Error &error)
{
    m_writer->fail(error);
}

QByteArray archivedData(const Codable &root, std::optional<Error> *error)
{
    KeyedArchiver::Writer writer;
    const quint64 uid = writer.encodeCodable(&root);
    return writer.finish(uid, error);
}

QByteArray archivedData(const QVariant &root, std::optional<Error> *error)
{
    KeyedArchiver::Writer writer;
    const quint64 uid = writer.encodeValue(root);
    // Null is fine inside a list or map but not as the root. An invalid date or a null CodablePtr
    // also ends up here, as both encode to 0 without an error.
    if (uid == 0 && !writer.error)
        writer.fail(invalidValue(QStringLiteral("the root value is null")));
    return writer.finish(uid, error);
}

// ---- Writing a list into a file -----------------------------------------------------------------

// The list is the root "NSArray" object, opened first as encodeValue() opens one, its elements'
// identifiers kept until it closes.
struct KeyedArchiveListWriter::List {
    // The order of the members matters: the writer's callbacks use `file`, and the writer's
    // constructor already hands "$null" to the builder, so `file` must be built first and
    // destroyed last.
    AtomicFileWriter file;
    KeyedArchiver::Writer writer;
    KeyedArchiver::Writer::OpenObject array;
    quint64 uid = 0;
    // Builder numbers of the UID values, ready for closeArray(), not the identifiers themselves.
    std::vector<quint32> items;

    // The callbacks capture `this`, so a List must stay at its address; the owner keeps it behind
    // a unique_ptr.
    List(const QString &path, const AtomicWriteOptions &options)
        : file(path, options),
          writer([this](QByteArrayView bytes) { return file.write(bytes); },
                 [this](quint64 offset, char *into, qsizetype size) { return file.readBack(offset, into, size); })
    {
        array = writer.newObject(kNSArray);
        uid = writer.append(array.ref);
    }

    void add(const QVariant &value)
    {
        if (writer.error)
            return;
        // Elements sit one level below the root list, as in encodeValue(), so the same nesting
        // limit applies to both ways of writing.
        ++writer.depth;
        items.push_back(writer.out.uid(writer.encodeValue(value)));
        --writer.depth;
        endElement();
    }

    // Objects are stored once within an element, not across elements: what an element held for
    // that goes with it, so that the memory kept does not grow with the list.
    void endElement()
    {
        // The two are cleared together. If addresses were remembered after their objects were let
        // go, a new object at a reused address would be written as a reference to the old one.
        // Class entries stay shared for the whole file.
        writer.codableUids.clear();
        writer.held.clear();
    }
};

KeyedArchiveListWriter::KeyedArchiveListWriter(const QString &path, const AtomicWriteOptions &options)
    : m_list(std::make_unique<List>(path, options))
{
}

KeyedArchiveListWriter::~KeyedArchiveListWriter() = default;

void KeyedArchiveListWriter::append(const QVariant &value)
{
    m_list->add(value);
}

// The address is forgotten when this returns, so the caller may change or destroy the object
// afterwards. One variable refilled and appended twice gives two separate elements.
void KeyedArchiveListWriter::append(const Codable &object)
{
    if (m_list->writer.error)
        return;
    ++m_list->writer.depth;
    m_list->items.push_back(m_list->writer.out.uid(m_list->writer.encodeCodable(&object)));
    --m_list->writer.depth;
    m_list->endElement();
}

// Call it once, after the last append(), as it closes the root list. Each early return leaves
// before commit(), so `path` is not replaced.
std::optional<Error> KeyedArchiveListWriter::finish()
{
    List &list = *m_list;
    if (list.writer.error)
        return list.writer.error;
    if (list.file.error())
        return list.file.error();
    const quint32 items = list.writer.out.openArray();
    list.writer.out.closeArray(items, list.items);
    list.array.set(list.writer.key("NS.objects"), items);
    list.writer.close(list.array);
    // The builder only reports that it failed; when the file has an error of its own, that one
    // names the cause and is preferred.
    if (!list.writer.out.finishStream(list.writer.closeArchive(list.uid)))
        return list.file.error() ? list.file.error() : invalidValue(QStringLiteral("the property list could not be written"));
    return list.file.commit();
}

} // namespace platform
