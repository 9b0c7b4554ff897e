#pragma once

// Shared between the user record's source files only: the log category and the few readers of
// values that more than one of them uses.

#include "model/AFReplyValue.h"

#include <QLoggingCategory>
#include <QString>
#include <QVariant>

Q_DECLARE_LOGGING_CATEGORY(lcUserInfo)

namespace userinfo_detail {

using AFReplyValue::integerValue;
using AFReplyValue::isNumber;
using AFReplyValue::stringValue;

inline bool isString(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

// The identifier as it comes: a text stays a text, a number becomes a qint64.
inline QVariant identifierValue(const QVariant &value)
{
    if (isString(value))
        return value.toString();
    if (isNumber(value))
        return QVariant(integerValue(value));
    if (value.isNull() || !value.isValid())
        return QString();
    return stringValue(value);
}

inline QString yesNo(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

inline QString nullable(const QString &value)
{
    return value.isNull() ? QStringLiteral("(null)") : value;
}

} // namespace userinfo_detail
