// The one reply-value reader: every conversion over texts, numbers and other values, read both as
// a QJsonValue and as the QVariant of a converted reply, and the two boolean rules with the cases
// of the records that use each.
#include "model/AFFileConstants.h"
#include "model/AFFileNode.h"
#include "model/AFReplyValue.h"
#include "model/AFUserInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

#include <limits>
#include <optional>

namespace {

using AFReplyValue::BoolRule;

// Reading an integer past 64 bits ends at one of these limits rather than wrapping round: the text
// "9223372036854775808" is one above kMax and is expected as kMax, and 1e300 as a number gives the
// same.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// One member's value, parsed from JSON text, both as the document gives it and as its QVariant.
QJsonValue member(const QByteArray &json)
{
    // The value is wrapped in an object so that a bare word or number can be parsed and then
    // looked up by its key. The text must be one valid JSON value: if it were malformed, the
    // document would be null and the lookup would give Undefined, which is not the null that the
    // "null" case means to test.
    return QJsonDocument::fromJson("{\"v\":" + json + "}").object().value(QLatin1String("v"));
}

// Takes the same route as member() but converts the whole object to a map first, so the value
// passes through Qt's own JSON-to-QVariant conversion instead of being built by hand. Both readers
// then start from identical bytes, and any difference between them comes from the type they are
// handed.
QVariant variantMember(const QByteArray &json)
{
    return QJsonDocument::fromJson("{\"v\":" + json + "}").object().toVariantMap().value(QStringLiteral("v"));
}

// One text with the result expected of each conversion. The columns are independent: "1e3" is 1 as
// an integer, because the integer stops at the first character that is no digit, but 1000 as a
// double, because there the exponent counts.
struct TextCase {
    const char *text;
    qint64 integer;
    // White space, a sign and zeros are passed over, and the next character decides: "-1" comes to
    // the 1 and is true, "0.5" comes to the point and is false, and "000" has nothing left and is
    // false.
    bool generalBool;     // BoolRule::AfterSignAndZeros
    // Nothing is passed over, so "007" is false for its first zero and "-1" is false for its sign,
    // while "12.75" is true for its 1.
    bool firstCharBool;   // BoolRule::FirstCharacter
    // Empty when the text starts with no number or the number overflows. "1e999" has no double
    // although its integer is 1, and "0" has the double 0.0, which is not the same as having none.
    std::optional<double> number;
};

// Each text goes through both overloads of every conversion, so a change to the QJsonValue side
// that is not made on the QVariant side fails here. When adding a text, fill in all four results
// by hand rather than from the reader's output.
TEST(ReplyValueTest, TextsReadAsNumbersAndBooleansByEachRule)
{
    const TextCase cases[] = {
        {"1", 1, true, true, 1.0},
        {"0", 0, false, false, 0.0},
        // Where the rules part: leading white space, a sign or zeros.
        {"007", 7, true, false, 7.0},
        {" 1", 1, true, false, 1.0},
        {"-1", -1, true, false, -1.0},
        {"+5", 5, true, false, 5.0},
        {"\t42\n", 42, true, false, 42.0},
        {"0.5", 0, false, false, 0.5},
        {"-0", 0, false, false, 0.0},
        {"000", 0, false, false, 0.0},
        {"", 0, false, false, std::nullopt},
        {"   ", 0, false, false, std::nullopt},
        {"-", 0, false, false, std::nullopt},
        // Words: the first significant letter decides.
        {"yes", 0, true, true, std::nullopt},
        {"Y", 0, true, true, std::nullopt},
        {"true", 0, true, true, std::nullopt},
        {"t", 0, true, true, std::nullopt},
        {"no", 0, false, false, std::nullopt},
        {"false", 0, false, false, std::nullopt},
        {"inf", 0, false, false, std::nullopt},
        {"nan", 0, false, false, std::nullopt},
        // Leading numbers of longer texts.
        {"123abc", 123, true, true, 123.0},
        {"12.75", 12, true, true, 12.75},
        {"-3.5e2", -3, true, false, -350.0},
        {"1e3", 1, true, true, 1000.0},
        {"1e", 1, true, true, 1.0},
        {".5", 0, false, false, 0.5},
        {"0x1A", 0, false, false, 0.0},
        {"1700000000", 1700000000, true, true, 1700000000.0},
        {"1700000000.5", 1700000000, true, true, 1700000000.5},
        // Only ASCII digits count.
        {"\xef\xbc\x91", 0, false, false, std::nullopt}, // fullwidth 1
        // Integers saturate at the 64-bit limits; a double that overflows is no number.
        {"9223372036854775807", kMax, true, true, 9223372036854775807.0},
        {"9223372036854775808", kMax, true, true, 9223372036854775808.0},
        {"-9223372036854775808", kMin, true, false, -9223372036854775808.0},
        {"-99999999999999999999", kMin, true, false, -99999999999999999999.0},
        {"1e999", 1, true, true, std::nullopt},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The table holds UTF-8 bytes, and the fullwidth digit takes three of them. Decoded as
        // UTF-8 they become a single character; read as Latin-1 they would be three unrelated
        // ones, and the case would no longer test a digit outside ASCII.
        const QString text = QString::fromUtf8(c.text);
        const QJsonValue json(text);
        const QVariant variant(text);
        EXPECT_EQ(AFReplyValue::integerValue(json), c.integer);
        EXPECT_EQ(AFReplyValue::integerValue(variant), c.integer);
        EXPECT_EQ(AFReplyValue::boolValue(json, BoolRule::AfterSignAndZeros), c.generalBool);
        EXPECT_EQ(AFReplyValue::boolValue(variant, BoolRule::AfterSignAndZeros), c.generalBool);
        EXPECT_EQ(AFReplyValue::boolValue(json, BoolRule::FirstCharacter), c.firstCharBool);
        EXPECT_EQ(AFReplyValue::boolValue(variant, BoolRule::FirstCharacter), c.firstCharBool);
        // Optionals are compared exactly, so a missing number never passes for 0.0. The sign of a
        // zero is not checked: for "-0" a result of -0.0 equals the expected 0.0.
        EXPECT_EQ(AFReplyValue::doubleValue(json), c.number);
        EXPECT_EQ(AFReplyValue::doubleValue(variant), c.number);
        // A text is its own text, and no number.
        EXPECT_EQ(AFReplyValue::textValue(json), text);
        // The result must hold a value to equal the text, so the empty text has to come back as a
        // present, empty string and not as no text at all.
        EXPECT_EQ(AFReplyValue::textValue(variant), text);
        // Being readable as a number is not enough: "1" gives the integer 1 and still counts as
        // text, since isNumber goes by the type of the value.
        EXPECT_FALSE(AFReplyValue::isNumber(json));
        EXPECT_FALSE(AFReplyValue::isNumber(variant));
    }
}

// One JSON value that is not a text, with its expected readings. Null, arrays and objects share
// one outcome: integer 0, false, and neither number nor text.
struct ValueCase {
    const char *json;
    qint64 integer;
    bool boolean; // the same by both rules
    std::optional<double> number;
    // Whole numbers are written without a fraction, so 2.0 gives "2". Others show up to 17
    // significant digits, which is why -2.9 appears as "-2.8999999999999999".
    std::optional<QString> text;
    // Booleans count as numbers here: true is expected as 1, 1.0 and "1", and false as the
    // matching zeros.
    bool isNumber;
};

TEST(ReplyValueTest, NumbersBooleansAndOtherValues)
{
    // Integers are cut toward zero, so -2.9 gives -2. The boolean does not go through that
    // integer: 0.25 has the integer 0 and is still true, because the value itself is not zero.
    const ValueCase cases[] = {
        {"0", 0, false, 0.0, QStringLiteral("0"), true},
        {"1", 1, true, 1.0, QStringLiteral("1"), true},
        {"-7", -7, true, -7.0, QStringLiteral("-7"), true},
        {"2.0", 2, true, 2.0, QStringLiteral("2"), true},
        {"-2.9", -2, true, -2.9, QStringLiteral("-2.8999999999999999"), true},
        {"0.25", 0, true, 0.25, QStringLiteral("0.25"), true},
        // Integers keep every digit, also beyond a double's precision.
        {"12345678901234567", 12345678901234567LL, true, 12345678901234567.0, QStringLiteral("12345678901234567"), true},
        {"4294967296000", 4294967296000LL, true, 4294967296000.0, QStringLiteral("4294967296000"), true},
        {"1e300", kMax, true, 1e300, QStringLiteral("1.0000000000000001e+300"), true},
        {"-1e300", kMin, true, -1e300, QStringLiteral("-1.0000000000000001e+300"), true},
        {"true", 1, true, 1.0, QStringLiteral("1"), true},
        {"false", 0, false, 0.0, QStringLiteral("0"), true},
        {"null", 0, false, std::nullopt, std::nullopt, false},
        {"[1]", 0, false, std::nullopt, std::nullopt, false},
        {"{\"a\":1}", 0, false, std::nullopt, std::nullopt, false},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.json);
        const QJsonValue json = member(c.json);
        const QVariant variant = variantMember(c.json);
        EXPECT_EQ(AFReplyValue::integerValue(json), c.integer);
        EXPECT_EQ(AFReplyValue::integerValue(variant), c.integer);
        // The rule only matters for texts. The number -7 is true under both, whereas a text
        // starting with a minus sign is false under FirstCharacter.
        for (const BoolRule rule : {BoolRule::AfterSignAndZeros, BoolRule::FirstCharacter}) {
            EXPECT_EQ(AFReplyValue::boolValue(json, rule), c.boolean);
            EXPECT_EQ(AFReplyValue::boolValue(variant, rule), c.boolean);
        }
        EXPECT_EQ(AFReplyValue::doubleValue(json), c.number);
        EXPECT_EQ(AFReplyValue::doubleValue(variant), c.number);
        EXPECT_EQ(AFReplyValue::textValue(json), c.text);
        EXPECT_EQ(AFReplyValue::textValue(variant), c.text);
        EXPECT_EQ(AFReplyValue::stringValue(json), c.text.value_or(QString()));
        // QString's comparison treats a null and an empty string as equal, so the line above it
        // cannot tell them apart. This one requires a null string exactly where textValue has no
        // text.
        EXPECT_EQ(AFReplyValue::stringValue(variant).isNull(), !c.text.has_value());
        EXPECT_EQ(AFReplyValue::isNumber(json), c.isNumber);
        EXPECT_EQ(AFReplyValue::isNumber(variant), c.isNumber);
    }
}

