/*
 * Reads one JSON value as an integer, a boolean, a double or identifier text by switching on its
 * stored type. Numbers are range-checked before a cast to an integer, while the numeric readings
 * of strings scan from the front and ignore whatever follows the readable prefix. No state is
 * kept, so the functions can be called in any order.
 */
#include "model/AFJsonValue.h"

#include <limits>

namespace AFJson {

namespace {

qint64 leadingInteger(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    quint64 magnitude = 0;
    // The negative range reaches one further than the positive one, so the magnitude is gathered
    // unsigned against the limit for its sign.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        const quint64 digit = quint64(c.unicode() - '0');
        // Tested before multiplying, because the product could wrap. For a positive number at
        // 922337203685477580, a next digit 7 still fits, while 8 makes the right side
        // 922337203685477579 and saturates.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // The lowest qint64 has no positive counterpart, so it is returned directly instead of being
    // negated.
    if (negative)
        return magnitude == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                            : -qint64(magnitude);
    return qint64(magnitude);
}

qint64 clampDouble(double d)
{
    // NaN is unequal to itself. It would fail both comparisons below and reach the cast, which is
    // undefined for it.
    if (!(d == d))
        return 0;
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace

bool isNumber(const QJsonValue &value) { return value.isDouble() || value.isBool(); }

qint64 integerValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // The range tests come first so that the cast in the last condition is defined. 2.5 fails
        // that condition and clampDouble() truncates it to 2.
        if (d > -9.2e18 && d < 9.2e18 && d == double(qint64(d)))
            return value.toInteger(qint64(d)); // exact for integers beyond double precision
        return clampDouble(d);
    }
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::String:
        return leadingInteger(value.toString());
    default:
        return 0;
    }
}

bool boolValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::String: {
        const QString text = value.toString();
        if (text.isEmpty())
            return false;
        // Only the first character counts, without trimming: "10" is true, but "01" and " 1" are
        // false although integerValue() reads both as 1.
        const QChar c = text.at(0);
        return (c >= QLatin1Char('1') && c <= QLatin1Char('9')) || c == QLatin1Char('Y') || c == QLatin1Char('y')
               || c == QLatin1Char('T') || c == QLatin1Char('t');
    }
    default:
        return false;
    }
}

std::optional<double> doubleValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QJsonValue::String: {
        const QByteArray text = value.toString().trimmed().toLatin1();
        qsizetype end = 0;
        const qsizetype n = text.size();
        if (end < n && (text[end] == '+' || text[end] == '-'))
            ++end;
        bool digits = false;
        while (end < n && text[end] >= '0' && text[end] <= '9') {
            ++end;
            digits = true;
        }
        if (end < n && text[end] == '.') {
            ++end;
            while (end < n && text[end] >= '0' && text[end] <= '9') {
                ++end;
                digits = true;
            }
        }
        if (!digits)
            return std::nullopt;
        bool ok = false;
        const double d = text.left(end).toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> identifierText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return QString::fromLatin1(value.toBool() ? "1" : "0");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d > -9.2e18 && d < 9.2e18 && d == double(qint64(d)))
            return QString::number(value.toInteger(qint64(d)));
        return QString::number(d, 'g', 17);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QJsonValue> firstPresent(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    // The order of the keys, not of the object, decides. A null under an earlier key hides a
    // usable value under a later one.
    for (const char *key : keys) {
        const auto it = object.constFind(QLatin1String(key));
        if (it != object.constEnd())
            return it.value();
    }
    return std::nullopt;
}

} // namespace AFJson
