// The user record: reading it from the service's replies, the VIP level mapping and the
// accessors. The values derived from it are in _derived.cpp, its archiving in _archiving.cpp.
#include "model/AFUserInfo.h"
#include "model/AFUserInfo_p.h"

#include "model/AFLogRedaction.h"
#include "model/AFReplyValue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringList>

// The messages below share this category, so Qt's logging rules can switch them by its name.
Q_LOGGING_CATEGORY(lcUserInfo, "halvern.account.userinfo")

using namespace userinfo_detail;

namespace {

// ---- Reading reply values (model/AFReplyValue) ---------------------------------------------------

// The record reads booleans by the general rule: white space, a sign and leading zeros are
// skipped (" 1", "-1" and "007" are true).
constexpr auto kBoolRule = AFReplyValue::BoolRule::AfterSignAndZeros;

// Absent values, and texts without a number, read as 0.
double doubleValue(const QVariant &value) { return AFReplyValue::doubleValue(value).value_or(0.0); }

// A missing key and a null value count the same, so both lead to the caller's fallback. A 0 or
// false is present and is used.
bool isPresent(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    return it != dictionary.constEnd() && !it->isNull();
}

// Accepts both dictionary types: converted JSON yields a QVariantMap, while a dictionary built in
// code may be a QVariantHash.
bool isMap(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap || value.metaType().id() == QMetaType::QVariantHash;
}

// Brings both dictionary types to one, so the parser looks up keys in a single way. Callers test
// isMap first.
QVariantMap toMap(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return value.toMap();
}

// Names the kind of a value for the log. The order matters: an invalid variant is null as well, so
// validity is tested first to tell a missing member from an explicit null.
QString kindName(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("(null)");
    if (value.isNull())
        return QStringLiteral("NSNull");
    if (isString(value))
        return QStringLiteral("NSString");
    if (isNumber(value))
        return QStringLiteral("NSNumber");
    if (isMap(value))
        return QStringLiteral("NSDictionary");
    if (value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QStringList)
        return QStringLiteral("NSArray");
    return QString::fromLatin1(value.typeName());
}

// Works in milliseconds to keep fractions of a second: 1700000000.5 becomes 1700000000500. An
// input of 0 gives the start of 1970 and not an empty date, so callers check that the member is
// present first.
QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(integerValue(seconds * 1000.0), Qt::UTC);
}

// Values go through the redaction before they are logged; a missing key shows as "(null)".
QString rawText(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return QStringLiteral("(null)");
    return AFRedactedDescription(*it);
}

} // namespace

// ---- Construction ------------------------------------------------------------------------------

AFUserInfo::AFUserInfo(const AFUserInfo &other) : platform::Codable(), m_fields(other.snapshot()) {}

// Copies all fields under one lock, so the result is a single consistent state even while another
// thread calls setters. The copy constructor relies on this, because separate getters could mix
// old and new values.
AFUserInfo::Fields AFUserInfo::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fields;
}

// The new object has its own mutex and fields, so later changes to either one do not show in the
// other.
std::shared_ptr<AFUserInfo> AFUserInfo::copy() const
{
    return std::make_shared<AFUserInfo>(*this);
}

