// The community post record (see AFZadididLegend.h).
#include "social/core/AFZadididLegend.h"

#include "model/AFReplyValue.h"
#include "social/core/AFZadididText.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <cmath>
#include <optional>

Q_LOGGING_CATEGORY(lcLegend, "halvern.social.legend")

namespace {

using AFReplyValue::BoolRule;

constexpr qint64 kTextElement = 0;
constexpr qint64 kLocationElement = 6;
constexpr qsizetype kLoggedContentUnits = 50;

const QString kMarkerStart = QStringLiteral("^B");
const QString kMarkerEnd = QStringLiteral("^C");

// The member `key` read in place: a reference into the parsed reply, so that reading a text or a
// number does not first copy the member into a value of its own. Absent members give nullopt.
std::optional<QJsonValueConstRef> memberOf(const QJsonObject &object, const char *key)
{
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd())
        return std::nullopt;
    return *it;
}

// The first of `keys` that the object holds (a null value counts).
std::optional<QJsonValueConstRef> firstMemberOf(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (std::optional<QJsonValueConstRef> member = memberOf(object, key))
            return member;
    }
    return std::nullopt;
}

qint64 integerOf(const QJsonObject &object, const char *key)
{
    const std::optional<QJsonValueConstRef> member = memberOf(object, key);
    return member ? AFReplyValue::integerValue(*member) : 0;
}

bool equalsOne(const QJsonObject &object, const char *key) { return integerOf(object, key) == 1; }

// A text member as it is; a null string for one that is missing. A number or boolean gives its
// text form.
QString textOf(const QJsonObject &object, const char *key)
{
    const std::optional<QJsonValueConstRef> member = memberOf(object, key);
    return member ? AFReplyValue::stringValue(*member) : QString();
}

// The first present of `keys` as text (a number as its decimal text), or `fallback` when none is
// present or the value is neither text nor number.
QString identifierOf(const QJsonObject &object, std::initializer_list<const char *> keys, const QString &fallback)
{
    const std::optional<QJsonValueConstRef> value = firstMemberOf(object, keys);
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
    const std::optional<QJsonValueConstRef> value = firstMemberOf(object, keys);
    return value ? AFReplyValue::stringValue(*value) : fallback;
}

// One text element's run: with both markers, what lies between the first "^C" and the next one
// (or the end); otherwise the whole text. The run is cut out of the text in place, so that an
// element's text is copied out of the reply once.
QString textRun(QString data)
{
    const qsizetype first = data.indexOf(kMarkerEnd);
    if (first < 0 || !data.contains(kMarkerStart))
        return data;
    const qsizetype start = first + kMarkerEnd.size();
    const qsizetype end = data.indexOf(kMarkerEnd, start);
    if (end >= 0)
        data.truncate(end);
    data.remove(0, start);
    return data;
}

QString contentOf(const QJsonObject &post, const QJsonArray &elements)
{
    QString buffer;
    for (const QJsonValueConstRef element : elements) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        if (integerOf(object, "type") != kTextElement)
            continue;
        const std::optional<QJsonValueConstRef> data = memberOf(object, "data");
        if (!data || !data->isString())
            continue;
        if (buffer.isEmpty())
            buffer = textRun(data->toString()); // one run: shared, not copied
        else
            buffer += textRun(data->toString());
    }
    if (!buffer.isEmpty())
        return buffer;
    return textOfFirst(post, {"list_content", "content"}, QString(""));
}

std::optional<QString> locationOf(const QJsonArray &elements)
{
    for (const QJsonValueConstRef element : elements) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        if (integerOf(object, "type") != kLocationElement)
            continue;
        const std::optional<QJsonValueConstRef> data = memberOf(object, "data");
        if (!data || !data->isObject())
            continue;
        const std::optional<QJsonValueConstRef> place = firstMemberOf(data->toObject(), {"location", "address"});
        if (!place)
            return std::nullopt;
        return AFReplyValue::stringValue(*place);
    }
    return std::nullopt;
}

// Seconds since 1970 of a number, or of a text's leading decimal number (0 without one).
std::optional<QDateTime> timeOf(const QJsonObject &post)
{
    const std::optional<QJsonValueConstRef> value = firstMemberOf(post, {"create_time", "time"});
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
    m_legendId = identifierOf(post, {"tid"}, QString(""));
    if (const std::optional<QJsonValueConstRef> elements = memberOf(post, "elements"))
        m_elements = elements->toArray();
    m_content = contentOf(post, m_elements);

    const std::optional<QJsonValueConstRef> user = memberOf(post, "user");
    const std::optional<QJsonValueConstRef> userInfo = memberOf(post, "user_info");
    const bool userIsObject = user && user->isObject();
    if (userIsObject || (userInfo && userInfo->isObject())) {
        const QJsonObject author = userIsObject ? user->toObject() : userInfo->toObject();
        m_userId = identifierOf(author, {"uid", "user_id"}, QString(""));
        m_userName = textOfFirst(author, {"uname", "user_name"}, QString(""));
        m_userAvatar = textOfFirst(author, {"face"}, QString(""));
        const std::optional<QJsonValueConstRef> vip = memberOf(author, "is_vip");
        m_isVip = vip && AFReplyValue::boolValue(*vip, BoolRule::AfterSignAndZeros);
    } else {
        m_userId = identifierOf(post, {"user_id", "uid"}, QStringLiteral("0"));
        m_userName = textOfFirst(post, {"user_name", "uname"}, QStringLiteral("匿名用户"));
        m_userAvatar = textOfFirst(post, {"face", "avatar"}, QString(""));
        const std::optional<QJsonValueConstRef> vip = firstMemberOf(post, {"is_vip", "mark3"});
        m_isVip = vip && vip->isDouble() && vip->toDouble() > 0;
        qCInfo(lcLegend).noquote()
            << QStringLiteral("[江湖模型] 从主字典获取用户信息: ID=%1, Name=%2").arg(m_userId, m_userName);
    }

    m_createTime = timeOf(post).value_or(parsedAt);
    const std::optional<QJsonValueConstRef> time = memberOf(post, "time");
    m_formattedTime = time && time->isString() ? time->toString() : QString("");

    const std::optional<QJsonValueConstRef> tags = memberOf(post, "tags");
    if (tags && tags->isArray()) {
        const QJsonArray list = tags->toArray();
        for (const QJsonValueConstRef tag : list) {
            if (const std::optional<QString> text = AFReplyValue::textValue(tag))
                m_tags << *text;
        }
    } else {
        m_tags = AFZadididText::tagsInText(m_content);
    }

    if (const std::optional<QJsonValueConstRef> pictures = memberOf(post, "pic"); pictures && pictures->isArray()) {
        const QJsonArray list = pictures->toArray();
        for (const QJsonValueConstRef picture : list) {
            if (!picture.isObject())
                continue;
            const QJsonObject object = picture.toObject();
            const std::optional<QJsonValueConstRef> url = memberOf(object, "url");
            if (url && url->isString())
                m_imageUrls << url->toString();
        }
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

    qCInfo(lcLegend).noquote()
        << QStringLiteral("[江湖模型] 解析内容: %1").arg(AFZadididText::prefixUnits(m_content, kLoggedContentUnits));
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
