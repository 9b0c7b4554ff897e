/*
 * Builds the feedback post and interprets the service's replies, with functions that keep no state
 * between calls. Going out, a FeedbackPost becomes a JSON object and then compact bytes. Coming
 * back, a reply becomes either a yes or no about the history or the texts shown to the user.
 * Numbers in replies may also arrive as text, but a reply that is not a JSON object means no
 * history or a failed post.
 */
#include "settings/AFFeedbackRules.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>
#include <QSysInfo>

namespace AFFeedbackRules {

namespace {

// A JSON value as a signed integer: a number, or text holding one.
std::optional<qint64> integerOf(const QJsonValue &value)
{
    // The fraction is cut off towards zero, so 2.7 gives 2 and 0.5 gives 0.
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        // The whole trimmed text must be a number: " 3 " gives 3, while "3 items" gives nothing.
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

} // namespace

bool replyHasFeedbackHistory(const QByteArray &reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isObject())
        return false;
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!data.isObject())
        return false;
    const std::optional<qint64> count = integerOf(data.toObject().value(QStringLiteral("count")));
    return count && *count > 0;
}

QJsonObject feedbackFields(const FeedbackPost &post)
{
    QJsonObject fields{
        {QStringLiteral("title"), post.text},
        {QStringLiteral("content"), post.text},
        {QStringLiteral("device_system_version"), post.systemVersion},
        {QStringLiteral("device_type"), QStringLiteral("Mac")},
        {QStringLiteral("app_version"), post.appVersion},
        {QStringLiteral("client"), QStringLiteral("MacOS")},
        {QStringLiteral("uid"), post.userID},
        {QStringLiteral("project"), QStringLiteral("vexo")},
        {QStringLiteral("network"), QStringLiteral("WiFi")},
        {QStringLiteral("isp"), QString()},
    };
    // Without a selected service the key is left out altogether rather than sent empty.
    if (post.category)
        fields.insert(QStringLiteral("cate"), *post.category);
    return fields;
}

QByteArray feedbackBody(const FeedbackPost &post)
{
    return QJsonDocument(feedbackFields(post)).toJson(QJsonDocument::Compact);
}

QString systemVersion() { return QSysInfo::prettyProductName(); }

SubmitOutcome outcomeForReply(const std::optional<QString> &error, const QByteArray &reply)
{
    const QString failed = QStringLiteral("提交失败");
    // A failed request is settled before the reply is looked at, so its bytes do not matter then.
    if (error)
        return {false, failed, *error};
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isObject())
        return {false, failed, QStringLiteral("服务器响应异常")};
    const QJsonObject object = document.object();
    const QJsonValue errnoValue = object.value(QStringLiteral("errno"));
    // A missing or null errno counts as 0, which is success. One that is present but unreadable
    // becomes -1 and so a failure: "0" succeeds, "abc" and true fail.
    const qint64 code = errnoValue.isUndefined() || errnoValue.isNull() ? 0 : integerOf(errnoValue).value_or(-1);
    if (code != 0) {
        const QJsonValue message = object.value(QStringLiteral("error"));
        return {false, failed,
                message.isString() && !message.toString().isEmpty() ? message.toString()
                                                                    : QStringLiteral("提交失败，请稍后重试")};
    }
    return {true, QStringLiteral("提交成功"), QStringLiteral("感谢你的宝贵建议")};
}

QString cookieHeader(const QMap<QString, QString> &pairs)
{
    QStringList parts;
    // QMap iterates in key order, so pairs inserted as b=2, a=1 come out as "a=1; b=2".
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it)
        parts << it.key() + QLatin1Char('=') + it.value();
    return parts.join(QStringLiteral("; "));
}

QString messagePage(const QString &message)
{
    return QStringLiteral(R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, 'Helvetica Neue', Arial, sans-serif;
       display: flex; justify-content: center; align-items: center; height: 100vh; margin: 0; padding: 20px;
       text-align: center; color: #666; box-sizing: border-box; }
h2 { color: #333; }
</style></head><body><div><h2 id="message">%1</h2></div></body></html>)HTML")
        .arg(message.toHtmlEscaped());
}

} // namespace AFFeedbackRules
