#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// The lenient readings of service JSON that the file model shares. The service sends numbers,
// numeric strings and booleans interchangeably; JSON booleans count as the numbers 1 and 0.
// Anything else (null, arrays, objects) reads as 0, false or "nothing".
namespace AFJson {

// A number's value (truncated), a string's leading decimal digits (after white space and an
// optional sign; saturating), a boolean's 1 or 0; 0 otherwise.
qint64 integerValue(const QJsonValue &value);
// A number other than 0; a string beginning with 1-9, Y, y, T or t; a true boolean.
bool boolValue(const QJsonValue &value);
// A number, or a string's leading decimal number; nullopt for anything else (and for a string
// without one).
std::optional<double> doubleValue(const QJsonValue &value);
// A number's decimal text (integers without a fraction), a string as it is, a boolean as "1" or
// "0"; nullopt for anything else.
std::optional<QString> identifierText(const QJsonValue &value);
bool isNumber(const QJsonValue &value); // numbers and booleans

// The first of `keys` that the object holds (a null value counts), or nullopt.
std::optional<QJsonValue> firstPresent(const QJsonObject &object, std::initializer_list<const char *> keys);

} // namespace AFJson
