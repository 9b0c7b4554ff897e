/*
 * Decodes property lists written in the NSKeyedArchiver form, where objects sit in one flat array
 * and refer to each other by index. unarchivedValue opens a Reader on the data, finds the root
 * reference and decodes from there recursively. For a class with a registered factory, the factory
 * receives a KeyedUnarchiver bound to that object's dictionary, and its decode calls go back into
 * the same Reader. All of them share the Reader's allowed classes, limits and error; once an error
 * is recorded, decoding yields nothing more. Factories must be registered before an archive that
 * needs them is read.
 */
#include "platform/keyed_archive.h"

#include "platform/keyed_archive_p.h"
#include "platform/never_destroyed.h"
#include "platform/property_list.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QTimeZone>

#include <plist/plist.h>

#include <cstdlib>
#include <vector>
#include <limits>

Q_LOGGING_CATEGORY(lcKeyedArchive, "halvern.platform.archive")

namespace platform {

namespace {

using namespace keyed_archive_detail;

const QString kNSString = QStringLiteral("NSString");
const QString kNSNumber = QStringLiteral("NSNumber");
const QString kNSData = QStringLiteral("NSData");
constexpr quint64 kMaxDecodeSteps = 1'000'000; // objects visited, shared ones counted each time

// The mutex guards the table, so classes may be registered and looked up from different threads.
struct Registry {
    QMutex mutex;
    QHash<QString, CodableFactory> factories;
};

// Constructed on first use, so registration during static initialisation finds it ready whatever
// the order of the source files.
Registry &registry()
{
    static NeverDestroyed<Registry> instance;
    return instance.get();
}

// Returns a copy and releases the lock before the factory runs. Factories decode nested objects,
// which look up factories again, and a lock still held would deadlock on the non-recursive mutex.
// An unregistered name gives an empty factory.
CodableFactory factoryFor(const QString &className)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.factories.value(className);
}

Error corrupt(const QString &why)
{
    return Error(kCocoaErrorDomain, kCoderReadCorruptError,
                 QStringLiteral("The data couldn't be read because it isn't in the correct format: %1").arg(why));
}

// The node keeps ownership of the text; fromUtf8 copies it, so the string may outlive the property
// list.
QString stringOf(plist_t node)
{
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    return text ? QString::fromUtf8(text, qsizetype(length)) : QString("");
}

// A null node has no type, so the result of a dictionary lookup can be passed in without a
// separate test for a missing key.
bool isType(plist_t node, plist_type type) { return node && plist_get_node_type(node) == type; }

std::optional<quint64> uidOf(plist_t node)
{
    if (!isType(node, PLIST_UID))
        return std::nullopt;
    uint64_t v = 0;
    plist_get_uid_val(node, &v);
    return quint64(v);
}

// The mutable variants read as their immutable class.
QString baseClassName(const QString &name)
{
    if (name == QLatin1String("NSMutableArray"))
        return kNSArray;
    if (name == QLatin1String("NSMutableDictionary"))
        return kNSDictionary;
    return name;
}

} // namespace

// Registering a name a second time replaces its earlier factory.
void registerCodableClass(const QString &className, CodableFactory factory)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.insert(className, std::move(factory));
}

bool isCodableClassRegistered(const QString &className)
{
    return bool(factoryFor(className));
}

// ---- Reading ------------------------------------------------------------------------------------

struct KeyedUnarchiver::Reader {
    // Owns the whole tree, which the destructor frees. `objects` and the items of `nodes` point
    // into it and must not be freed on their own.
    plist_t root = nullptr;
    plist_t objects = nullptr;
    quint64 count = 0;
    std::vector<plist_t> nodes; // `objects`' items, by reference
    QSet<QString> allowed;
    // Doubles as the stop flag for the whole decode: decode and decodeValue return at once when it
    // is set.
    std::optional<Error> error;
    // References of the dictionary objects being decoded right now, from the root down to the
    // current one; used to detect cycles.
    QSet<quint64> inProgress;
    // Finished objects made by factories, by reference, so two references to one archived object
    // give the same instance. Dates, arrays and dictionaries are not kept here and are built anew
    // at each visit.
    QHash<quint64, CodablePtr> codables;
    int depth = 0;
    quint64 steps = 0;

    ~Reader() { plist_detail::freeNode(root); }

    // Keeps the first error, since later ones tend to be consequences of it and would hide the
    // cause.
    void fail(const Error &e)
    {
        if (!error)
            error = e;
    }

