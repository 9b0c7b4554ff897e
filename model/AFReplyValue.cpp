/*
 * Converts loosely typed reply values into integers, booleans, doubles and texts. Three
 * hand-written scanners read texts, one set of templates serves both JSON forms, and the QVariant
 * functions choose by meta type. Both routes hand strings to the scanners and fractional doubles
 * to the same saturating conversion, so a reply reads alike before and after its conversion to a
 * variant map. The functions keep no state between calls and can run in any order.
 */
#include "model/AFReplyValue.h"

#include <cmath>
#include <limits>

namespace AFReplyValue {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
// 2^63: the first double past the qint64 range on either side.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Accepts ASCII digits only. QChar::isDigit also takes digits of other scripts, for which
// subtracting '0' in integerOfText would give a wrong digit.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Returns text.size() when only white space is left, so callers must check the bound before they
// read at the result.
qsizetype skipSpace(QStringView text, qsizetype i)
{
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

// 0 is left out on purpose: a text whose deciding character is "0" has to read as false.
bool isTrueLetterOrDigit(QChar c)
{
    return (c >= QLatin1Char('1') && c <= QLatin1Char('9')) || c == QLatin1Char('Y') || c == QLatin1Char('y')
           || c == QLatin1Char('T') || c == QLatin1Char('t');
}

} // namespace

// Collects the digits as an unsigned magnitude and applies the sign at the end. Scanning stops at
// the first other character, so "12abc" gives 12 and "3.9" gives 3.
qint64 integerOfText(QStringView text)
{
    qsizetype i = skipSpace(text, 0);
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // The magnitude may reach 2^63 for a negative number.
    const quint64 limit = negative ? quint64(kMax) + 1 : quint64(kMax);
    quint64 magnitude = 0;
    for (; i < n && isDigit(text.at(i)); ++i) {
        const quint64 digit = quint64(text.at(i).unicode() - '0');
        // Tests for overflow before multiplying, since the product itself could wrap. With
        // magnitude 922337203685477580 and the positive limit, digit 7 allows (limit - 7) / 10 =
        // 922337203685477580 and passes, giving exactly the maximum; digit 8 allows one less and
        // saturates.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return qint64(magnitude);
    // 2^63 has no positive qint64 counterpart, so the minimum is returned directly instead of
    // being negated.
    return magnitude == quint64(kMax) + 1 ? kMin : -qint64(magnitude);
}

bool boolOfText(QStringView text, BoolRule rule)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // For "-007" the sign and both zeros are passed and the 7 decides. The other rule skips this
    // block and judges the character at index 0, which here is the sign.
    if (rule == BoolRule::AfterSignAndZeros) {
        i = skipSpace(text, i);
        if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
            ++i;
        while (i < n && text.at(i) == QLatin1Char('0'))
            ++i;
    }
    // The bound check also settles empty texts and texts used up by the skipping, such as "000":
    // both are false.
    return i < n && isTrueLetterOrDigit(text.at(i));
}

std::optional<double> doubleOfText(QStringView text)
{
    const qsizetype n = text.size();
    const qsizetype start = skipSpace(text, 0);
    qsizetype i = start;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    const qsizetype integerStart = i;
    while (i < n && isDigit(text.at(i)))
        ++i;
    const qsizetype integerDigits = i - integerStart;
    qsizetype fractionDigits = 0;
    if (i < n && text.at(i) == QLatin1Char('.')) {
        const qsizetype fractionStart = ++i;
        while (i < n && isDigit(text.at(i)))
            ++i;
        fractionDigits = i - fractionStart;
    }
    // One digit on either side of the point is enough, so ".5" goes on, while "-", "." and "abc"
    // end here.
    if (integerDigits + fractionDigits == 0)
        return std::nullopt;
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        qsizetype e = i + 1;
        if (e < n && (text.at(e) == QLatin1Char('+') || text.at(e) == QLatin1Char('-')))
            ++e;
        // The exponent is taken only when a digit follows it. In "3em" the index stays at the "e"
        // and the number is 3; moving it earlier would pass an incomplete exponent to the parser.
        if (e < n && isDigit(text.at(e))) {
            while (e < n && isDigit(text.at(e)))
                ++e;
            i = e;
        }
    }
    const QStringView number = text.mid(start, i - start);
    // Whole numbers of up to 15 digits (times, sizes) are exact without the general parser.
    if (fractionDigits == 0 && integerDigits > 0 && integerDigits <= 15 && i == integerStart + integerDigits) {
        // The sign is cut off and applied to the double afterwards, so "-0" keeps its negative
        // zero. Fifteen digits stay below 2^53, so the step from integer to double loses nothing.
        const double magnitude = double(integerOfText(number.mid(integerStart - start)));
        return integerStart > start && number.at(0) == QLatin1Char('-') ? -magnitude : magnitude;
    }
    bool ok = false;
    const double value = number.toString().toDouble(&ok);
    // A number too large for a double, such as "1e999", ends as nullopt and not as infinity.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The range is checked before the cast because casting NaN or an out-of-range double to an integer
// is undefined behaviour.
qint64 integerValue(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 itself is already one past the maximum, hence >=. The lower test uses < because -2^63
    // is exactly the minimum and can be cast. Infinities are caught by the same two tests.
    if (value >= kTwoTo63)
        return kMax;
    if (value < -kTwoTo63)
        return kMin;
    return qint64(value);
}

namespace {

// A double that holds an integer of the qint64 range.
bool isWholeInRange(double value)
{
    // NaN fails the comparisons and infinities fail the range, so a true result means that the
    // cast to qint64 is defined.
    return value >= -kTwoTo63 && value < kTwoTo63 && value == std::trunc(value);
}

// Whole values are printed as integers because the 'g' format would turn 1e18 into "1e+18". For
// the rest, 17 significant digits are enough to read the same double back.
QString textOfDouble(double value)
{
    if (isWholeInRange(value))
        return QString::number(qint64(value));
    return QString::number(value, 'g', 17);
}

// Bool is not listed, so callers test it separately.
bool isIntegerType(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatingType(int type) { return type == QMetaType::Double || type == QMetaType::Float; }

// ULong is 64 bits wide on some platforms and 32 on others; the unsigned path is right for both.
bool isUnsigned64(int type) { return type == QMetaType::ULongLong || type == QMetaType::ULong; }

// Clamps unsigned values above the signed maximum. Read as signed, 18446744073709551615 would
// become -1.
qint64 integerOfVariantInteger(const QVariant &value)
{
    if (isUnsigned64(value.typeId())) {
        const qulonglong u = value.toULongLong();
        return u > quint64(kMax) ? kMax : qint64(u);
    }
    return value.toLongLong();
}

} // namespace

// ---- QJsonValue and members of a parsed object ------------------------------------------------------

namespace {

// The same reading for a value and for a member reference (no copy of the value).
template <class Json>
qint64 integerOfJson(const Json &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // A JSON integer keeps every digit (toInteger) even beyond a double's precision.
        if (isWholeInRange(d))
            return value.toInteger(qint64(d));
        // Fractions and out-of-range values arrive here: 2.9 gives 2 and 1e30 gives the maximum.
        return integerValue(d);
    }
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::String:
        return integerOfText(value.toString());
    default:
        return 0;
    }
}

template <class Json>
bool boolOfJson(const Json &value, BoolRule rule)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::String:
        return boolOfText(value.toString(), rule);
    default:
        return false;
    }
}

