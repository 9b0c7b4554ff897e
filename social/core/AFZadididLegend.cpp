// The community post record (see AFZadididLegend.h).
#include "social/core/AFZadididLegend.h"

#include "model/AFReplyValue.h"
#include "social/core/AFZadididText.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcLegend, "halvern.social.legend")

namespace {

using AFReplyValue::BoolRule;

constexpr qint64 kTextElement = 0;
constexpr qint64 kLocationElement = 6;
constexpr qsizetype kLoggedContentUnits = 50;

const QString kMarkerStart = QStringLiteral("^B");
const QString kMarkerEnd = QStringLiteral("^C");

bool equalsOne(const QJsonObject &object, const char *key)
{
    return AFReplyValue::integerValue(object.value(QLatin1String(key))) == 1;
}

qint64 integerOf(const QJsonObject &object, const char *key)
{
    return AFReplyValue::integerValue(object.value(QLatin1String(key)));
}

// A text member as it is; "" for one that is missing. A number or boolean gives its text form.
QString textOf(const QJsonObject &object, const char *key)
{
    return AFReplyValue::stringValue(object.value(QLatin1String(key)));
}

// The first present of `keys` as text (a number as its decimal text), or `fallback` when none is
// present or the value is neither text nor number.
QString identifierOf(const QJsonObject &object, std::initializer_list<const char *> keys, const QString &fallback)
{
    const std::optional<QJsonValue> value = AFReplyValue::firstPresent(object, keys);
    if (!value)
        return fallback;
    if (value->isString())
        return value->toString();
    if (value->isDouble())
        return AFReplyValue::stringValue(*value);
    return fallback;
}

QString textOfFirst(const QJsonObject &object, std::initializer_list<const char *> keys, const QString &fallback)
{
    const std::optional<QJsonValue> value = AFReplyValue::firstPresent(object, keys);
    return value ? AFReplyValue::stringValue(*value) : fallback;
}

// One text element's run: with both markers, what lies between the first "^C" and the next one
// (or the end); otherwise the whole text.
QString textRun(const QString &data)
{
    if (!data.contains(kMarkerStart) || !data.contains(kMarkerEnd))
        return data;
    const qsizetype start = data.indexOf(kMarkerEnd) + kMarkerEnd.size();
    const qsizetype end = data.indexOf(kMarkerEnd, start);
    return end < 0 ? data.mid(start) : data.mid(start, end - start);
}

QString contentOf(const QJsonObject &post, const QJsonArray &elements)
{
    QString buffer;
    for (const QJsonValue &element : elements) {
        const QJsonObject object = element.toObject();
        if (!element.isObject() || AFReplyValue::integerValue(object.value(QLatin1String("type"))) != kTextElement)
            continue;
        const QJsonValue data = object.value(QLatin1String("data"));
        if (!data.isString())
            continue;
        if (buffer.isEmpty())
            buffer = textRun(data.toString()); // one run: shared, not copied
        else
            buffer += textRun(data.toString());
    }
    if (!buffer.isEmpty())
        return buffer;
    return textOfFirst(post, {"list_content", "content"}, QString(""));
}

std::optional<QString> locationOf(const QJsonArray &elements)
{
    for (const QJsonValue &element : elements) {
        const QJsonObject object = element.toObject();
        const QJsonValue data = object.value(QLatin1String("data"));
        if (AFReplyValue::integerValue(object.value(QLatin1String("type"))) != kLocationElement || !data.isObject())
            continue;
        const std::optional<QJsonValue> place = AFReplyValue::firstPresent(data.toObject(), {"location", "address"});
        if (!place)
            return std::nullopt;
        return AFReplyValue::stringValue(*place);
    }
    return std::nullopt;
}

// Seconds since 1970 of a number, or of a text's leading decimal number (0 without one).
std::optional<QDateTime> timeOf(const QJsonObject &post)
{
    const std::optional<QJsonValue> value = AFReplyValue::firstPresent(post, {"create_time", "time"});
    if (!value || !(value->isDouble() || value->isString()))
        return std::nullopt;
    const double seconds = AFReplyValue::doubleValue(*value).value_or(0);
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000)), Qt::UTC);
}

QString roundedAge(double quotient, const char *unit)
{
    // nearbyint follows the default rounding mode: a half rounds to even, as printf's "%.0f" does.
    return QString::number(qint64(std::nearbyint(quotient))) + QString::fromUtf8(unit);
}

} // namespace