// Fills a local Fields value member by member and moves it into a new object at the end. A missing
// or oddly typed member does not stop the parsing: it leaves a default or a fallback, and the
// caller gets an object even for an empty dictionary.
std::shared_ptr<AFUserInfo> AFUserInfo::userInfoWithDictionary(const QVariantMap &dict)
{
    qCInfo(lcUserInfo).noquote() << QStringLiteral("🔍 [AFUserInfo] 开始解析用户信息字典");
    qCInfo(lcUserInfo).noquote() << QStringLiteral("🔍 [AFUserInfo] 原始字典: %1").arg(AFRedactedDescription(dict));

    Fields f;
    // "user_id" wins over "uid". With neither, the identifier is still a string variant and not an
    // invalid one.
    if (isPresent(dict, QStringLiteral("user_id")))
        f.userID = identifierValue(dict.value(QStringLiteral("user_id")));
    else if (isPresent(dict, QStringLiteral("uid")))
        f.userID = identifierValue(dict.value(QStringLiteral("uid")));
    else
        f.userID = QString(QLatin1String(""));

    // The fallback name applies only when both keys are missing or null; a name that is present is
    // kept as it came.
    if (isPresent(dict, QStringLiteral("user_name")))
        f.userName = stringValue(dict.value(QStringLiteral("user_name")));
    else if (isPresent(dict, QStringLiteral("username")))
        f.userName = stringValue(dict.value(QStringLiteral("username")));
    else
        f.userName = QStringLiteral("用户");

    // Without the member, the field keeps its default from Fields. The same holds for the mobile
    // number, the dates and the space values.
    if (isPresent(dict, QStringLiteral("email")))
        f.email = stringValue(dict.value(QStringLiteral("email")));
    if (isPresent(dict, QStringLiteral("mobile")))
        f.mobile = stringValue(dict.value(QStringLiteral("mobile")));
    // The identifier keeps the type it arrived in, so the log line needs its own conversion. Both
    // texts go into one arg call, which prevents a "%2" inside the first from being replaced as a
    // placeholder.
    const QString idText = isString(f.userID) ? f.userID.toString() : QString::number(f.userID.toLongLong());
    qCInfo(lcUserInfo).noquote() << QStringLiteral("🔍 [AFUserInfo] userID=%1, userName=%2").arg(idText, f.userName);

    const QVariant face = dict.value(QStringLiteral("face"));
    qCInfo(lcUserInfo).noquote()
        << QStringLiteral("🔍 [AFUserInfo] face字段类型: %1, 值: %2").arg(kindName(face), AFRedactedDescription(face));
    // The avatar comes either as one address or as a dictionary with an address per size.
    if (isString(face)) {
        f.avatarURL = face.toString();
        qCInfo(lcUserInfo).noquote() << QStringLiteral("🔍 [AFUserInfo] 解析头像URL（字符串）: %1").arg(f.avatarURL);
    } else if (isMap(face)) {
        const QVariantMap faces = toMap(face);
        // The order is the preference: with only "face_s" and "face_l" present, "face_s" is used.
        for (const QString &key : {QStringLiteral("face_m"), QStringLiteral("face_s"), QStringLiteral("face_l")}) {
            if (isPresent(faces, key)) {
                f.avatarURL = stringValue(faces.value(key));
                break;
            }
        }
        qCInfo(lcUserInfo).noquote() << QStringLiteral("🔍 [AFUserInfo] 解析头像URL（字典）: %1").arg(nullable(f.avatarURL));
    } else {
        // Also reached when the member is missing or null; the avatar address then keeps its
        // default.
        qCWarning(lcUserInfo).noquote() << QStringLiteral("⚠️ [AFUserInfo] face字段格式未知");
    }

    const QVariant vip = dict.value(QStringLiteral("vip"));
    qint64 vipType = 0;
    // Only a numeric value sets the type. With a text the type stays 0, so the level becomes 0,
    // and the text is used further down as a possible level name.
    if (isNumber(vip)) {
        vipType = integerValue(vip);
    } else if (isString(vip)) {
        qCInfo(lcUserInfo).noquote()
            << QStringLiteral("[AFUserInfo] vip字段为字符串: %1, 将依赖vipLevelName和mark3判断会员状态").arg(vip.toString());
    }
    // The record stores the level and not the service's type: type 99 is kept as level 3.
    f.vipLevel = vipLevelFromType(vipType);

    if (isPresent(dict, QStringLiteral("vip_end_time")))
        f.vipExpireDate = dateFromSeconds(doubleValue(dict.value(QStringLiteral("vip_end_time"))));

    const QVariant vipInfo = dict.value(QStringLiteral("vip_info"));
    if (isMap(vipInfo)) {
        const QVariantMap info = toMap(vipInfo);
        if (isPresent(info, QStringLiteral("level_name")))
            f.vipLevelName = stringValue(info.value(QStringLiteral("level_name")));
    }
    // Must follow the reading of "vip_info": the text of "vip" only fills in when no level name
    // was found there.
    if (f.vipLevelName.isEmpty() && isString(vip))
        f.vipLevelName = vip.toString();

    // Presence decides, not the value, so a "mark3" of 0 still wins over a non-zero "mark".
    if (isPresent(dict, QStringLiteral("mark3")))
        f.mark3 = integerValue(dict.value(QStringLiteral("mark3")));
    else if (isPresent(dict, QStringLiteral("mark")))
        f.mark3 = integerValue(dict.value(QStringLiteral("mark")));

    // An expiry time takes precedence, and "is_expire" is then not looked at. Without one, the
    // flag decides, and a missing flag reads as false.
    if (isPresent(dict, QStringLiteral("expire"))) {
        const double expire = doubleValue(dict.value(QStringLiteral("expire")));
        // Compares in seconds: at 1700000000 an expiry of 1699999999 is past. A text without a
        // number reads as 0 and so counts as expired. The result is stored, so it does not change
        // by itself when the time passes later.
        f.isExpired = expire < double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    } else {
        f.isExpired = AFReplyValue::boolValue(dict.value(QStringLiteral("is_expire")), kBoolRule);
    }

    qCInfo(lcUserInfo).noquote() << QStringLiteral("=== AFUserInfo 解析会员信息 ===");
    // Lists the names of the members only; the values logged below pass through rawText.
    qCInfo(lcUserInfo).noquote() << QStringLiteral("原始字典所有字段: %1").arg(QStringList(dict.keys()).join(QStringLiteral(", ")));
    qCInfo(lcUserInfo).noquote() << QStringLiteral("原始字典中 mark: %1").arg(rawText(dict, QStringLiteral("mark")));
    qCInfo(lcUserInfo).noquote() << QStringLiteral("原始字典中 mark3: %1").arg(rawText(dict, QStringLiteral("mark3")));
    qCInfo(lcUserInfo).noquote() << QStringLiteral("原始字典中 expire: %1").arg(rawText(dict, QStringLiteral("expire")));
    qCInfo(lcUserInfo).noquote() << QStringLiteral("原始字典中 is_expire: %1").arg(rawText(dict, QStringLiteral("is_expire")));
    qCInfo(lcUserInfo).noquote() << QStringLiteral("解析后 mark3: %1, isExpired: %2").arg(f.mark3).arg(yesNo(f.isExpired));

    if (isPresent(dict, QStringLiteral("space_total")))
        f.totalSpace = integerValue(dict.value(QStringLiteral("space_total")));
    if (isPresent(dict, QStringLiteral("space_used")))
        f.usedSpace = integerValue(dict.value(QStringLiteral("space_used")));
    // The two counts are assigned without a presence test, unlike the space values above.
    f.fileCount = integerValue(dict.value(QStringLiteral("file_count")));
    f.folderCount = integerValue(dict.value(QStringLiteral("folder_count")));
    if (isPresent(dict, QStringLiteral("reg_time")))
        f.registerDate = dateFromSeconds(doubleValue(dict.value(QStringLiteral("reg_time"))));
    // This is the moment of parsing and is not read from the reply. It is in UTC like the other
    // dates.
    f.lastLoginDate = QDateTime::currentDateTimeUtc();
    // A missing flag reads as false, here and in the two lines below.
    f.isEmailVerified = AFReplyValue::boolValue(dict.value(QStringLiteral("is_email_verified")), kBoolRule);
    f.isMobileVerified = AFReplyValue::boolValue(dict.value(QStringLiteral("is_mobile_verified")), kBoolRule);
    f.isTwoStepEnabled = AFReplyValue::boolValue(dict.value(QStringLiteral("is_two_step")), kBoolRule);

    auto user = std::make_shared<AFUserInfo>();
    // Written without the lock because no other thread can know the new object yet.
    user->m_fields = std::move(f);
    return user;
}