    // Must succeed before topUid or decode is called, as it fills `root`, `nodes` and `count`.
    // Failure leaves the reason in `error`.
    bool open(const QByteArray &data)
    {
        root = static_cast<plist_t>(plist_detail::parseNode(data));
        if (!isType(root, PLIST_DICT)) {
            fail(corrupt(QStringLiteral("not a property list dictionary")));
            return false;
        }
        plist_t archiver = plist_dict_get_item(root, "$archiver");
        plist_t version = plist_dict_get_item(root, "$version");
        objects = plist_dict_get_item(root, "$objects");
        // Stays 0 when the version is absent or not an integer, so both cases fail the comparison
        // with 100000 below.
        uint64_t versionValue = 0;
        if (isType(version, PLIST_UINT))
            plist_get_uint_val(version, &versionValue);
        if (!isType(archiver, PLIST_STRING) || stringOf(archiver) != QLatin1String("NSKeyedArchiver")
            || versionValue != 100000 || !isType(objects, PLIST_ARRAY)) {
            fail(corrupt(QStringLiteral("not a keyed archive")));
            return false;
        }
        // The objects by reference, walked once: the property-list library finds an array's
        // item by walking the array from its start, which for every reference of a large
        // archive made reading quadratic.
        nodes = plist_detail::arrayItems(objects);
        count = nodes.size();
        if (count == 0) {
            fail(corrupt(QStringLiteral("no objects")));
            return false;
        }
        return true;
    }


    // Accepts just the key "root" under "$top". The reference is not checked against the range
    // here; objectAt does that when decode follows it.
    std::optional<quint64> topUid()
    {
        plist_t top = plist_dict_get_item(root, "$top");
        auto uid = isType(top, PLIST_DICT) ? uidOf(plist_dict_get_item(top, "root")) : std::nullopt;
        if (!uid)
            fail(Error(kCocoaErrorDomain, kCoderValueNotFoundError, QStringLiteral("the archive has no root object")));
        return uid;
    }

    // The index comes from the archive, so it is checked against `count` before use: with 5
    // objects, reference 4 is the last valid one.
    plist_t objectAt(quint64 uid)
    {
        if (uid >= count) {
            fail(corrupt(QStringLiteral("object reference %1 out of range").arg(uid)));
            return nullptr;
        }
        return nodes[uid];
    }

    // The class name of an archived object dictionary, or an empty string (error set).
    QString classNameOf(plist_t dict)
    {
        // An object names its class by a reference to another entry of the object array, so the
        // reference is followed with the same range check as other objects.
        auto classUid = uidOf(plist_dict_get_item(dict, kClassKey));
        if (!classUid) {
            fail(corrupt(QStringLiteral("object without a class")));
            return {};
        }
        plist_t entry = objectAt(*classUid);
        plist_t name = isType(entry, PLIST_DICT) ? plist_dict_get_item(entry, kClassNameKey) : nullptr;
        if (!isType(name, PLIST_STRING) || stringOf(name).isEmpty()) {
            fail(corrupt(QStringLiteral("malformed class entry")));
            return {};
        }
        return stringOf(name);
    }

    ValueType typeOfObject(quint64 uid)
    {
        if (uid == 0)
            return ValueType::Null;
        // Reads `nodes` directly because objectAt would record an error for a reference out of
        // range, and a type query has to leave the decode as it was.
        plist_t node = uid < count ? nodes[uid] : nullptr;
        if (!node)
            return ValueType::Missing;
        switch (plist_get_node_type(node)) {
        case PLIST_STRING: return ValueType::String;
        case PLIST_UINT: return ValueType::Integer;
        case PLIST_REAL: return ValueType::Real;
        case PLIST_BOOLEAN: return ValueType::Bool;
        case PLIST_DATA: return ValueType::Data;
        case PLIST_DICT: {
            // classNameOf records an error for a malformed class entry. Restoring the saved state
            // drops that error but keeps one that was there before; the empty name then reads as
            // Missing.
            std::optional<Error> saved = error;
            const QString name = baseClassName(classNameOf(node));
            error = saved; // asking for a type never fails the decode
            if (name == kNSDate)
                return ValueType::Date;
            if (name == kNSArray)
                return ValueType::Array;
            if (name == kNSDictionary)
                return ValueType::Dictionary;
            return name.isEmpty() ? ValueType::Missing : ValueType::Object;
        }
        default:
            return ValueType::Missing;
        }
    }

