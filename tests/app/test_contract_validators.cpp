/*
 * Checks how two versions of a response or model are compared, and the exact text reported about
 * them. The JSON validator is run on tables of dictionary pairs, the model validator on small
 * QObject classes, and the suite on named cases that pick a validator by type string. Structure
 * decides the outcome, not content: keys, kinds of value and property names count, while the
 * values themselves may differ. The report texts are compared character by character, so any
 * change of wording or line breaks shows up here.
 */
#include "app/AFContractTestSuite.h"
#include "app/AFContractValidators.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

// A later pair with the same key replaces the earlier one, as QVariantMap::insert does.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> items)
{
    QVariantMap m;
    for (const auto &[k, v] : items)
        m.insert(k, v);
    return m;
}

// Declared in a .cpp file with Q_OBJECT, so the generated .moc has to be included at the end of
// the file for the meta-object to exist.
class ModelA : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(int size MEMBER size)
public:
    QString name;
    int size = 0;
};

class ModelB : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title MEMBER title)
public:
    QString title;
};

} // namespace

TEST(ValidatorJSON, StructuralComparisonTable)
{
    const AFJSONContractValidator validator;
    struct Row {
        const char *label;
        QVariant oldValue;
        QVariant newValue;
        bool passes;
    };
    const QVariantList threeNumbers{1, 2, 3};
    const Row rows[] = {
        {"same keys, other contents", map({{"a", "x"}, {"n", 1}}), map({{"a", "y"}, {"n", 2.5}}), true},
        {"number against string", map({{"a", 1}}), map({{"a", "1"}}), false},
        {"bool against number", map({{"a", true}}), map({{"a", 1}}), false},
        {"added key", map({{"a", 1}}), map({{"a", 1}, {"b", 2}}), false},
        {"removed key", map({{"a", 1}, {"b", 2}}), map({{"a", 1}}), false},
        {"arrays of different length", map({{"l", threeNumbers}}), map({{"l", QVariantList{7}}}), true},
        {"empty array against non-empty", map({{"l", QVariantList{}}}), map({{"l", QVariantList{7}}}), false},
        {"both arrays empty", map({{"l", QVariantList{}}}), map({{"l", QVariantList{}}}), true},
        {"first elements differ in kind", map({{"l", QVariantList{1}}}), map({{"l", QVariantList{"x"}}}), false},
        {"nested dictionary keys", map({{"d", map({{"x", 1}})}}), map({{"d", map({{"y", 1}})}}), false},
        {"null against null", map({{"z", QVariant()}}), map({{"z", QVariant::fromValue(nullptr)}}), true},
        {"array response", QVariantList{1}, QVariantList{1}, false},
        {"absent response", QVariant(), map({{"a", 1}}), false},
    };
    // For arrays, the length matters only as empty against non-empty, and the kind of the first
    // element must agree: three numbers against one number pass, a number against a string fails.
    // An array as the whole response fails even against an equal one, because a dictionary is
    // expected at the top.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(validator.validateAPIContract(row.oldValue, row.newValue), row.passes);
    }
}

TEST(ValidatorJSON, DiffReportLines)
{
    const AFJSONContractValidator validator;
    struct Row {
        const char *label;
        QVariant oldValue;
        QVariant newValue;
        QString report;
    };
    const QString header = QStringLiteral("=== API Contract Diff Report ===\n");
    const QString failed = QStringLiteral("❌ Contract validation failed\n");
    const Row rows[] = {
        {"passes", map({{"a", 1}}), map({{"a", 2}}), header + QStringLiteral("✅ Contract validation passed\n")},
        {"modified", map({{"a", 1}}), map({{"a", "s"}}), header + failed + QStringLiteral("~ Modified: a (type changed)\n")},
        {"added", map({{"a", 1}}), map({{"a", 1}, {"b", 1}}), header + failed + QStringLiteral("+ Added: b\n")},
        {"removed", map({{"a", 1}, {"b", 1}}), map({{"a", 1}}), header + failed + QStringLiteral("- Removed: b\n")},
        {"nested change shows on the top key", map({{"d", map({{"x", 1}})}}), map({{"d", map({{"x", "1"}})}}),
         header + failed + QStringLiteral("~ Modified: d (type changed)\n")},
        {"array response", QVariantList{}, map({{"a", 1}}), header + failed},
    };
    // A change inside a nested dictionary is reported once, under its top-level key. When the
    // response is not a dictionary there are no keys to list, so the report ends after the failure
    // line.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(validator.generateDiffReport(row.oldValue, row.newValue), row.report);
    }
    QString prefixed;
    // The text is appended to the given string, and the prefix is joined to the key with a dot.
    validator.generateDictionaryDiff(map({{"a", 1}}), map({}), prefixed, QStringLiteral("root"));
    EXPECT_EQ(prefixed, QStringLiteral("- Removed: root.a\n"));
}

