/*
 * Turns the service's replies into results that the client can act on: signing values, an add
 * verdict, task entries, quota numbers, or an error with a readable text. The sign, list and quota
 * readers parse the raw bytes themselves, while judgeAdd and judgeMaintenance take a value that is
 * already parsed, in the form valueOfBody gives. A body that is not JSON travels in that form as a
 * map with a "response" key, which both judges look for before they read any field. The functions
 * share no changing state, so they can be called in any order.
 */
#include "offline/AFOfflineReplies.h"

#include "model/AFReplyValue.h"
#include "offline/AFOffline_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>

namespace {

// Marks a body that was not JSON. valueOfBody writes this key and both judges test for it, so it
// must also stay the same as the key the request client uses.
const QString kResponse = QStringLiteral("response");

// An empty result stands for "no such text", which is what the callers test before they move on to
// the next key.
QString nonEmptyText(const QVariantMap &reply, const QString &key)
{
    return AFReplyValue::stringValue(reply.value(key));
}

bool isTrue(const QVariant &value) { return AFReplyValue::boolValue(value, AFReplyValue::BoolRule::FirstCharacter); }

// "tasks", else "data"."tasks"; empty when neither is a list.
QJsonArray tasksOf(const QJsonObject &reply)
{
    const QJsonValue tasks = reply.value(QLatin1String("tasks"));
    if (tasks.isArray())
        return tasks.toArray();
    return reply.value(QLatin1String("data")).toObject().value(QLatin1String("tasks")).toArray();
}

// A parsed task-list object: errno 99 and a false "state" are failures, otherwise its tasks.
AFOfflineReplies::ListReading readListObject(const QJsonObject &reply)
{
    using AFOfflineReplies::error;
    // Tested before "state", so a lapsed login keeps its code 99 whatever "state" says; callers
    // can tell it from an ordinary failure by that code.
    if (AFReplyValue::integerValue(reply.value(QLatin1String("errno"))) == AFOfflineErrorNeedsRelogin)
        return {{}, error(QStringLiteral("登录已失效，请重新登录"), AFOfflineErrorNeedsRelogin)};
    // The check for presence matters: an object without "state" goes on to its tasks, and only one
    // that is there and false is a refusal.
    if (reply.contains(QLatin1String("state"))
        && !AFReplyValue::boolValue(reply.value(QLatin1String("state")), AFReplyValue::BoolRule::FirstCharacter)) {
        const QString message = AFReplyValue::stringValue(reply.value(QLatin1String("error_msg")));
        // The code stays the generic -1 here; the reply's own errno is not passed on.
        return {{}, error(message.isEmpty() ? QStringLiteral("获取任务列表失败") : message)};
    }
    return {tasksOf(reply), std::nullopt};
}

} // namespace

namespace AFOfflineReplies {

platform::Error error(const QString &description, int code, const QVariantMap &userInfo)
{
    return platform::Error(AFErrorDomain, code, description, userInfo);
}

// Searches the whole text, so JSON that merely quotes "<html" would match too. Callers therefore
// ask only after the body has failed to parse as JSON.
bool looksLikeWebPage(const QString &text)
{
    return text.contains(QLatin1String("<html"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive);
}

QVariant valueOfBody(const QByteArray &body)
{
    // An empty map has no "errno", so judgeAdd accepts it, while judgeMaintenance finds no sign of
    // success and returns its fallback error.
    if (body.isEmpty())
        return QVariantMap();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject())
        return document.object().toVariantMap();
    if (parseError.error == QJsonParseError::NoError && document.isArray())
        return document.array().toVariantList();
    // Stateless makes a character cut off at the end count as an error instead of being held back
    // for a next call. The text must be built before hasError is asked, because decoding happens
    // on the conversion to QString.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    return QVariantMap{{kResponse, decoder.hasError() ? QString(QLatin1String("")) : text}};
}

// Each failure has its own text, so an empty body, broken JSON, a list and an object without the
// fields can be told apart. The "uid" comes from the caller, not from the reply.
SignReading readSign(const QByteArray &body, const QString &userID)
{
    if (body.isEmpty())
        return {std::nullopt, error(QStringLiteral("响应为空"))};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // At most the first 512 bytes go to the log, after redaction, so that a whole web page
        // does not fill it.
        qCInfo(lcOffline).noquote() << QStringLiteral("签名响应内容(非JSON): %1")
                                           .arg(AFRedactedLogText(QString::fromUtf8(body.left(512))));
        return {std::nullopt, error(QStringLiteral("签名响应格式异常"))};
    }
    if (!document.isObject())
        return {std::nullopt, error(QStringLiteral("响应格式错误"))};
    const QVariantMap reply = document.object().toVariantMap();
    if (!reply.contains(QStringLiteral("sign")) || !reply.contains(QStringLiteral("time"))) {
        qCInfo(lcOffline).noquote() << QStringLiteral("签名响应缺少必要字段: %1").arg(AFRedactedDescription(reply));
        return {std::nullopt, error(QStringLiteral("获取签名失败，响应缺少必要字段"))};
    }
    // The values are copied as they came, so a "time" sent as a number stays a number; only the
    // log line below turns it into text.
    const QVariantMap sign{{QStringLiteral("sign"), reply.value(QStringLiteral("sign"))},
                           {QStringLiteral("time"), reply.value(QStringLiteral("time"))},
                           {QStringLiteral("uid"), userID.isNull() ? QString(QLatin1String("")) : userID}};
    qCInfo(lcOffline).noquote() << QStringLiteral("成功获取签名信息: sign=%1, time=%2")
                                       .arg(AFRedactedText(AFReplyValue::stringValue(sign.value(QStringLiteral("sign")))),
                                            AFReplyValue::stringValue(sign.value(QStringLiteral("time"))));
    return {sign, std::nullopt};
}

