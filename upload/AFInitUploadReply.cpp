/*
 * Turns the reply to an init-upload request into typed fields, a verdict and the parameters for
 * the upload that follows. A body passes through parse into read, outcome sorts the result by its
 * statuscode, and errorCode and refusalMessage describe a refusal. uploadParameters works from the
 * raw reply map instead, because it needs keys the struct does not hold.
 */
#include "upload/AFInitUploadReply.h"

#include "model/AFReplyValue.h"
#include "upload/AFUploadConstants.h"

#include <QJsonDocument>

#include <algorithm>
#include <limits>

namespace {

QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    return AFReplyValue::textValue(value).value_or(QString());
}

// A JSON null counts as absent, so it neither overrides an `oss` entry nor suppresses a default.
bool present(const QVariantMap &map, const QString &key)
{
    return map.contains(key) && !map.value(key).isNull();
}

} // namespace

AFInitUploadReply AFInitUploadReply::read(const QJsonObject &reply)
{
    AFInitUploadReply r;
    r.statusCode = AFReplyValue::integerValue(reply.value(QStringLiteral("statuscode")));
    r.status = AFReplyValue::integerValue(reply.value(QStringLiteral("status")));
    r.statusMessage = textOf(reply.value(QStringLiteral("statusmsg")));
    r.signKey = textOf(reply.value(QStringLiteral("sign_key")));
    r.signCheck = textOf(reply.value(QStringLiteral("sign_check")));
    return r;
}

std::optional<AFInitUploadReply> AFInitUploadReply::parse(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A top-level array parses without error, so the object test is needed as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return read(document.object());
}

AFInitUploadReply::Outcome AFInitUploadReply::outcome(bool secondCheck) const
{
    // A 701 without a sign_check leaves nothing to prove, and a 701 that answers a second check
    // must not start another round. Both fall through to Refused.
    if (!secondCheck && statusCode == AFInitUploadStatusCodeSecondCheck && !signCheck.isEmpty())
        return Outcome::SecondCheck;
    if (statusCode != AFInitUploadStatusCodeAccepted)
        return Outcome::Refused;
    return Outcome::Accepted;
}

int AFInitUploadReply::errorCode() const
{
    // Clamping keeps the sign of an oversized code: 3000000000 becomes 2147483647 instead of
    // wrapping to a negative number.
    return int(std::clamp<qint64>(statusCode, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString AFInitUploadReply::refusalMessage(bool secondCheck) const
{
    // The reply's own text wins; the built message with the statuscode is used when that text is
    // empty.
    if (!statusMessage.isEmpty())
        return statusMessage;
    return secondCheck ? QStringLiteral("二次验证失败，statuscode: %1").arg(statusCode)
                       : QStringLiteral("请求失败，statuscode: %1").arg(statusCode);
}

QVariantMap AFInitUploadReply::uploadParameters(const QVariantMap &reply, const QString &sha1, const QString &fileName)
{
    const qint64 status = AFReplyValue::integerValue(QJsonValue::fromVariant(reply.value(QStringLiteral("status"))));
    if (status == AFInitUploadStatusInstant) {
        const QVariant pickcode = reply.value(QStringLiteral("pickcode"));
        return {{QStringLiteral("quickUpload"), true},
                {QStringLiteral("pickcode"), pickcode.isNull() ? QString() : pickcode.toString()},
                {QStringLiteral("status"), AFInitUploadStatusInstant}};
    }
    const QVariant oss = reply.value(QStringLiteral("oss"));
    // An `oss` of another type, such as text or a list, is ignored and the defaults below apply.
    if (oss.metaType().id() == QMetaType::QVariantMap) {
        QVariantMap parameters = oss.toMap();
        for (const char *key : {"bucket", "object", "callback", "callback_var", "AccessKeyId", "AccessKeySecret",
                                "SecurityToken"}) {
            const QString name = QString::fromLatin1(key);
            // A top-level value replaces the one inside `oss`: bucket "a" there and "b" at the top
            // gives "b". An absent one leaves the `oss` value in place.
            if (present(reply, name))
                parameters.insert(name, reply.value(name));
        }
        return parameters;
    }
    // Credentials are not copied on this path. With sha1 "AB12" and name "a.txt", a missing object
    // becomes "AB12/a.txt".
    QVariantMap parameters{
        {QStringLiteral("bucket"), present(reply, QStringLiteral("bucket")) ? reply.value(QStringLiteral("bucket"))
                                                                            : QVariant(QStringLiteral("fhnimg"))},
        {QStringLiteral("object"), present(reply, QStringLiteral("object")) ? reply.value(QStringLiteral("object"))
                                                                            : QVariant(sha1 + QLatin1Char('/') + fileName)}};
    for (const char *key : {"callback", "callback_var"}) {
        const QString name = QString::fromLatin1(key);
        if (present(reply, name))
            parameters.insert(name, reply.value(name));
    }
    return parameters;
}
