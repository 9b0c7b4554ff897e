#pragma once

#include <QString>
#include <QVariant>

// Contract checks: does a new response (or model object) still have the shape of an old one?
//
// Values are QVariants. Kinds: dictionary (QVariantMap, QVariantHash), array (QVariantList,
// QStringList), string, number (any integer or floating-point type), boolean and null (an
// invalid QVariant or nullptr); anything else is its own kind, by its type.
class AFContractValidator {
public:
    virtual ~AFContractValidator() = default;
    virtual bool validateAPIContract(const QVariant &oldResponse, const QVariant &newResponse) const = 0;
    virtual QString generateDiffReport(const QVariant &oldResponse, const QVariant &newResponse) const = 0;
};

// Structural comparison of dictionaries: the same keys at every level and values of the same
// kind; the values themselves are not compared. Of two non-empty arrays only the first elements
// are compared. Stateless.
class AFJSONContractValidator : public AFContractValidator {
public:
    enum class Kind { Null, Dictionary, Array, String, Number, Boolean, Other };
    static Kind kindOf(const QVariant &value);

    bool validateAPIContract(const QVariant &oldResponse, const QVariant &newResponse) const override;
    bool validateDictionary(const QVariantMap &oldDictionary, const QVariantMap &newDictionary) const;
    bool validateValue(const QVariant &oldValue, const QVariant &newValue) const;
    bool validateArray(const QVariantList &oldArray, const QVariantList &newArray) const;

    // "=== API Contract Diff Report ===\n", then the verdict and, on failure, one line per
    // top-level key that was added, removed or changed its kind (keys in sorted order).
    QString generateDiffReport(const QVariant &oldResponse, const QVariant &newResponse) const override;
    void generateDetailedDiff(const QVariant &oldResponse, const QVariant &newResponse, QString &report) const;
    void generateDictionaryDiff(const QVariantMap &oldDictionary, const QVariantMap &newDictionary, QString &report,
                                const QString &prefix) const;
};

// Compares model objects (QObject pointers held in QVariants) by the property names their
// classes declare themselves, in declaration order (the meta-object's own properties). The old
// object must be an instance of the new object's class or of a class derived from it.
class AFModelContractValidator : public AFContractValidator {
public:
    bool validateAPIContract(const QVariant &oldResponse, const QVariant &newResponse) const override;
    bool compareObjectProperties(const QObject *oldObject, const QObject *newObject) const;
    QString generateDiffReport(const QVariant &oldResponse, const QVariant &newResponse) const override;
};