// The optional keeps a real 0 apart from a value that holds no number.
template <class Json>
std::optional<double> doubleOfJson(const Json &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QJsonValue::String:
        return doubleOfText(value.toString());
    default:
        return std::nullopt;
    }
}

template <class Json>
std::optional<QString> textOfJson(const Json &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return QString::fromLatin1(value.toBool() ? "1" : "0");
    case QJsonValue::Double: {
        // The double serves only for the range check. 9007199254740993 (2^53 + 1) is printed from
        // the stored integer; printed from the double it would end in 2.
        const double d = value.toDouble();
        if (isWholeInRange(d))
            return QString::number(value.toInteger(qint64(d)));
        return textOfDouble(d);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// Judges the stored type, not the content: the string "5" is no number here, although integerValue
// reads it as 5.
bool isNumber(const QJsonValue &value) { return value.isDouble() || value.isBool(); }
qint64 integerValue(const QJsonValue &value) { return integerOfJson(value); }
bool boolValue(const QJsonValue &value, BoolRule rule) { return boolOfJson(value, rule); }
std::optional<double> doubleValue(const QJsonValue &value) { return doubleOfJson(value); }
std::optional<QString> textValue(const QJsonValue &value) { return textOfJson(value); }
QString stringValue(const QJsonValue &value) { return textOfJson(value).value_or(QString()); }

bool isNumber(QJsonValueConstRef value)
{
    const QJsonValue::Type type = value.type();
    return type == QJsonValue::Double || type == QJsonValue::Bool;
}
qint64 integerValue(QJsonValueConstRef value) { return integerOfJson(value); }
bool boolValue(QJsonValueConstRef value, BoolRule rule) { return boolOfJson(value, rule); }
std::optional<double> doubleValue(QJsonValueConstRef value) { return doubleOfJson(value); }
std::optional<QString> textValue(QJsonValueConstRef value) { return textOfJson(value); }
QString stringValue(QJsonValueConstRef value) { return textOfJson(value).value_or(QString()); }

// ---- QVariant ------------------------------------------------------------------------------------

bool isNumber(const QVariant &value)
{
    const int type = value.typeId();
    return type == QMetaType::Bool || isIntegerType(type) || isFloatingType(type);
}

qint64 integerValue(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::QString)
        return integerOfText(value.toString());
    if (type == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    // Goes through the double overload to get its truncation, saturation and NaN handling.
    if (isFloatingType(type))
        return integerValue(value.toDouble());
    if (isIntegerType(type))
        return integerOfVariantInteger(value);
    return 0;
}

bool boolValue(const QVariant &value, BoolRule rule)
{
    const int type = value.typeId();
    if (type == QMetaType::QString)
        return boolOfText(value.toString(), rule);
    if (type == QMetaType::Bool)
        return value.toBool();
    if (isFloatingType(type))
        return value.toDouble() != 0.0;
    // Clamping cannot turn a non-zero value into 0, so the test also holds for large unsigned
    // values.
    if (isIntegerType(type))
        return integerOfVariantInteger(value) != 0;
    return false;
}

std::optional<double> doubleValue(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::QString)
        return doubleOfText(value.toString());
    if (type == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isFloatingType(type) || isIntegerType(type))
        return value.toDouble();
    return std::nullopt;
}

std::optional<QString> textValue(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::QString)
        return value.toString();
    if (type == QMetaType::Bool)
        return QString::fromLatin1(value.toBool() ? "1" : "0");
    if (isFloatingType(type))
        return textOfDouble(value.toDouble());
    // Must come before the general integer test, which also matches these types and would print
    // values above the signed maximum as negative numbers.
    if (isUnsigned64(type))
        return QString::number(value.toULongLong());
    if (isIntegerType(type))
        return QString::number(value.toLongLong());
    return std::nullopt;
}

QString stringValue(const QVariant &value) { return textValue(value).value_or(QString()); }

// ---- objects -------------------------------------------------------------------------------------

std::optional<QJsonValue> firstPresent(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    // The order of the keys is their priority. A null member ends the search too, so a later key
    // is not tried in its place; a caller that wants to pass over nulls has to test the result.
    for (const char *key : keys) {
        const auto it = object.constFind(QLatin1String(key));
        if (it != object.constEnd())
            return it.value();
    }
    return std::nullopt;
}

} // namespace AFReplyValue