// Reads only the identifier and the cookie from the saved login text; the other fields keep their
// defaults. Unlike userInfoWithDictionary it can return a null pointer, so callers must check the
// result.
std::shared_ptr<AFUserInfo> AFUserInfo::userInfoWithAutoLoginJSON(const QString &json)
{
    if (json.isEmpty())
        return nullptr;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Valid JSON whose root is an array is refused too, since the members are looked up by name.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return nullptr;
    const QVariantMap object = document.object().toVariantMap();
    auto user = std::make_shared<AFUserInfo>();
    // Only "uid" is looked at here; "user_id" is not an alternative in this format.
    user->m_fields.userID = isPresent(object, QStringLiteral("uid"))
                                ? identifierValue(object.value(QStringLiteral("uid")))
                                : QVariant(QString(QLatin1String("")));
    const QVariant cookie = object.value(QStringLiteral("cookie"));
    // The cookie text sits one level down, as in {"cookie": {"cookie": "..."}}. If the outer
    // member is no dictionary or the inner one no text, the cookie keeps its default and the
    // object is still returned.
    if (isMap(cookie)) {
        const QVariant text = toMap(cookie).value(QStringLiteral("cookie"));
        if (isString(text))
            user->m_fields.cookie = text.toString();
    }
    return user;
}

// Maps the service's sparse types to levels 0 to 3; an unknown type such as 7 gives 0.
// vipTypeFromLevel is the reverse, so a new type has to be added to both.
qint64 AFUserInfo::vipLevelFromType(qint64 type)
{
    switch (type) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 99:
        return 3;
    default:
        return 0;
    }
}

// Types 0, 1, 2 and 99 survive the way to a level and back. An unknown type does not, because it
// has already become level 0.
qint64 AFUserInfo::vipTypeFromLevel(qint64 level)
{
    switch (level) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 99;
    default:
        return 0;
    }
}

// ---- Accessors ---------------------------------------------------------------------------------

