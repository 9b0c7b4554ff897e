#pragma once

// The secret-space client's reading of a reply; shared by its source files only.

#include "platform/error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcSecretFile)

namespace secretfile_detail {

struct Reply {
    bool ok = false;               // `state` true
    bool transportFailure = false; // the request layer failed; `error` is its error
    QJsonObject object;            // the reply, when it was a JSON object
    platform::OptionalError error; // set whenever `ok` is false
};

// A request layer's error stays as it is; otherwise `state` decides (a body that is not JSON is
// a refusal), and a refusal carries the reply's `errno` and `error` (else `failureText`).
Reply readReply(const std::optional<QByteArray> &data, const platform::OptionalError &error, const QString &failureText);

} // namespace secretfile_detail