    bool allows(const QString &name, const QSet<QString> &extra) const
    {
        return allowed.contains(name) || extra.contains(name);
    }

    // Returns false in every case, so the callers' `!allows(...) && !refuse(...)` is true exactly
    // when the class is not allowed, with the error already recorded.
    bool refuse(const QString &name, const QSet<QString> &extra)
    {
        QStringList all = QStringList(allowed.cbegin(), allowed.cend()) + QStringList(extra.cbegin(), extra.cend());
        // The order of a QSet is not fixed, so sorting keeps the message the same from run to run.
        all.sort();
        fail(corrupt(QStringLiteral("value was of unexpected class '%1'. Allowed classes are '{(%2)}'.")
                         .arg(name, all.join(QStringLiteral(", ")))));
        return false;
    }

    // Decodes the object `uid`; std::nullopt with `error` set on failure. A "$null" reference
    // gives a null QVariant.
    std::optional<QVariant> decode(quint64 uid, const QSet<QString> &extra)
    {
        if (error)
            return std::nullopt;
        // Bounds the work that shared references can cause, since arrays are decoded again at each
        // visit. Six nested arrays that each list the next object ten times need 1 + 10 + ... +
        // 1,000,000 = 1,111,111 visits, which is over the limit although the archive is tiny.
        if (++steps > kMaxDecodeSteps) {
            fail(corrupt(QStringLiteral("archive too large")));
            return std::nullopt;
        }
        // Reference 0 is the "$null" entry. It passes without a class check and gives an engaged
        // optional holding a null QVariant, which callers must keep apart from std::nullopt.
        if (uid == 0)
            return QVariant();
        plist_t node = objectAt(uid);
        if (!node)
            return std::nullopt;
        switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            if (!allows(kNSString, extra) && !refuse(kNSString, extra))
                return std::nullopt;
            return QVariant(stringOf(node));
        case PLIST_DATA: {
            if (!allows(kNSData, extra) && !refuse(kNSData, extra))
                return std::nullopt;
            uint64_t length = 0;
            const char *bytes = plist_get_data_ptr(node, &length);
            // This QByteArray constructor copies the bytes, so the result does not depend on the
            // tree that the Reader frees.
            return QVariant(bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray(""));
        }
        case PLIST_UINT:
        case PLIST_REAL:
        case PLIST_BOOLEAN:
            if (!allows(kNSNumber, extra) && !refuse(kNSNumber, extra))
                return std::nullopt;
            return plist_detail::variantFromNode(node);
        case PLIST_DICT:
            return decodeObject(uid, node, extra);
        default:
            fail(corrupt(QStringLiteral("object %1 has an unexpected form").arg(uid)));
            return std::nullopt;
        }
    }

    std::optional<QVariant> decodeObject(quint64 uid, plist_t dict, const QSet<QString> &extra)
    {
        const QString archivedName = classNameOf(dict);
        if (archivedName.isEmpty())
            return std::nullopt;
        const QString name = baseClassName(archivedName);
        // Either name is enough: an archived NSMutableArray passes when NSArray or NSMutableArray
        // is allowed. The check comes before the cache lookup, so an object decoded earlier under
        // a wider set is still refused where its class is not allowed.
        if (!allows(name, extra) && !allows(archivedName, extra)) {
            refuse(archivedName, extra);
            return std::nullopt;
        }
        if (auto cached = codables.constFind(uid); cached != codables.constEnd())
            return QVariant::fromValue(*cached);
        // An object that is reached again before it is finished contains itself, directly or
        // through others. Following it would recurse until the depth limit, so the cycle is
        // reported here.
        if (inProgress.contains(uid)) {
            fail(corrupt(QStringLiteral("object %1 refers back to itself").arg(uid)));
            return std::nullopt;
        }
        // Each nested object uses several stack frames, factories included, so the depth is capped
        // before the recursion goes on.
        if (depth >= kMaxObjectDepth) {
            fail(corrupt(QStringLiteral("objects nested too deeply")));
            return std::nullopt;
        }
        inProgress.insert(uid);
        ++depth;
        // The body has many early returns. Keeping it in its own method lets the two lines below
        // undo the bookkeeping after each of them.
        std::optional<QVariant> result = decodeObjectBody(uid, dict, name, extra);
        --depth;
        inProgress.remove(uid);
        if (error)
            return std::nullopt;
        return result;
    }

    // Collects the references without following them. A missing key is an error, while an empty
    // array gives an empty list.
    std::optional<QList<quint64>> uidList(plist_t dict, const char *key)
    {
        plist_t array = plist_dict_get_item(dict, key);
        if (!isType(array, PLIST_ARRAY)) {
            fail(corrupt(QStringLiteral("'%1' is not an array").arg(QLatin1String(key))));
            return std::nullopt;
        }
        QList<quint64> uids;
        const std::vector<plist_t> items = plist_detail::arrayItems(array);
        uids.reserve(qsizetype(items.size()));
        for (plist_t item : items) {
            auto uid = uidOf(item);
            if (!uid) {
                fail(corrupt(QStringLiteral("'%1' holds something other than references").arg(QLatin1String(key))));
                return std::nullopt;
            }
            uids.append(*uid);
        }
        return uids;
    }

    std::optional<QVariant> decodeObjectBody(quint64 uid, plist_t dict, const QString &name, const QSet<QString> &extra)
    {
        if (name == kNSDate) {
            plist_t time = plist_dict_get_item(dict, "NS.time");
            // The conversion below dereferences the optional without a test, so the node must be
            // known to be a number first. Whole seconds may be stored as an integer.
            if (!isType(time, PLIST_REAL) && !isType(time, PLIST_UINT)) {
                fail(corrupt(QStringLiteral("date without a time")));
                return std::nullopt;
            }
            // NS.time counts seconds from 1 January 2001 UTC, so 86400 stands for 2 January 2001,
            // 00:00 UTC.
            const QDateTime date = plist_detail::dateFromReferenceSeconds(plist_detail::variantFromNode(time)->toDouble());
            if (!date.isValid()) {
                fail(corrupt(QStringLiteral("date out of range")));
                return std::nullopt;
            }
            return QVariant(date);
        }
        if (name == kNSArray) {
            auto uids = uidList(dict, "NS.objects");
            if (!uids)
                return std::nullopt;
            QVariantList list;
            for (quint64 item : *uids) {
                // Items inherit the classes allowed for the container. A "$null" item is kept as a
                // null QVariant, so positions in the list match the archive.
                auto value = decode(item, extra);
                if (!value)
                    return std::nullopt;
                list.append(*value);
            }
            return QVariant(list);
        }
        if (name == kNSDictionary) {
            auto keys = uidList(dict, "NS.keys");
            auto values = keys ? uidList(dict, "NS.objects") : std::nullopt;
            if (!values)
                return std::nullopt;
            // Key i belongs to value i, so lists of different length cannot be paired; the check
            // also keeps `values->at(i)` in range.
            if (keys->size() != values->size()) {
                fail(corrupt(QStringLiteral("dictionary keys and values differ in number")));
                return std::nullopt;
            }
            QVariantMap map;
            for (qsizetype i = 0; i < keys->size(); ++i) {
                // Keys are decoded like other objects, so NSString has to be among the allowed
                // classes for a dictionary that isn't empty. A "$null" key fails the type test
                // below.
                auto key = decode(keys->at(i), extra);
                if (!key)
                    return std::nullopt;
                if (key->typeId() != QMetaType::QString) {
                    fail(corrupt(QStringLiteral("dictionary key is not a string")));
                    return std::nullopt;
                }
                auto value = decode(values->at(i), extra);
                if (!value)
                    return std::nullopt;
                // When a key occurs twice, the later value replaces the earlier one. QVariantMap
                // sorts by key, so the archive's order is lost.
                map.insert(key->toString(), *value);
            }
            return QVariant(map);
        }
        // Being allowed is not enough: a class other than the built-in ones needs a factory
        // registered under its name.
        CodableFactory factory = factoryFor(name);
        if (!factory) {
            fail(corrupt(QStringLiteral("cannot decode an object of class '%1'").arg(name)));
            return std::nullopt;
        }
        // The coder only borrows this Reader and the dictionary. A factory must read what it needs
        // during the call and not keep a pointer to the coder.
        KeyedUnarchiver coder(this, dict, name);
        CodablePtr object = factory(coder);
        // An error recorded during the factory call, by a nested decode or by failWithError,
        // discards the object even if the factory returned one.
        if (error)
            return std::nullopt;
        if (!object) {
            fail(corrupt(QStringLiteral("an object of class '%1' could not be decoded").arg(name)));
            return std::nullopt;
        }
        // Stored only once complete, so a reference back from inside the object meets the cycle
        // check and not a half-built instance.
        codables.insert(uid, object);
        return QVariant::fromValue(object);
    }
};