AFZadididLegend::AFZadididLegend(const QJsonObject &post, const QDateTime &parsedAt)
{
    const QJsonValue tid = post.value(QLatin1String("tid"));
    m_legendId = tid.isString() ? tid.toString() : tid.isDouble() ? AFReplyValue::stringValue(tid) : QString("");
    m_elements = post.value(QLatin1String("elements")).toArray();
    m_content = contentOf(post, m_elements);

    const QJsonValue user = post.value(QLatin1String("user"));
    const QJsonValue userInfo = post.value(QLatin1String("user_info"));
    if (user.isObject() || userInfo.isObject()) {
        const QJsonObject author = user.isObject() ? user.toObject() : userInfo.toObject();
        m_userId = identifierOf(author, {"uid", "user_id"}, QString(""));
        m_userName = textOfFirst(author, {"uname", "user_name"}, QString(""));
        m_userAvatar = textOfFirst(author, {"face"}, QString(""));
        m_isVip = AFReplyValue::boolValue(author.value(QLatin1String("is_vip")), BoolRule::AfterSignAndZeros);
    } else {
        m_userId = identifierOf(post, {"user_id", "uid"}, QStringLiteral("0"));
        m_userName = textOfFirst(post, {"user_name", "uname"}, QStringLiteral("匿名用户"));
        m_userAvatar = textOfFirst(post, {"face", "avatar"}, QString(""));
        const std::optional<QJsonValue> vip = AFReplyValue::firstPresent(post, {"is_vip", "mark3"});
        m_isVip = vip && vip->isDouble() && vip->toDouble() > 0;
        qCInfo(lcLegend).noquote() << QStringLiteral("[江湖模型] 从主字典获取用户信息: ID=%1, Name=%2").arg(m_userId, m_userName);
    }

    m_createTime = timeOf(post).value_or(parsedAt);
    const QJsonValue time = post.value(QLatin1String("time"));
    m_formattedTime = time.isString() ? time.toString() : QString("");

    const QJsonValue tags = post.value(QLatin1String("tags"));
    if (tags.isArray()) {
        for (const QJsonValue &tag : tags.toArray()) {
            if (const std::optional<QString> text = AFReplyValue::textValue(tag))
                m_tags << *text;
        }
    } else {
        m_tags = AFZadididText::tagsInText(m_content);
    }

    const QJsonValue pictures = post.value(QLatin1String("pic"));
    for (const QJsonValue &picture : pictures.toArray()) {
        const QJsonValue url = picture.toObject().value(QLatin1String("url"));
        if (url.isString())
            m_imageUrls << url.toString();
    }

    m_likeCount = integerOf(post, "like_count");
    m_commentCount = integerOf(post, "reply_count");
    m_isLiked = equalsOne(post, "is_like");
    m_isStarred = equalsOne(post, "is_star");
    m_isFollowing = equalsOne(post, "is_following");
    m_mark3 = integerOf(post, "mark3");
    m_isManager = equalsOne(post, "is_manager");
    m_isViolation = equalsOne(post, "is_violation");
    m_forbidTime = integerOf(post, "forbid_time");
    m_isEdit = equalsOne(post, "is_edit");
    m_editTime = integerOf(post, "edit_time");
    m_canEdit = equalsOne(post, "can_edit");
    m_isShare = equalsOne(post, "is_share");
    m_hasUnfinishedTask = equalsOne(post, "has_unfinished_task");
    m_listContent = textOf(post, "list_content");
    m_subjects = textOf(post, "subjects");
    m_gender = textOfFirst(post, {"gender"}, QStringLiteral("-1"));
    m_location = locationOf(m_elements);

    qCInfo(lcLegend).noquote() << QStringLiteral("[江湖模型] 解析内容: %1")
                                        .arg(AFZadididText::prefixUnits(m_content, kLoggedContentUnits));
}

AFZadididLegendPtr AFZadididLegend::legendWithDictionary(const QJsonObject &dictionary)
{
    return std::make_shared<AFZadididLegend>(dictionary);
}

AFZadididLegendPtr AFZadididLegend::copy() const { return std::make_shared<AFZadididLegend>(*this); }

QString AFZadididLegend::formattedTimeString() const { return formattedTimeString(QDateTime::currentDateTimeUtc()); }

QString AFZadididLegend::formattedTimeString(const QDateTime &now) const
{
    if (!m_formattedTime.isEmpty())
        return m_formattedTime;
    if (!m_createTime)
        return QString("");
    const double elapsed = double(m_createTime->msecsTo(now)) / 1000;
    if (elapsed < 60)
        return QStringLiteral("刚刚");
    if (elapsed < 3600)
        return roundedAge(elapsed / 60, "分钟前");
    if (elapsed < 86400)
        return roundedAge(elapsed / 3600, "小时前");
    if (elapsed < 604800)
        return roundedAge(elapsed / 86400, "天前");
    return m_createTime->toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}