// Takes the first that is there: the service's "error_msg", its "errtype", a text for a known
// errno, then the generic one. {"errno": 10004} alone gives "任务数量超过限制".
QString messageOf(const QVariantMap &response)
{
    const QString message = nonEmptyText(response, QStringLiteral("error_msg"));
    if (!message.isEmpty())
        return message;
    const QString type = nonEmptyText(response, QStringLiteral("errtype"));
    if (!type.isEmpty())
        return type;
    switch (AFReplyValue::integerValue(response.value(QStringLiteral("errno")))) {
    case AFOfflineErrorLinkUnsupported: return QStringLiteral("链接格式错误或不支持");
    case AFOfflineErrorBadParameters: return QStringLiteral("参数错误");
    case AFOfflineErrorTooManyTasks: return QStringLiteral("任务数量超过限制");
    case AFOfflineErrorTaskExists: return QStringLiteral("该任务已存在");
    case AFOfflineErrorQuotaExhausted: return QStringLiteral("配额不足，请购买配额后继续使用");
    default: return QStringLiteral("添加任务失败");
    }
}

AddVerdict judgeAdd(const QVariant &reply, const QString &link)
{
    AddVerdict verdict;
    if (reply.typeId() != QMetaType::QVariantMap) {
        // A JSON list (or any other value): nothing to read, nothing refused.
        verdict.accepted = true;
        return verdict;
    }
    QVariantMap object = reply.toMap();
    // The size test keeps a real JSON object that has a "response" field among others from being
    // taken for a body that was not JSON.
    if (object.size() == 1 && object.contains(kResponse)) {
        // The body was not JSON: never a success. A web page is the sign-in page of a lapsed login.
        const bool page = looksLikeWebPage(object.value(kResponse).toString());
        // The replacement has to come before "errno" is read: the wrapped text has none, a missing
        // one counts as 0, and the add would be accepted.
        object = QVariantMap{{QStringLiteral("errno"), page ? AFOfflineErrorNeedsRelogin : AFOfflineErrorFailed}};
    }
    const qint64 errorNumber = AFReplyValue::integerValue(object.value(QStringLiteral("errno")));
    const QString infoHash = nonEmptyText(object, QStringLiteral("info_hash"));
    // One sign of success is enough, so an add is refused only when all three fail, as with a
    // false "state", errno 10007 and no "info_hash".
    verdict.accepted = isTrue(object.value(QStringLiteral("state"))) || errorNumber == 0 || !infoHash.isEmpty();
    if (verdict.accepted) {
        verdict.infoHash = infoHash.isEmpty() ? nonEmptyText(object, QStringLiteral("hash")) : infoHash;
        verdict.name = nonEmptyText(object, QStringLiteral("name"));
        return verdict;
    }
    QString message = messageOf(object);
    // For these codes the fixed text replaces even the service's own "error_msg"; other codes keep
    // what messageOf found.
    switch (errorNumber) {
    case AFOfflineErrorNeedsRelogin:
        message = QStringLiteral("登录已失效，请重新登录");
        verdict.needsRelogin = true;
        break;
    case AFOfflineErrorLinkUnsupported: message = QStringLiteral("链接格式错误或不支持"); break;
    case AFOfflineErrorTaskExists: message = QStringLiteral("任务已存在"); break;
    case AFOfflineErrorQuotaExhausted: message = QStringLiteral("配额不足，请购买配额后继续使用"); break;
    default: break;
    }
    // The code is narrowed to int, while "errorCode" keeps the value as it stood in the object.
    // For a body that was not JSON, both come from the 99 or -1 put in above.
    verdict.error = error(message, int(errorNumber),
                          {{QStringLiteral("url"), link}, {QStringLiteral("errorCode"), object.value(QStringLiteral("errno"))}});
    return verdict;
}

