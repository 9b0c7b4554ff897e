/*
 * Checks whether two QVariant values have the same shape and writes the outcome as text. The JSON
 * validator sorts each value into a kind and recurses through validateDictionary, validateValue
 * and validateArray until a mismatch turns up. The model validator compares what the meta-objects
 * of two QObjects declare. Both report methods take their verdict from validateAPIContract, and
 * the JSON one then runs validateValue again per key to name the differences. No state is kept
 * between calls, so they can come in any order.
 */
#include "app/AFContractValidators.h"

#include <QMetaProperty>
#include <QObject>
#include <QSet>

#include <algorithm>

namespace {

// Brings both dictionary types to QVariantMap, so the comparison code needs one form only. A value
// that is no dictionary can end up as an empty map, which is why callers check kindOf() first.
QVariantMap toMap(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return value.toMap();
}

// Gives nullptr both for a value that holds no QObject pointer and for one that holds a null
// pointer, so callers need a single test.
QObject *objectOf(const QVariant &value)
{
    return value.canConvert<QObject *>() ? value.value<QObject *>() : nullptr;
}

// Starting at propertyOffset() skips inherited properties. A direct QObject subclass with two
// properties has offset 1 (after objectName) and count 3, so indexes 1 and 2 are listed.
QStringList ownPropertyNames(const QMetaObject *meta)
{
    QStringList names;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    return names;
}

} // namespace

AFJSONContractValidator::Kind AFJSONContractValidator::kindOf(const QVariant &value)
{
    // An invalid QVariant has the type UnknownType and would otherwise fall through to Other.
    if (!value.isValid())
        return Kind::Null;
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return Kind::Null;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::Dictionary;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::Array;
    case QMetaType::QString:
        return Kind::String;
    case QMetaType::Bool:
        return Kind::Boolean;
    // All numeric types share one kind, so a field that goes from 1 (Int) to 1.5 (Double) still
    // matches.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Number;
    default:
        return Kind::Other;
    }
}

bool AFJSONContractValidator::validateAPIContract(const QVariant &oldResponse, const QVariant &newResponse) const
{
    // The top level must be a dictionary on both sides: two identical lists fail here, although
    // validateValue would accept them.
    if (kindOf(oldResponse) != Kind::Dictionary || kindOf(newResponse) != Kind::Dictionary)
        return false;
    return validateDictionary(toMap(oldResponse), toMap(newResponse));
}

bool AFJSONContractValidator::validateDictionary(const QVariantMap &oldDictionary, const QVariantMap &newDictionary) const
{
    // Equal sizes plus every old key present in the new map prove equal key sets, so no loop over
    // the new keys is needed. {a, b} against {a, c} passes the size test and fails on b.
    if (oldDictionary.size() != newDictionary.size())
        return false;
    for (auto it = oldDictionary.begin(); it != oldDictionary.end(); ++it) {
        if (!newDictionary.contains(it.key()))
            return false;
    }
    for (auto it = oldDictionary.begin(); it != oldDictionary.end(); ++it) {
        if (!validateValue(it.value(), newDictionary.value(it.key())))
            return false;
    }
    return true;
}

bool AFJSONContractValidator::validateValue(const QVariant &oldValue, const QVariant &newValue) const
{
    const Kind oldKind = kindOf(oldValue);
    const Kind newKind = kindOf(newValue);
    if (oldKind != newKind)
        return false;
    switch (oldKind) {
    case Kind::Dictionary:
        return validateDictionary(toMap(oldValue), toMap(newValue));
    case Kind::Array:
        return validateArray(oldValue.toList(), newValue.toList());
    // Other covers unrelated types, so the exact type must agree: a QDate does not match a
    // QDateTime.
    case Kind::Other:
        return oldValue.typeId() == newValue.typeId();
    // For strings, numbers, booleans and nulls the equal kind is enough: 1 matches 2.
    default:
        return true;
    }
}