TEST(ValidatorModel, ComparesOwnPropertyNames)
{
    const AFModelContractValidator validator;
    ModelA a1;
    ModelA a2;
    // The two objects get different values on purpose; the comparison must still pass, because
    // only the property names count.
    a1.name = QStringLiteral("x");
    a2.size = 9;
    ModelB b;
    QObject plain1;
    QObject plain2;
    // The explicit QObject * type stores the pointer as a plain QObject pointer and not as one to
    // the derived class.
    EXPECT_TRUE(validator.validateAPIContract(QVariant::fromValue<QObject *>(&a1), QVariant::fromValue<QObject *>(&a2)));
    EXPECT_FALSE(validator.validateAPIContract(QVariant::fromValue<QObject *>(&a1), QVariant::fromValue<QObject *>(&b)));
    // Derived old object, base new object: allowed, but the declared properties differ.
    EXPECT_FALSE(validator.validateAPIContract(QVariant::fromValue<QObject *>(&a1), QVariant::fromValue<QObject *>(&plain1)));
    // Two plain objects declare no properties of their own, and two empty sets agree.
    EXPECT_TRUE(validator.validateAPIContract(QVariant::fromValue<QObject *>(&plain1), QVariant::fromValue<QObject *>(&plain2)));
    EXPECT_FALSE(validator.validateAPIContract(QVariant(), QVariant::fromValue<QObject *>(&a1)));
    EXPECT_EQ(validator.generateDiffReport(QVariant::fromValue<QObject *>(&a1), QVariant::fromValue<QObject *>(&b)),
              QStringLiteral("=== Model Contract Diff Report ===\n❌ Model contract validation failed\n"));
    EXPECT_EQ(validator.generateDiffReport(QVariant::fromValue<QObject *>(&a1), QVariant::fromValue<QObject *>(&a2)),
              QStringLiteral("=== Model Contract Diff Report ===\n✅ Model contract validation passed\n"));
}

TEST(ContractTestSuite, ResultLinesAndReport)
{
    AFContractTestSuite suite;
    EXPECT_TRUE(suite.runContractTest(QStringLiteral("Same"), map({{"a", 1}}), map({{"a", 2}}), QStringLiteral("json")));
    EXPECT_FALSE(suite.runContractTest(QStringLiteral("Changed"), map({{"a", 1}}), map({{"a", "x"}}), QStringLiteral("json")));
    // A type without a validator fails, even with equal input, and still leaves a result line, so
    // three runs give three lines.
    EXPECT_FALSE(suite.runContractTest(QStringLiteral("Nobody"), map({}), map({}), QStringLiteral("xml")));
    const QStringList lines = suite.testResults();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("✅ Same: PASSED"));
    // A failed line carries the whole diff report and so ends with a newline of its own.
    EXPECT_EQ(lines[1], QStringLiteral("❌ Changed: FAILED\n=== API Contract Diff Report ===\n❌ Contract validation failed\n"
                                       "~ Modified: a (type changed)\n"));
    EXPECT_EQ(lines[2], QStringLiteral("❌ Nobody: No validator for type 'xml'"));
    // The report puts two newlines after each entry, including the last.
    EXPECT_EQ(suite.generateTestReport(), QStringLiteral("=== Contract Test Suite Report ===\n\n") + lines[0]
                                              + QStringLiteral("\n\n") + lines[1] + QStringLiteral("\n\n") + lines[2]
                                              + QStringLiteral("\n\n"));
    // A validator registered under a type replaces the earlier one.
    suite.registerValidator(std::make_shared<AFModelContractValidator>(), QStringLiteral("json"));
    // Equal dictionaries passed as JSON would succeed. The failure shows that the model validator
    // now answers for this type, since dictionaries are not objects it can compare.
    EXPECT_FALSE(suite.runContractTest(QStringLiteral("NowModel"), map({{"a", 1}}), map({{"a", 1}}), QStringLiteral("json")));
}

#include "test_contract_validators.moc"
