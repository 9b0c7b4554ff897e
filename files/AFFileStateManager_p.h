#pragma once

// Helpers shared by the file-state cache's source files only.

#include "model/AFErrors.h"
#include "platform/error.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace affilestate {

inline platform::Error stateError(int code, const QString &text)
{
    return platform::Error(AFFileStateManagerErrorDomain, code, text);
}

inline std::optional<QVariantList> copyLabels(const std::optional<QVariantList> &labels)
{
    if (!labels)
        return std::nullopt;
    QVariantList copy;
    copy.reserve(labels->size());
    for (const QVariant &label : *labels)
        copy << QVariant(label); // label records are value maps: copying the value copies the record
    return copy;
}

} // namespace affilestate
