// The community post record (see AFZadididLegend.h).
#include "social/core/AFZadididLegend.h"

#include "model/AFReplyValue.h"
#include "social/core/AFZadididText.h"

#include <QHash>
#include <QJsonArray>
#include <QLoggingCategory>

#include <array>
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
// The empty (not null) text of a missing value, made once.
const QString kEmpty = QString("");

// A member name: a literal whose length is known where it is written, so that a lookup does not
// measure the name again.
using Key = QLatin1StringView;

// The member `key` read in place: a reference into the parsed reply, so that reading a text or a
// number does not first copy the member into a value of its own. Absent members give nullopt.
std::optional<QJsonValueConstRef> memberOf(const QJsonObject &object, Key key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return std::nullopt;
    return *it;
}

// The first of `keys` that the object holds (a null value counts).
std::optional<QJsonValueConstRef> firstMemberOf(const QJsonObject &object, std::initializer_list<Key> keys)
{
    for (const Key key : keys) {
        if (std::optional<QJsonValueConstRef> member = memberOf(object, key))
            return member;
    }
    return std::nullopt;
}

qint64 integerOf(const QJsonObject &object, Key key)
{
    const std::optional<QJsonValueConstRef> member = memberOf(object, key);
    return member ? AFReplyValue::integerValue(*member) : 0;
}

// The members of a post (or author) object that the record reads.
enum class Field {
    Tid, Elements, ListContent, Content, User, UserInfo, UserId, Uid, UserName, Uname, Face, Avatar, IsVip,
    CreateTime, Time, Tags, Pic, LikeCount, ReplyCount, IsLike, IsStar, IsFollowing, Mark3, IsManager,
    IsViolation, ForbidTime, IsEdit, EditTime, CanEdit, IsShare, HasUnfinishedTask, Subjects, Gender,
    Count
};

// An object's members that the record reads, picked out in one walk over its members. The record
// reads some thirty names of a post that holds a dozen or so; looked up one by one, each name costs
// a search of the object's keys with a string comparison at every step, which took half of a
// record's making. The references point at the object itself, which must outlive the walk.
class Members {
public:
    explicit Members(const QJsonObject &object)
    {
        static const QHash<QString, Field> fields{
            {QStringLiteral("tid"), Field::Tid},
            {QStringLiteral("elements"), Field::Elements},
            {QStringLiteral("list_content"), Field::ListContent},
            {QStringLiteral("content"), Field::Content},
            {QStringLiteral("user"), Field::User},
            {QStringLiteral("user_info"), Field::UserInfo},
            {QStringLiteral("user_id"), Field::UserId},
            {QStringLiteral("uid"), Field::Uid},
            {QStringLiteral("user_name"), Field::UserName},
            {QStringLiteral("uname"), Field::Uname},
            {QStringLiteral("face"), Field::Face},
            {QStringLiteral("avatar"), Field::Avatar},
            {QStringLiteral("is_vip"), Field::IsVip},
            {QStringLiteral("create_time"), Field::CreateTime},
            {QStringLiteral("time"), Field::Time},
            {QStringLiteral("tags"), Field::Tags},
            {QStringLiteral("pic"), Field::Pic},
            {QStringLiteral("like_count"), Field::LikeCount},
            {QStringLiteral("reply_count"), Field::ReplyCount},
            {QStringLiteral("is_like"), Field::IsLike},
            {QStringLiteral("is_star"), Field::IsStar},
            {QStringLiteral("is_following"), Field::IsFollowing},
            {QStringLiteral("mark3"), Field::Mark3},
            {QStringLiteral("is_manager"), Field::IsManager},
            {QStringLiteral("is_violation"), Field::IsViolation},
            {QStringLiteral("forbid_time"), Field::ForbidTime},
            {QStringLiteral("is_edit"), Field::IsEdit},
            {QStringLiteral("edit_time"), Field::EditTime},
            {QStringLiteral("can_edit"), Field::CanEdit},
            {QStringLiteral("is_share"), Field::IsShare},
            {QStringLiteral("has_unfinished_task"), Field::HasUnfinishedTask},
            {QStringLiteral("subjects"), Field::Subjects},
            {QStringLiteral("gender"), Field::Gender},
        };
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const Field field = fields.value(it.key(), Field::Count);
            if (field != Field::Count)
                m_found[size_t(field)].emplace(it.value());
        }
    }

    // The member, absent when the object has none.
    const std::optional<QJsonValueConstRef> &operator[](Field field) const { return m_found[size_t(field)]; }
    // The first of `fields` that the object holds (a null value counts).
    std::optional<QJsonValueConstRef> first(std::initializer_list<Field> fields) const
    {
        for (const Field field : fields) {
            if (m_found[size_t(field)])
                return m_found[size_t(field)];
        }
        return std::nullopt;
    }

    qint64 integer(Field field) const { return (*this)[field] ? AFReplyValue::integerValue(*(*this)[field]) : 0; }
    bool equalsOne(Field field) const { return integer(field) == 1; }
    // A text member as it is; a null string for one that is missing. A number or boolean gives its
    // text form.
    QString text(Field field) const { return (*this)[field] ? AFReplyValue::stringValue(*(*this)[field]) : QString(); }
    // The first present of `fields` as text, or `fallback` when none is present.
    QString textOfFirst(std::initializer_list<Field> fields, const QString &fallback) const
    {
        const std::optional<QJsonValueConstRef> value = first(fields);
        return value ? AFReplyValue::stringValue(*value) : fallback;
    }
    // The first present of `fields` as text (a number as its decimal text), or `fallback` when
    // none is present or the value is neither text nor number.
    QString identifier(std::initializer_list<Field> fields, const QString &fallback) const
    {
        const std::optional<QJsonValueConstRef> value = first(fields);
        if (!value)
            return fallback;
        if (value->isString())
            return value->toString();
        if (value->isDouble())
            return AFReplyValue::stringValue(*value);
        return fallback;
    }