// Covers variants of types that parsing a reply does not yield, such as int, float, an unsigned
// 64-bit number or an invalid variant, which callers can put into a dictionary themselves.
TEST(ReplyValueTest, VariantsOfHandBuiltDictionaries)
{
    const struct {
        const char *name;
        QVariant value;
        // The largest unsigned value, 18446744073709551615, is limited to kMax here while its text
        // keeps every digit. NaN gives 0 as an integer but is true as a boolean.
        qint64 integer;
        bool boolean;
        std::optional<QString> text;
    } cases[] = {
        {"invalid", QVariant(), 0, false, std::nullopt},
        {"int", QVariant(int(-5)), -5, true, QStringLiteral("-5")},
        {"unsigned beyond the signed range", QVariant(std::numeric_limits<qulonglong>::max()), kMax, true,
         QStringLiteral("18446744073709551615")},
        {"float", QVariant(float(2.5f)), 2, true, QStringLiteral("2.5")},
        {"NaN", QVariant(std::numeric_limits<double>::quiet_NaN()), 0, true, QStringLiteral("nan")},
        {"list", QVariant(QVariantList{1}), 0, false, std::nullopt},
        {"map", QVariant(QVariantMap{{"a", 1}}), 0, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFReplyValue::integerValue(c.value), c.integer);
        EXPECT_EQ(AFReplyValue::boolValue(c.value, BoolRule::AfterSignAndZeros), c.boolean);
        EXPECT_EQ(AFReplyValue::textValue(c.value), c.text);
    }
    // Plain doubles must be checked against the limits before they are converted, since C++ leaves
    // the conversion of an out-of-range double or a NaN to an integer undefined.
    EXPECT_EQ(AFReplyValue::integerValue(1e300), kMax);
    EXPECT_EQ(AFReplyValue::integerValue(-1e300), kMin);
    EXPECT_EQ(AFReplyValue::integerValue(-7.9), -7);
    EXPECT_EQ(AFReplyValue::integerValue(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(ReplyValueTest, FirstPresentKeyCountsNullAsPresent)
{
    const QJsonObject entry = QJsonDocument::fromJson(R"({"b":null,"c":3})").object();
    // "a" is missing and "b" is there with null, so the search ends at "b" and the 3 under "c" is
    // not reached. A key given as null therefore hides the later names in the list.
    const auto found = AFReplyValue::firstPresent(entry, {"a", "b", "c"});
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->isNull());
    EXPECT_EQ(AFReplyValue::firstPresent(entry, {"a", "c"})->toInteger(), 3);
    EXPECT_FALSE(AFReplyValue::firstPresent(entry, {"a", "d"}).has_value());
}

// ---- the records that use each rule -------------------------------------------------------------

// The texts on which the two rules part, with what each record makes of them.
struct RuleCase {
    const char *text;
    bool userRecord; // general rule
    bool fileRecord; // first character
};

// In "00y" the general rule passes both zeros and finds the y, so it is true, while the first
// character is a zero and gives false. "+0" is false by both: one runs out of characters, the
// other stops at the sign.
constexpr RuleCase kRuleCases[] = {
    {"1", true, true},    {"0", false, false},  {"007", true, false}, {" 1", true, false},
    {"-1", true, false},  {"+0", false, false}, {"yes", true, true},  {"no", false, false},
    {"00y", true, false}, {"", false, false},
};

TEST(ReplyValueTest, TheUserRecordSkipsWhiteSpaceSignAndZeros)
{
    for (const RuleCase &c : kRuleCases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const AFUserInfoPtr user = AFUserInfo::userInfoWithDictionary(
            {{QStringLiteral("is_expire"), text}, {QStringLiteral("is_email_verified"), text},
             {QStringLiteral("is_mobile_verified"), text}, {QStringLiteral("is_two_step"), text}});
        EXPECT_EQ(user->isExpired(), c.userRecord);
        EXPECT_EQ(user->isEmailVerified(), c.userRecord);
        EXPECT_EQ(user->isMobileVerified(), c.userRecord);
        EXPECT_EQ(user->isTwoStepEnabled(), c.userRecord);
    }
}

TEST(ReplyValueTest, TheFileRecordReadsTheFirstCharacterOnly)
{
    for (const RuleCase &c : kRuleCases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // Each node is built from a dictionary with just the key under test, so no other member
        // can influence the flag.
        const AFFileNodePtr starred = AFFileNode::fileNodeWithDictionary(QJsonObject{{"starred", text}});
        EXPECT_EQ(starred->isStarred(), c.fileRecord);
        const AFFileNodePtr folder = AFFileNode::fileNodeWithDictionary(QJsonObject{{"dir", text}});
        EXPECT_EQ(folder->isDirectory(), c.fileRecord);
        const AFFileNodePtr top = AFFileNode::fileNodeWithDictionary(QJsonObject{{"top", text}});
        EXPECT_EQ(top->fileInfo()->isTop(), c.fileRecord);
        EXPECT_EQ(AFReplyValue::boolValue(QJsonValue(text), AFFileReplyBoolRule), c.fileRecord);
    }
}

TEST(ReplyValueTest, BothRecordsReadIntegersAlike)
{
    for (const char *text : {"007", " 12", "-3", "+4", "15px", "abc"}) {
        SCOPED_TRACE(text);
        // The expected number comes from the reader itself, so this test shows only that both
        // records agree with it; the tables above fix the actual values.
        const qint64 expected = AFReplyValue::integerValue(QJsonValue(QString::fromUtf8(text)));
        const AFUserInfoPtr user = AFUserInfo::userInfoWithDictionary(
            {{QStringLiteral("mark3"), QString::fromUtf8(text)}, {QStringLiteral("file_count"), QString::fromUtf8(text)}});
        EXPECT_EQ(user->mark3(), expected);
        EXPECT_EQ(user->fileCount(), expected);
        const AFFileNodePtr file = AFFileNode::fileNodeWithDictionary(
            QJsonObject{{"s", QString::fromUtf8(text)}, {"fvs", QString::fromUtf8(text)}});
        // Only the size is limited: for "-3" fileSize() gives 0 while fvs() keeps -3.
        EXPECT_EQ(file->fileSize(), std::max<qint64>(expected, 0)) << "a size below zero reads as 0";
        EXPECT_EQ(file->fvs(), expected);
    }
    // A negative size is tried as an integer, a fraction and a text at the 64-bit minimum. Both
    // size keys carry it, so whichever one the node reads is below zero.
    for (const QJsonValue &size : {QJsonValue(-5), QJsonValue(-5.5), QJsonValue(QStringLiteral("-9223372036854775808"))})
        EXPECT_EQ(AFFileNode::fileNodeWithDictionary(QJsonObject{{"s", size}, {"fs", size}})->fileSize(), 0);
}

} // namespace
