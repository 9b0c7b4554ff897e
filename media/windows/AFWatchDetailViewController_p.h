#pragma once

// Shared between the watch detail page's source files only.

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>

Q_DECLARE_LOGGING_CATEGORY(lcWatchDetail)

namespace watchdetail_detail {

inline QString compact(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

} // namespace watchdetail_detail
