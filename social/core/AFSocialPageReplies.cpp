/*
 * Turns social page replies into plain values that views can show, and supplies fixed data for
 * conversations and activity cards. A list reply goes through AFSocialListReply::rows, and
 * AFConversationRow::fromValue then reads each row with the tolerant text and integer readers, so
 * a malformed field becomes an empty text or a number instead of an error. The activity cards are
 * constant records whose field names and format string let one infoLine serve both.
 */
#include "social/core/AFSocialPageReplies.h"

#include "model/AFReplyValue.h"

#include <QJsonDocument>

namespace AFSocialBadge {

std::optional<QString> text(qint64 count)
{
    if (count <= 0)
        return std::nullopt;
    // 99 still shows as "99" and 100 is the first count shown as "99+". isWide repeats this limit,
    // so the two must change together or the badge width no longer fits its text.
    if (count >= 100)
        return QStringLiteral("99+");
    return QString::number(count);
}

bool isWide(qint64 count) { return count >= 100; }

} // namespace AFSocialBadge

namespace AFSocialListReply {

std::optional<QJsonArray> rows(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A top-level array parses without error, so the object test is needed as well. Callers can
    // tell this unusable reply (nullopt) from a valid one with no rows (an empty array).
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue data = document.object().value(QLatin1String("data"));
    if (!data.isObject())
        return std::nullopt;
    // A "list" of another kind holds no rows: it reads as a missing one.
    return data.toObject().value(QLatin1String("list")).toArray();
}

QString text(const QJsonValue &row, const QString &key)
{
    if (!row.isObject())
        return QString();
    return AFReplyValue::textValue(row.toObject().value(key)).value_or(QString());
}

} // namespace AFSocialListReply

AFConversationRow AFConversationRow::fromValue(const QJsonValue &row)
{
    AFConversationRow conversation;
    conversation.name = AFSocialListReply::text(row, QStringLiteral("name"));
    conversation.message = AFSocialListReply::text(row, QStringLiteral("message"));
    conversation.time = AFSocialListReply::text(row, QStringLiteral("time"));
    // A row that is no object keeps unread at 0 and has empty texts, so it still yields a
    // conversation and not a failure.
    if (row.isObject())
        conversation.unread = AFReplyValue::integerValue(row.toObject().value(QLatin1String("unread")));
    return conversation;
}

QJsonArray AFConversationRow::builtInRows()
{
    // These rows use the same keys that fromValue reads, so they can pass through it like fetched
    // ones. By the badge rule the first shows "1" and the second no badge.
    return QJsonArray{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("系统通知")},
                    {QStringLiteral("message"), QStringLiteral("欢迎使用Halvern社交功能")},
                    {QStringLiteral("time"), QStringLiteral("刚刚")},
                    {QStringLiteral("unread"), 1}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("官方助手")},
                    {QStringLiteral("message"), QStringLiteral("有问题随时联系我")},
                    {QStringLiteral("time"), QStringLiteral("昨天")},
                    {QStringLiteral("unread"), 0}},
    };
}

const AFSocialActivity &AFSocialActivity::first()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The values are matched to the struct's fields by position: reordering fields
    // there without reordering them here and in second() would swap texts silently.
    static const AFSocialActivity activity{
        QStringLiteral("漂流瓶"),
        QStringLiteral("云海漂流瓶 随缘赠空间"),
        {0.3, 0.6, 0.9},
        QStringLiteral("/api/1.0/web/1.0/act2024qzt/get_act_info"),
        QStringLiteral("throw_num"),
        QStringLiteral("collect_num"),
        QStringLiteral("今日可扔:%1 可捡:%2"),
        QStringLiteral("driftBottleCard"),
        QStringLiteral("driftBottleInfoLabel"),
    };
    return activity;
}

const AFSocialActivity &AFSocialActivity::second()
{
    static const AFSocialActivity activity{
        QStringLiteral("许愿墙"),
        QStringLiteral("许愿墙助愿 助愿赢空间"),
        {0.9, 0.5, 0.3},
        QStringLiteral("/api/1.0/web/1.0/act2024wkn/get_act_info"),
        QStringLiteral("leaving_num"),
        QStringLiteral("leaving_aid_num"),
        QStringLiteral("今日可许愿:%1 可助愿:%2"),
        QStringLiteral("wishWallCard"),
        QStringLiteral("wishWallInfoLabel"),
    };
    return activity;
}

QString AFSocialActivity::infoLine(const QJsonObject &data) const
{
    // Each arg call fills the lowest-numbered placeholder left, so firstField goes to %1 and
    // secondField to %2: for the first card, throw_num 3 and collect_num 5 give "今日可扔:3 可捡:5".
    return infoFormat.arg(AFReplyValue::integerValue(data.value(firstField)))
        .arg(AFReplyValue::integerValue(data.value(secondField)));
}

QString AFSocialActivity::developingText() const { return name + QStringLiteral("功能正在开发中..."); }