ListReading readTaskList(const QByteArray &body)
{
    // An empty body counts as no tasks rather than as a failure.
    if (body.isEmpty())
        return {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // A bare list carries no "state" or "errno", so there is nothing to judge and its entries are
    // passed on unfiltered.
    if (parseError.error == QJsonParseError::NoError && document.isArray())
        return {document.array(), std::nullopt};
    if (parseError.error == QJsonParseError::NoError && document.isObject())
        return readListObject(document.object());
    // Not JSON: the sign-in page of a lapsed login, or nothing to read.
    if (looksLikeWebPage(QString::fromUtf8(body)))
        return {{}, error(QStringLiteral("需要重新登录"), AFOfflineErrorNeedsRelogin)};
    return {};
}

QuotaReading readQuota(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // An empty body ends here as well, since it is not valid JSON; readTaskList, by contrast,
    // takes one for an empty list.
    if (parseError.error != QJsonParseError::NoError)
        return {std::nullopt, platform::Error(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError,
                                              parseError.errorString())};
    const QJsonObject object = document.object();
    if (object.contains(QLatin1String("state")) && !AFReplyValue::boolValue(object.value(QLatin1String("state")),
                                                                           AFReplyValue::BoolRule::FirstCharacter)) {
        // A refusal (a lapsed login, say) is no quota of zero.
        const QString message = AFReplyValue::stringValue(object.value(QLatin1String("error_msg")));
        // Unlike the list reader, this passes the reply's errno on as the error code, so errno 99
        // arrives as 99; without an errno the code is 0.
        return {std::nullopt, error(message.isEmpty() ? QStringLiteral("获取配额信息失败") : message,
                                    int(AFReplyValue::integerValue(object.value(QLatin1String("errno")))))};
    }
    // "count" is the whole quota and "surplus" what is left of it, so the used part is the
    // difference: 3000 and 2990 give 10 used. Both numbers are also kept under their own names.
    const qint64 count = AFReplyValue::integerValue(object.value(QLatin1String("count")));
    const qint64 surplus = AFReplyValue::integerValue(object.value(QLatin1String("surplus")));
    return {QVariantMap{{QStringLiteral("total"), count},
                        {QStringLiteral("used"), count - surplus},
                        {QStringLiteral("remain"), surplus},
                        {QStringLiteral("count"), count},
                        {QStringLiteral("surplus"), surplus}},
            std::nullopt};
}

platform::OptionalError judgeMaintenance(const QVariant &reply, const QString &fallback)
{
    // Here the key alone is enough, whatever else the map holds, unlike the stricter test in
    // judgeAdd.
    if (reply.typeId() != QMetaType::QVariantMap || reply.toMap().contains(kResponse))
        return error(QStringLiteral("响应格式错误"));
    const QVariantMap object = reply.toMap();
    const bool hasState = object.contains(QStringLiteral("state"));
    if (hasState && isTrue(object.value(QStringLiteral("state"))))
        return std::nullopt;
    // "errno" counts only when "state" is missing: {"errno": 0} is a success, {"state": false,
    // "errno": 0} is not. It must be present too, or an empty object would pass.
    if (!hasState && object.contains(QStringLiteral("errno"))
        && AFReplyValue::integerValue(object.value(QStringLiteral("errno"))) == 0)
        return std::nullopt;
    QString message = nonEmptyText(object, QStringLiteral("error_msg"));
    if (message.isEmpty())
        message = nonEmptyText(object, QStringLiteral("errtype"));
    // The error carries the generic code -1 whatever errno the reply held, so callers can tell
    // these failures apart only by their text.
    return error(message.isEmpty() ? fallback : message);
}

} // namespace AFOfflineReplies
