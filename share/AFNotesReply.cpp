/*
 * Turns the raw result of a notes request into one Outcome, testing the request error first, then
 * the reply's "state", and building a refusal from what is left.
 */
#include "share/AFNotesReply.h"

#include "model/AFReplyValue.h"

#include <QJsonDocument>

#include <algorithm>
#include <climits>

namespace AFNotesReply {

Outcome read(const std::optional<QByteArray> &body, const platform::OptionalError &error, const QString &defaultMessage)
{
    Outcome outcome;
    if (error) {
        outcome.error = error;
        return outcome;
    }
    // A missing body is parsed as empty bytes, which give no object, so it ends as a refusal with
    // the default message.
    const QJsonDocument document = QJsonDocument::fromJson(body.value_or(QByteArray()));
    const QJsonObject reply = document.object();
    if (document.isObject()
        && AFReplyValue::boolValue(reply.value(QLatin1String("state")), AFReplyValue::BoolRule::AfterSignAndZeros)) {
        outcome.ok = true;
        outcome.data = reply.value(QLatin1String("data")).toObject();
        return outcome;
    }
    const QString message = AFReplyValue::stringValue(reply.value(QLatin1String("error")));
    const auto code = AFReplyValue::integerValue(reply.value(QLatin1String("errno")));
    // Clamped before the cast, since a plain int() would wrap: 4294967297 would turn into 1, here
    // it becomes 2147483647.
    outcome.error = platform::Error(AFNotesManagerErrorDomain, int(std::clamp<qint64>(code, INT_MIN, INT_MAX)),
                                    message.isEmpty() ? defaultMessage : message);
    return outcome;
}

} // namespace AFNotesReply