bool AFJSONContractValidator::validateArray(const QVariantList &oldArray, const QVariantList &newArray) const
{
    if (oldArray.isEmpty() && newArray.isEmpty())
        return true;
    // Also keeps first() below from being called on an empty list. Past this point [1, "x"]
    // matches [2], because both first elements are numbers.
    if (oldArray.isEmpty() || newArray.isEmpty())
        return false;
    return validateValue(oldArray.first(), newArray.first());
}

QString AFJSONContractValidator::generateDiffReport(const QVariant &oldResponse, const QVariant &newResponse) const
{
    QString report = QStringLiteral("=== API Contract Diff Report ===\n");
    if (validateAPIContract(oldResponse, newResponse)) {
        report += QStringLiteral("✅ Contract validation passed\n");
        return report;
    }
    report += QStringLiteral("❌ Contract validation failed\n");
    generateDetailedDiff(oldResponse, newResponse, report);
    return report;
}

void AFJSONContractValidator::generateDetailedDiff(const QVariant &oldResponse, const QVariant &newResponse,
                                                   QString &report) const
{
    // Appends nothing unless both sides are dictionaries, so such a report ends after the failure
    // line.
    if (kindOf(oldResponse) == Kind::Dictionary && kindOf(newResponse) == Kind::Dictionary)
        generateDictionaryDiff(toMap(oldResponse), toMap(newResponse), report, QString());
}

void AFJSONContractValidator::generateDictionaryDiff(const QVariantMap &oldDictionary, const QVariantMap &newDictionary,
                                                     QString &report, const QString &prefix) const
{
    // The set merges the keys of both sides without duplicates. It has no fixed order, hence the
    // sort below, which keeps reports repeatable.
    QSet<QString> keySet;
    for (auto it = oldDictionary.begin(); it != oldDictionary.end(); ++it)
        keySet.insert(it.key());
    for (auto it = newDictionary.begin(); it != newDictionary.end(); ++it)
        keySet.insert(it.key());
    QStringList keys(keySet.begin(), keySet.end());
    std::sort(keys.begin(), keys.end());
    for (const QString &key : keys) {
        // The two-argument arg() fills both places in one pass, so a "%1" inside the prefix is not
        // replaced by the key.
        const QString path = prefix.isEmpty() ? key : QStringLiteral("%1.%2").arg(prefix, key);
        const bool inOld = oldDictionary.contains(key);
        const bool inNew = newDictionary.contains(key);
        if (!inOld)
            report += QStringLiteral("+ Added: %1\n").arg(path);
        else if (!inNew)
            report += QStringLiteral("- Removed: %1\n").arg(path);
        else if (!validateValue(oldDictionary.value(key), newDictionary.value(key)))
            report += QStringLiteral("~ Modified: %1 (type changed)\n").arg(path);
    }
}

bool AFModelContractValidator::validateAPIContract(const QVariant &oldResponse, const QVariant &newResponse) const
{
    const QObject *oldObject = objectOf(oldResponse);
    const QObject *newObject = objectOf(newResponse);
    if (!oldObject || !newObject)
        return false;
    if (!oldObject->metaObject()->inherits(newObject->metaObject()))
        return false;
    return compareObjectProperties(oldObject, newObject);
}

// Names and their order count, property types do not. A subclass that passed the inherits() test
// still fails here if its own declared names differ from those of the base class.
bool AFModelContractValidator::compareObjectProperties(const QObject *oldObject, const QObject *newObject) const
{
    if (!oldObject || !newObject)
        return false;
    return ownPropertyNames(oldObject->metaObject()) == ownPropertyNames(newObject->metaObject());
}

QString AFModelContractValidator::generateDiffReport(const QVariant &oldResponse, const QVariant &newResponse) const
{
    QString report = QStringLiteral("=== Model Contract Diff Report ===\n");
    report += validateAPIContract(oldResponse, newResponse) ? QStringLiteral("✅ Model contract validation passed\n")
                                                            : QStringLiteral("❌ Model contract validation failed\n");
    return report;
}
