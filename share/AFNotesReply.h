#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The notes client's errors. A refusal by the service carries the reply's "errno" as its code (0
// when the reply has none or is not JSON); the client's own refusals have the codes below.
inline const QString AFNotesManagerErrorDomain = QStringLiteral("AFNotesManager");
enum AFNotesManagerErrorCode : int {
    AFNotesManagerErrorRefused = 0, // a refusal without "errno", a reply that is not JSON, no note
    AFNotesManagerErrorMissingIdentifier = -1, // "记事ID不能为空": an update of a note without identifier
    AFNotesManagerErrorUnsupported = -2, // "暂不支持该操作": an operation the service does not offer here
};

// How the notes client judges a reply of the life host: a plain function, tested on its own.
namespace AFNotesReply {

struct Outcome {
    bool ok = false;
    QJsonObject data; // the reply's "data" object when `ok` (empty when it has none)
    platform::OptionalError error; // set exactly when `ok` is false
};

// The request layer's error stays as it is. Otherwise the body must be a JSON object whose
// "state" is true; anything else is a refusal of domain "AFNotesManager" with the reply's "errno"
// and its "error" text, or `defaultMessage` when the reply has none.
Outcome read(const std::optional<QByteArray> &body, const platform::OptionalError &error,
             const QString &defaultMessage);

} // namespace AFNotesReply
