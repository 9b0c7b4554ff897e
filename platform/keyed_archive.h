#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// Keyed archives in the NSKeyedArchiver layout, kept as binary property lists:
//   { "$archiver": "NSKeyedArchiver", "$version": 100000, "$top": { "root": UID },
//     "$objects": [ "$null", ... ] }
// Every object in "$objects" that is not a plain string/number/data refers to its class entry
// through "$class" (a UID); class entries hold "$classname" and "$classes".
//
// Writing: a class that can be archived implements `Codable` and writes its fields with the
// `KeyedArchiver` it is handed. Reading: a class registers a factory that builds an instance from
// a `KeyedUnarchiver`. Decoding is always secure: the caller names the classes it accepts, and
// any object (root or nested) of another class fails the whole decode with an error. Plain values
// have these class names: "NSString", "NSNumber", "NSData", "NSDate", "NSArray", "NSDictionary".
//
// Malformed, truncated, cyclic or hostile input gives an error in the NSCocoaErrorDomain (code
// 4864, kCoderReadCorruptError) and nothing else: no exception, no crash, no endless loop.

namespace platform {

class KeyedArchiver;
class KeyedUnarchiver;

class Codable {
public:
    virtual ~Codable() = default;
    // The name recorded in the archive ("$classname"), e.g. "AFUserInfo".
    virtual QString className() const = 0;
    virtual void encodeWithCoder(KeyedArchiver &coder) const = 0;
};

using CodablePtr = std::shared_ptr<Codable>;

// Builds an instance from an archived object; returns nullptr (optionally after
// `coder.failWithError(...)`) when the object cannot be decoded.
using CodableFactory = std::function<CodablePtr(KeyedUnarchiver &coder)>;

// Registers (or replaces) the factory for `className`. Thread-safe; typically called once from a
// static initialiser or at first use of the class.
void registerCodableClass(const QString &className, CodableFactory factory);
bool isCodableClassRegistered(const QString &className);

// The writer handed to Codable::encodeWithCoder. Objects (strings, data, dates, codables, lists,
// dictionaries) are stored by reference; integers, booleans and reals are stored in place.
class KeyedArchiver {
public:
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver &) = delete;
    KeyedArchiver &operator=(const KeyedArchiver &) = delete;

    // A null object is recorded as "$null". The same object written twice is stored once. An
    // object handed over by a CodablePtr (here or in a QVariant) is held until the archive ends,
    // so that no other object made meanwhile at its address is taken for it.
    void encodeObject(const QString &key, const Codable *object);
    void encodeObject(const QString &key, const CodablePtr &object);
    void encodeString(const QString &key, const QString &value);   // a null QString: "$null"
    void encodeInt64(const QString &key, qint64 value);
    void encodeInt(const QString &key, int value) { encodeInt64(key, value); }
    void encodeBool(const QString &key, bool value);
    void encodeDouble(const QString &key, double value);
    void encodeData(const QString &key, const QByteArray &value);
    void encodeDate(const QString &key, const QDateTime &value);   // an invalid date: "$null"
    // Any plain value: QString, numbers and bool (as NSNumber objects), QByteArray, QDateTime,
    // QVariantList/QStringList, QVariantMap, and CodablePtr held in a QVariant (also inside
    // lists and maps). A null QVariant is "$null". An unsupported type fails the archive.
    void encodeValue(const QString &key, const QVariant &value);

    // Marks the archive as failed (the result will be empty with this error).
    void failWithError(const Error &error);

    struct Writer; // the archive being built (internal)

private:
    KeyedArchiver(Writer *writer, void *object);
    Writer *m_writer;
    void *m_object; // the object being filled
};

// The reader handed to a class's factory, scoped to one archived object.
class KeyedUnarchiver {
public:
    // What an archived key holds; lets callers accept "a string or an integer".
    enum class ValueType { Missing, Null, String, Integer, Real, Bool, Data, Date, Array, Dictionary, Object };

    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver &) = delete;
    KeyedUnarchiver &operator=(const KeyedUnarchiver &) = delete;

    bool containsValueForKey(const QString &key) const;
    ValueType typeOfValueForKey(const QString &key) const;
    // The "$classname" of the object this reader is scoped to.
    QString className() const;

    // Typed reads. A missing key (or "$null") gives the empty value (null QString, 0, false,
    // empty QByteArray, invalid QDateTime). A value of the wrong kind fails the whole decode
    // (see failed()); integers, reals and booleans convert into one another as numbers do.
    QString decodeString(const QString &key);
    qint64 decodeInt64(const QString &key);
    int decodeInt(const QString &key) { return int(decodeInt64(key)); }
    bool decodeBool(const QString &key);
    double decodeDouble(const QString &key);
    QByteArray decodeData(const QString &key);
    QDateTime decodeDate(const QString &key);

    // An object reference. Its class (and that of everything inside it) must be in the decode's
    // allowed classes or in `alsoAllowed`. Missing/"$null" gives nullptr without error.
    CodablePtr decodeObject(const QString &key, const QStringList &alsoAllowed = {});
    template <class T>
    std::shared_ptr<T> decodeObject(const QString &key, const QStringList &alsoAllowed = {})
    {
        auto object = decodeObject(key, alsoAllowed);
        auto typed = std::dynamic_pointer_cast<T>(object);
        if (object && !typed)
            failWithError(Error(kCocoaErrorDomain, kCoderReadCorruptError,
                                QStringLiteral("value for key '%1' has an unexpected class").arg(key)));
        return typed;
    }

    // Any value as a QVariant: QString, qint64, double, bool, QByteArray, QDateTime, QVariantList,
    // QVariantMap, or CodablePtr. Objects must pass the allowed classes (plus `alsoAllowed`), e.g.
    // decodeValue("userID", {"NSString", "NSNumber"}). Missing/"$null" gives a null QVariant.
    QVariant decodeValue(const QString &key, const QStringList &alsoAllowed = {});

    void failWithError(const Error &error);
    bool failed() const;
    std::optional<Error> error() const;

    struct Reader; // the archive being read (internal)

private:
    KeyedUnarchiver(Reader *reader, const void *object, QString className);
    Reader *m_reader;
    const void *m_object; // the libplist dictionary of this object
    QString m_className;
};

// Archives a codable or a plain value as the root. An empty QByteArray (and `error` set) means
// the value could not be archived.
QByteArray archivedData(const Codable &root, std::optional<Error> *error = nullptr);
QByteArray archivedData(const QVariant &root, std::optional<Error> *error = nullptr);

// Secure decoding of the root object. nullptr / a null QVariant with `error` set on failure,
// including a root of another class than asked for.
CodablePtr unarchivedObject(const QByteArray &data, const QStringList &allowedClasses,
                            std::optional<Error> *error = nullptr);
QVariant unarchivedValue(const QByteArray &data, const QStringList &allowedClasses,
                         std::optional<Error> *error = nullptr);

template <class T>
std::shared_ptr<T> unarchivedObjectOfClass(const QByteArray &data, const QStringList &allowedClasses,
                                           std::optional<Error> *error = nullptr)
{
    auto object = unarchivedObject(data, allowedClasses, error);
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (object && !typed && error)
        *error = Error(kCocoaErrorDomain, kCoderReadCorruptError,
                       QStringLiteral("archive root has an unexpected class"));
    return typed;
}

} // namespace platform

Q_DECLARE_METATYPE(platform::CodablePtr)