private:
    std::array<std::optional<QJsonValueConstRef>, size_t(Field::Count)> m_found;
};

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

// What the elements give the record, read in one walk: the runs of the text elements joined, and
// the place of the first location element whose `data` is an object (absent when that object
// names none).
struct ElementReading {
    QString content;
    std::optional<QString> location;
};

ElementReading readElements(const QJsonArray &elements)
{
    ElementReading reading;
    bool locationRead = false;
    for (const QJsonValueConstRef element : elements) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        const qint64 type = integerOf(object, Key("type"));
        if (type != kTextElement && (type != kLocationElement || locationRead))
            continue;
        const std::optional<QJsonValueConstRef> data = memberOf(object, Key("data"));
        if (type == kTextElement) {
            if (!data || !data->isString())
                continue;
            if (reading.content.isEmpty())
                reading.content = textRun(data->toString()); // one run: shared, not copied
            else
                reading.content += textRun(data->toString());
        } else if (data && data->isObject()) {
            locationRead = true;
            if (const std::optional<QJsonValueConstRef> place
                = firstMemberOf(data->toObject(), {Key("location"), Key("address")}))
                reading.location = AFReplyValue::stringValue(*place);
        }
    }
    return reading;
}

// Seconds since 1970 of a number, or of a text's leading decimal number (0 without one).
std::optional<QDateTime> timeOf(const std::optional<QJsonValueConstRef> &value)
{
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
    const Members members(post);
    m_legendId = members.identifier({Field::Tid}, kEmpty);
    if (const std::optional<QJsonValueConstRef> &elements = members[Field::Elements])
        m_elements = elements->toArray();
    ElementReading elements = readElements(m_elements);
    m_content = elements.content.isEmpty() ? members.textOfFirst({Field::ListContent, Field::Content}, kEmpty)
                                            : std::move(elements.content);
    m_location = std::move(elements.location);

    const std::optional<QJsonValueConstRef> &nested = members[Field::User];
    const std::optional<QJsonValueConstRef> &user = nested && nested->isObject() ? nested : members[Field::UserInfo];
    if (user && user->isObject()) {
        const QJsonObject authorObject = user->toObject();
        const Members author(authorObject);
        m_userId = author.identifier({Field::Uid, Field::UserId}, kEmpty);
        m_userName = author.textOfFirst({Field::Uname, Field::UserName}, kEmpty);
        m_userAvatar = author.textOfFirst({Field::Face}, kEmpty);
        const std::optional<QJsonValueConstRef> &vip = author[Field::IsVip];
        m_isVip = vip && AFReplyValue::boolValue(*vip, BoolRule::AfterSignAndZeros);
    } else {
        m_userId = members.identifier({Field::UserId, Field::Uid}, QStringLiteral("0"));
        m_userName = members.textOfFirst({Field::UserName, Field::Uname}, QStringLiteral("匿名用户"));
        m_userAvatar = members.textOfFirst({Field::Face, Field::Avatar}, kEmpty);
        const std::optional<QJsonValueConstRef> vip = members.first({Field::IsVip, Field::Mark3});
        m_isVip = vip && vip->isDouble() && vip->toDouble() > 0;
        qCInfo(lcLegend).noquote()
            << QStringLiteral("[江湖模型] 从主字典获取用户信息: ID=%1, Name=%2").arg(m_userId, m_userName);
    }

    const std::optional<QJsonValueConstRef> &time = members[Field::Time];
    m_createTime = timeOf(members.first({Field::CreateTime, Field::Time})).value_or(parsedAt);
    m_formattedTime = time && time->isString() ? time->toString() : kEmpty;

    const std::optional<QJsonValueConstRef> &tags = members[Field::Tags];
    if (tags && tags->isArray()) {
        const QJsonArray list = tags->toArray();
        for (const QJsonValueConstRef tag : list) {
            if (const std::optional<QString> text = AFReplyValue::textValue(tag))
                m_tags << *text;
        }
    } else {
        m_tags = AFZadididText::tagsInText(m_content);
    }

    if (const std::optional<QJsonValueConstRef> &pictures = members[Field::Pic]; pictures && pictures->isArray()) {
        const QJsonArray list = pictures->toArray();
        for (const QJsonValueConstRef picture : list) {
            if (!picture.isObject())
                continue;
            const QJsonObject object = picture.toObject();
            const std::optional<QJsonValueConstRef> url = memberOf(object, Key("url"));
            if (url && url->isString())
                m_imageUrls << url->toString();
        }
    }

    m_likeCount = members.integer(Field::LikeCount);
    m_commentCount = members.integer(Field::ReplyCount);
    m_isLiked = members.equalsOne(Field::IsLike);
    m_isStarred = members.equalsOne(Field::IsStar);
    m_isFollowing = members.equalsOne(Field::IsFollowing);
    m_mark3 = members.integer(Field::Mark3);
    m_isManager = members.equalsOne(Field::IsManager);
    m_isViolation = members.equalsOne(Field::IsViolation);
    m_forbidTime = members.integer(Field::ForbidTime);
    m_isEdit = members.equalsOne(Field::IsEdit);
    m_editTime = members.integer(Field::EditTime);
    m_canEdit = members.equalsOne(Field::CanEdit);
    m_isShare = members.equalsOne(Field::IsShare);
    m_hasUnfinishedTask = members.equalsOne(Field::HasUnfinishedTask);
    m_listContent = members.text(Field::ListContent);
    m_subjects = members.text(Field::Subjects);
    m_gender = members.textOfFirst({Field::Gender}, QStringLiteral("-1"));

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
        return kEmpty;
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
