#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <optional>

// The one lenient reader of service reply values. The service sends numbers, numeric strings and
// booleans interchangeably, so every reply member is read through these conversions, whether it
// comes as a QJsonValue, as a member reference of a parsed object (read in place, without a copy)
// or as a QVariant of a converted reply (QVariantMap of QJsonObject::toVariantMap, or a dictionary
// built by hand). Booleans count as the numbers 1 and
// 0; null, arrays, objects and absent values read as 0, false or nothing.
namespace AFReplyValue {

// How a text reads as a boolean. The two rules agree on numbers, booleans and plain texts such as
// "1", "0", "true", "yes" and "no"; they differ on texts with leading white space, a sign or zeros.
enum class BoolRule {
    // White space is skipped, then an optional sign and any zeros; the text is true when the next
    // character is Y, y, T, t or a digit 1-9 (" 1", "-1", "+5" and "007" are true; "0", "-0",
    // "000" and "" are false). The reading of the user record and of the authentication replies.
    AfterSignAndZeros,
    // Only the first character counts: Y, y, T, t or a digit 1-9 (" 1", "-1" and "007" are
    // false). The reading of file entries and of the file API's replies.
    FirstCharacter,
};

// A number's value (truncated toward zero, saturating at the 64-bit limits, NaN 0); a text's
// leading decimal integer after white space and an optional sign (saturating; 0 without digits);
// 1 or 0 for a boolean; 0 for anything else.
qint64 integerValue(const QJsonValue &value);
qint64 integerValue(QJsonValueConstRef value);
qint64 integerValue(const QVariant &value);
qint64 integerValue(double value);

// A number other than 0, a true boolean, or a text that is true by `rule`.
bool boolValue(const QJsonValue &value, BoolRule rule);
bool boolValue(QJsonValueConstRef value, BoolRule rule);
bool boolValue(const QVariant &value, BoolRule rule);

// A number's value (a boolean's 1 or 0); a text's leading decimal number after white space
// (optional sign, digits, fraction and exponent, as in "-12.5e3"); nullopt for a text without
// one, for a value that does not fit a double, and for anything else.
std::optional<double> doubleValue(const QJsonValue &value);
std::optional<double> doubleValue(QJsonValueConstRef value);
std::optional<double> doubleValue(const QVariant &value);

// A text as it is; a number's decimal text (integers without a fraction or exponent, other values
// with 17 significant digits); "1" or "0" for a boolean; nullopt for anything else.
std::optional<QString> textValue(const QJsonValue &value);
std::optional<QString> textValue(QJsonValueConstRef value);
std::optional<QString> textValue(const QVariant &value);

// The text of textValue, or a null string for a value that has none.
QString stringValue(const QJsonValue &value);
QString stringValue(QJsonValueConstRef value);
QString stringValue(const QVariant &value);

// The readings of a text value on their own, for a reader that has the text without a QJsonValue.
qint64 integerOfText(QStringView text);
bool boolOfText(QStringView text, BoolRule rule);
std::optional<double> doubleOfText(QStringView text);

// Numbers and booleans.
bool isNumber(const QJsonValue &value);
bool isNumber(QJsonValueConstRef value);
bool isNumber(const QVariant &value);

// The first of `keys` that the object holds (a null value counts), or nullopt.
std::optional<QJsonValue> firstPresent(const QJsonObject &object, std::initializer_list<const char *> keys);

} // namespace AFReplyValue