#define AF_USERINFO_ACCESSORS(Type, getter, setter, field)                                          \
    Type AFUserInfo::getter() const                                                                 \
    {                                                                                               \
        std::lock_guard<std::mutex> lock(m_mutex);                                                  \
        return m_fields.field;                                                                      \
    }                                                                                               \
    void AFUserInfo::setter(const Type &value)                                                      \
    {                                                                                               \
        std::lock_guard<std::mutex> lock(m_mutex);                                                  \
        m_fields.field = value;                                                                     \
    }

// The variant for small types, whose setter takes its argument by value. In both macros the getter
// returns a copy made under the lock, so a caller never holds a reference into the fields.
#define AF_USERINFO_VALUE_ACCESSORS(Type, getter, setter, field)                                    \
    Type AFUserInfo::getter() const                                                                 \
    {                                                                                               \
        std::lock_guard<std::mutex> lock(m_mutex);                                                  \
        return m_fields.field;                                                                      \
    }                                                                                               \
    void AFUserInfo::setter(Type value)                                                             \
    {                                                                                               \
        std::lock_guard<std::mutex> lock(m_mutex);                                                  \
        m_fields.field = value;                                                                     \
    }

// Each line defines one getter and one setter, and their types must match the class declaration.
// Every call locks on its own, so two calls in a row may see different states; snapshot gives a
// consistent set.
AF_USERINFO_ACCESSORS(QVariant, userID, setUserID, userID)
AF_USERINFO_ACCESSORS(QString, userName, setUserName, userName)
AF_USERINFO_ACCESSORS(QString, userKey, setUserKey, userKey)
AF_USERINFO_VALUE_ACCESSORS(double, userKeyTimestamp, setUserKeyTimestamp, userKeyTimestamp)
AF_USERINFO_ACCESSORS(QString, email, setEmail, email)
AF_USERINFO_ACCESSORS(QString, mobile, setMobile, mobile)
AF_USERINFO_ACCESSORS(QString, avatarURL, setAvatarURL, avatarURL)
AF_USERINFO_VALUE_ACCESSORS(qint64, vipLevel, setVipLevel, vipLevel)
AF_USERINFO_ACCESSORS(QDateTime, vipExpireDate, setVipExpireDate, vipExpireDate)
AF_USERINFO_VALUE_ACCESSORS(qint64, totalSpace, setTotalSpace, totalSpace)
AF_USERINFO_VALUE_ACCESSORS(qint64, usedSpace, setUsedSpace, usedSpace)
AF_USERINFO_VALUE_ACCESSORS(qint64, fileCount, setFileCount, fileCount)
AF_USERINFO_VALUE_ACCESSORS(qint64, folderCount, setFolderCount, folderCount)
AF_USERINFO_ACCESSORS(QDateTime, registerDate, setRegisterDate, registerDate)
AF_USERINFO_ACCESSORS(QDateTime, lastLoginDate, setLastLoginDate, lastLoginDate)
AF_USERINFO_ACCESSORS(QString, cookie, setCookie, cookie)
AF_USERINFO_VALUE_ACCESSORS(bool, isEmailVerified, setIsEmailVerified, isEmailVerified)
AF_USERINFO_VALUE_ACCESSORS(bool, isMobileVerified, setIsMobileVerified, isMobileVerified)
AF_USERINFO_VALUE_ACCESSORS(bool, isTwoStepEnabled, setIsTwoStepEnabled, isTwoStepEnabled)
AF_USERINFO_VALUE_ACCESSORS(qint64, mark3, setMark3, mark3)
AF_USERINFO_VALUE_ACCESSORS(bool, isExpired, setIsExpired, isExpired)
AF_USERINFO_ACCESSORS(QString, vipLevelName, setVipLevelName, vipLevelName)

#undef AF_USERINFO_ACCESSORS
#undef AF_USERINFO_VALUE_ACCESSORS

qint64 AFUserInfo::availableSpace() const
{
    // Takes the lock once and reads the fields directly, so both numbers come from the same state.
    // Calling the getters here would lock the same non-recursive mutex again and could hang.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Not clamped: a total of 10 with 12 used gives -2.
    return m_fields.totalSpace - m_fields.usedSpace;
}

QString AFUserInfo::userIDString() const
{
    // Works on a copy from the locked getter, so the type cannot change between the test and the
    // conversion. An identifier that is neither text nor number gives a null string.
    const QVariant id = userID();
    if (isString(id))
        return id.toString();
    if (isNumber(id))
        return QString::number(id.toLongLong());
    return {};
}

bool AFUserInfo::hasUserID() const
{
    const QVariant id = userID();
    // A text identifier counts only when it is not empty, while a numeric one counts whatever its
    // value, even 0.
    if (isString(id))
        return !id.toString().isEmpty();
    return isNumber(id);
}