KeyedUnarchiver::KeyedUnarchiver(Reader *reader, const void *object, QString className)
    : m_reader(reader), m_object(object), m_className(std::move(className))
{
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

namespace {

// The lookups by key all go through archiveKey here. The cast is needed because plist_t is a plain
// void pointer; the lookup does not change the node.
plist_t valueNode(const void *object, const QString &key)
{
    return plist_dict_get_item(const_cast<plist_t>(object), archiveKey(key).constData());
}

} // namespace

// True also for a key whose value refers to "$null"; typeOfValueForKey tells that case apart as
// Null.
bool KeyedUnarchiver::containsValueForKey(const QString &key) const
{
    return valueNode(m_object, key) != nullptr;
}

QString KeyedUnarchiver::className() const
{
    return m_className;
}

KeyedUnarchiver::ValueType KeyedUnarchiver::typeOfValueForKey(const QString &key) const
{
    plist_t node = valueNode(m_object, key);
    if (!node)
        return ValueType::Missing;
    switch (plist_get_node_type(node)) {
    // Dereferencing is fine here because uidOf has a value for each node of type PLIST_UID.
    case PLIST_UID: return m_reader->typeOfObject(*uidOf(node));
    case PLIST_UINT: return ValueType::Integer;
    case PLIST_REAL: return ValueType::Real;
    case PLIST_BOOLEAN: return ValueType::Bool;
    // Strings and data are expected by reference. Written in place they count as Missing, and
    // decodeValue fails on them.
    default: return ValueType::Missing;
    }
}

namespace {

QSet<QString> toSet(const QStringList &list) { return QSet<QString>(list.cbegin(), list.cend()); }

} // namespace

// An absent key, a "$null" reference and a failure all give a null QVariant, so callers check
// failed() to tell an error from a missing value. `alsoAllowed` adds to the reader's classes for
// this value and the arrays and dictionaries inside it.
QVariant KeyedUnarchiver::decodeValue(const QString &key, const QStringList &alsoAllowed)
{
    if (m_reader->error)
        return {};
    plist_t node = valueNode(m_object, key);
    if (!node)
        return {};
    if (auto uid = uidOf(node)) {
        auto value = m_reader->decode(*uid, toSet(alsoAllowed));
        return value ? *value : QVariant();
    }
    // Numbers and booleans written in place.
    switch (plist_get_node_type(node)) {
    // Values in place have no class entry, so the allowed classes are not consulted for them.
    case PLIST_UINT:
    case PLIST_REAL:
    case PLIST_BOOLEAN:
        return plist_detail::variantFromNode(node).value_or(QVariant());
    default:
        m_reader->fail(corrupt(QStringLiteral("value for key '%1' has an unexpected form").arg(key)));
        return {};
    }
}

namespace {

// Reads `key` as a number (in place or referenced), failing the decode for anything else.
std::optional<QVariant> numberFor(KeyedUnarchiver &coder, const QString &key)
{
    // Naming NSNumber here lets a referenced number through even when the caller of the unarchiver
    // did not list that class.
    QVariant value = coder.decodeValue(key, {QStringLiteral("NSNumber")});
    // An absent or null value is no error: the numeric decoders turn the empty result into 0,
    // false or 0.0.
    if (coder.failed() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return value;
    default:
        coder.failWithError(corrupt(QStringLiteral("value for key '%1' is not a number").arg(key)));
        return std::nullopt;
    }
}

// Shared by the string, data and date decoders. Admits `className` for this one value, returns a
// default T when it is absent or null, and fails the decode when another allowed class turns up.
template <class T>
T typedObject(KeyedUnarchiver &coder, const QString &key, const QString &className, QMetaType::Type type)
{
    QVariant value = coder.decodeValue(key, {className});
    if (coder.failed() || value.isNull())
        return T();
    if (value.typeId() != type) {
        coder.failWithError(corrupt(QStringLiteral("value for key '%1' is not of class '%2'").arg(key, className)));
        return T();
    }
    return value.value<T>();
}

} // namespace

QString KeyedUnarchiver::decodeString(const QString &key)
{
    return typedObject<QString>(*this, key, kNSString, QMetaType::QString);
}

qint64 KeyedUnarchiver::decodeInt64(const QString &key)
{
    auto number = numberFor(*this, key);
    if (!number)
        return 0;
    if (number->typeId() == QMetaType::Double) {
        const double d = number->toDouble();
        // Converting a double outside the target's range is undefined in C++, so the limits sit
        // just inside 2^63, about 9.223e18. A value beyond them gives 0 without failing the
        // decode. Within them the fraction is cut off: 3.9 gives 3 and -3.9 gives -3.
        if (!(d >= -9.2e18 && d <= 9.2e18)) // also refuses NaN
            return 0;
        return qint64(d);
    }
    return number->toLongLong();
}

bool KeyedUnarchiver::decodeBool(const QString &key)
{
    auto number = numberFor(*this, key);
    // Reals are compared as doubles, so 0.25 counts as true; converted to an integer first it
    // would become 0.
    return number ? (number->typeId() == QMetaType::Double ? number->toDouble() != 0 : number->toLongLong() != 0)
                  : false;
}

double KeyedUnarchiver::decodeDouble(const QString &key)
{
    auto number = numberFor(*this, key);
    // Integers beyond 2^53 may be rounded, since a double cannot hold them all exactly.
    return number ? number->toDouble() : 0.0;
}

QByteArray KeyedUnarchiver::decodeData(const QString &key)
{
    return typedObject<QByteArray>(*this, key, kNSData, QMetaType::QByteArray);
}

QDateTime KeyedUnarchiver::decodeDate(const QString &key)
{
    return typedObject<QDateTime>(*this, key, kNSDate, QMetaType::QDateTime);
}

// The object's own class must be allowed, by the reader or by `alsoAllowed`. A string, number,
// list or other plain value under the key fails the decode.
CodablePtr KeyedUnarchiver::decodeObject(const QString &key, const QStringList &alsoAllowed)
{
    QVariant value = decodeValue(key, alsoAllowed);
    if (failed() || value.isNull())
        return nullptr;
    if (value.metaType() != QMetaType::fromType<CodablePtr>()) {
        failWithError(corrupt(QStringLiteral("value for key '%1' is not an object").arg(key)));
        return nullptr;
    }
    return value.value<CodablePtr>();
}

// For factories that reject what they read. An error recorded earlier stays in place, and the
// whole unarchiving ends without a result.
void KeyedUnarchiver::failWithError(const Error &error)
{
    m_reader->fail(error);
}

bool KeyedUnarchiver::failed() const
{
    return m_reader->error.has_value();
}

std::optional<Error> KeyedUnarchiver::error() const
{
    return m_reader->error;
}

QVariant unarchivedValue(const QByteArray &data, const QStringList &allowedClasses, std::optional<Error> *error)
{
    // Lives until this function returns and then frees the property list, so coders and nodes are
    // not valid after that.
    KeyedUnarchiver::Reader reader;
    reader.allowed = toSet(allowedClasses);
    std::optional<QVariant> value;
    if (reader.open(data)) {
        if (auto uid = reader.topUid()) {
            // The root gets no extra classes, so its class must be in `allowedClasses`.
            value = reader.decode(*uid, {});
            // A null value is accepted deeper in the archive, but a null root would look the same
            // to the caller as a failure, so it is made an error.
            if (value && value->isNull() && !reader.error)
                reader.fail(Error(kCocoaErrorDomain, kCoderValueNotFoundError, QStringLiteral("the root object is null")));
        }
    }
    if (reader.error) {
        qCDebug(lcKeyedArchive) << "unarchiving failed:" << reader.error->localizedDescription;
        if (error)
            *error = reader.error;
        return {};
    }
    // Clears an error left in the caller's variable by an earlier call.
    if (error)
        error->reset();
    return value.value_or(QVariant());
}

CodablePtr unarchivedObject(const QByteArray &data, const QStringList &allowedClasses, std::optional<Error> *error)
{
    // A local error is used because `error` may be null, while the outcome still decides what is
    // returned.
    std::optional<Error> failure;
    QVariant value = unarchivedValue(data, allowedClasses, &failure);
    // Looks at the type only when decoding succeeded, so the original error is kept. A root that
    // is an NSArray, for example, decodes well but is refused here.
    if (!failure && value.metaType() != QMetaType::fromType<CodablePtr>())
        failure = corrupt(QStringLiteral("the root is not an object of an archivable class"));
    if (error)
        *error = failure;
    return failure ? nullptr : value.value<CodablePtr>();
}

} // namespace platform
