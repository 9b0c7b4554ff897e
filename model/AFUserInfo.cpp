#include "model/AFUserInfo.h"

#include "model/AFLogRedaction.h"
#include "model/AFReplyValue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringList>


namespace {
Q_LOGGING_CATEGORY(lcUserInfo, "halvern.account.userinfo")

// ---- Reading reply values (model/AFReplyValue) ---------------------------------------------------

using AFReplyValue::integerValue;
using AFReplyValue::isNumber;
using AFReplyValue::stringValue;

// The record reads booleans by the general rule: white space, a sign and leading zeros are
// skipped (" 1", "-1" and "007" are true).
constexpr auto kBoolRule = AFReplyValue::BoolRule::AfterSignAndZeros;

// Absent values, and texts without a number, read as 0.
double doubleValue(const QVariant &value) { return AFReplyValue::doubleValue(value).value_or(0.0); }

bool isPresent(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    return it != dictionary.constEnd() && !it->isNull();
}

bool isString(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

bool isMap(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap || value.metaType().id() == QMetaType::QVariantHash;
}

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

// The identifier as it comes: a text stays a text, a number becomes a qint64.
QVariant identifierValue(const QVariant &value)
{
    if (isString(value))
        return value.toString();
    if (isNumber(value))
        return QVariant(integerValue(value));
    if (value.isNull() || !value.isValid())
        return QString();
    return stringValue(value);
}

QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(integerValue(seconds * 1000.0), Qt::UTC);
}

QString rawText(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd())
        return QStringLiteral("(null)");
    return AFRedactedDescription(*it);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

QString nullable(const QString &value)
{
    return value.isNull() ? QStringLiteral("(null)") : value;
}

const QString kUserID = QStringLiteral("userID");
const QString kUserName = QStringLiteral("userName");
const QString kEmail = QStringLiteral("email");
const QString kMobile = QStringLiteral("mobile");
const QString kAvatarURL = QStringLiteral("avatarURL");
const QString kVipLevel = QStringLiteral("vipLevel");
const QString kVipExpireDate = QStringLiteral("vipExpireDate");
const QString kTotalSpace = QStringLiteral("totalSpace");
const QString kUsedSpace = QStringLiteral("usedSpace");
const QString kFileCount = QStringLiteral("fileCount");
const QString kFolderCount = QStringLiteral("folderCount");
const QString kRegisterDate = QStringLiteral("registerDate");
const QString kLastLoginDate = QStringLiteral("lastLoginDate");
const QString kCookie = QStringLiteral("cookie");
const QString kIsEmailVerified = QStringLiteral("isEmailVerified");
const QString kIsMobileVerified = QStringLiteral("isMobileVerified");
const QString kIsTwoStepEnabled = QStringLiteral("isTwoStepEnabled");
const QString kMark3 = QStringLiteral("mark3");
const QString kIsExpired = QStringLiteral("isExpired");
const QString kVipLevelName = QStringLiteral("vipLevelName");

} // namespace

// ---- Construction ------------------------------------------------------------------------------

AFUserInfo::AFUserInfo(const AFUserInfo &other) : platform::Codable(), m_fields(other.snapshot()) {}

AFUserInfo::Fields AFUserInfo::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fields;
}

std::shared_ptr<AFUserInfo> AFUserInfo::copy() const
{
    return std::make_shared<AFUserInfo>(*this);
}

std::shared_ptr<AFUserInfo> AFUserInfo::userInfoWithDictionary(const QVariantMap &dict)
{
    qCInfo(lcUserInfo).noquote() << QStringLiteral("🔍 [AFUserInfo] 开始解析用户信息字典");
    qCInfo(lcUserInfo).noquote() << QStringLiteral("🔍 [AFUserInfo] 原始字典: %1").arg(AFRedactedDescription(dict));

    Fields f;
    if (isPresent(dict, QStringLiteral("user_id")))
        f.userID = identifierValue(dict.value(QStringLiteral("user_id")));
    else if (isPresent(dict, QStringLiteral("uid")))
        f.userID = identifierValue(dict.value(QStringLiteral("uid")));
    else
        f.userID = QString(QLatin1String(""));

    if (isPresent(dict, QStringLiteral("user_name")))
        f.userName = stringValue(dict.value(QStringLiteral("user_name")));
    else if (isPresent(dict, QStringLiteral("username")))
        f.userName = stringValue(dict.value(QStringLiteral("username")));
    else
        f.userName = QStringLiteral("用户");

    if (isPresent(dict, QStringLiteral("email")))
        f.email = stringValue(dict.value(QStringLiteral("email")));
    if (isPresent(dict, QStringLiteral("mobile")))
        f.mobile = stringValue(dict.value(QStringLiteral("mobile")));
    const QString idText = isString(f.userID) ? f.userID.toString() : QString::number(f.userID.toLongLong());
    qCInfo(lcUserInfo).noquote() << QStringLiteral("🔍 [AFUserInfo] userID=%1, userName=%2").arg(idText, f.userName);

    const QVariant face = dict.value(QStringLiteral("face"));
    qCInfo(lcUserInfo).noquote()
        << QStringLiteral("🔍 [AFUserInfo] face字段类型: %1, 值: %2").arg(kindName(face), AFRedactedDescription(face));
    if (isString(face)) {
        f.avatarURL = face.toString();
        qCInfo(lcUserInfo).noquote() << QStringLiteral("🔍 [AFUserInfo] 解析头像URL（字符串）: %1").arg(f.avatarURL);
    } else if (isMap(face)) {
        const QVariantMap faces = toMap(face);
        for (const QString &key : {QStringLiteral("face_m"), QStringLiteral("face_s"), QStringLiteral("face_l")}) {
            if (isPresent(faces, key)) {
                f.avatarURL = stringValue(faces.value(key));
                break;
            }
        }
        qCInfo(lcUserInfo).noquote() << QStringLiteral("🔍 [AFUserInfo] 解析头像URL（字典）: %1").arg(nullable(f.avatarURL));
    } else {
        qCWarning(lcUserInfo).noquote() << QStringLiteral("⚠️ [AFUserInfo] face字段格式未知");
    }

    const QVariant vip = dict.value(QStringLiteral("vip"));
    qint64 vipType = 0;
    if (isNumber(vip)) {
        vipType = integerValue(vip);
    } else if (isString(vip)) {
        qCInfo(lcUserInfo).noquote()
            << QStringLiteral("[AFUserInfo] vip字段为字符串: %1, 将依赖vipLevelName和mark3判断会员状态").arg(vip.toString());
    }
    f.vipLevel = vipLevelFromType(vipType);

    if (isPresent(dict, QStringLiteral("vip_end_time")))
        f.vipExpireDate = dateFromSeconds(doubleValue(dict.value(QStringLiteral("vip_end_time"))));

    const QVariant vipInfo = dict.value(QStringLiteral("vip_info"));
    if (isMap(vipInfo)) {
        const QVariantMap info = toMap(vipInfo);
        if (isPresent(info, QStringLiteral("level_name")))
            f.vipLevelName = stringValue(info.value(QStringLiteral("level_name")));
    }
    if (f.vipLevelName.isEmpty() && isString(vip))
        f.vipLevelName = vip.toString();

    if (isPresent(dict, QStringLiteral("mark3")))
        f.mark3 = integerValue(dict.value(QStringLiteral("mark3")));
    else if (isPresent(dict, QStringLiteral("mark")))
        f.mark3 = integerValue(dict.value(QStringLiteral("mark")));

    if (isPresent(dict, QStringLiteral("expire"))) {
        const double expire = doubleValue(dict.value(QStringLiteral("expire")));
        f.isExpired = expire < double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    } else {
        f.isExpired = AFReplyValue::boolValue(dict.value(QStringLiteral("is_expire")), kBoolRule);
    }

    qCInfo(lcUserInfo).noquote() << QStringLiteral("=== AFUserInfo 解析会员信息 ===");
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
    f.fileCount = integerValue(dict.value(QStringLiteral("file_count")));
    f.folderCount = integerValue(dict.value(QStringLiteral("folder_count")));
    if (isPresent(dict, QStringLiteral("reg_time")))
        f.registerDate = dateFromSeconds(doubleValue(dict.value(QStringLiteral("reg_time"))));
    f.lastLoginDate = QDateTime::currentDateTimeUtc();
    f.isEmailVerified = AFReplyValue::boolValue(dict.value(QStringLiteral("is_email_verified")), kBoolRule);
    f.isMobileVerified = AFReplyValue::boolValue(dict.value(QStringLiteral("is_mobile_verified")), kBoolRule);
    f.isTwoStepEnabled = AFReplyValue::boolValue(dict.value(QStringLiteral("is_two_step")), kBoolRule);

    auto user = std::make_shared<AFUserInfo>();
    user->m_fields = std::move(f);
    return user;
}

std::shared_ptr<AFUserInfo> AFUserInfo::userInfoWithAutoLoginJSON(const QString &json)
{
    if (json.isEmpty())
        return nullptr;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return nullptr;
    const QVariantMap object = document.object().toVariantMap();
    auto user = std::make_shared<AFUserInfo>();
    user->m_fields.userID = isPresent(object, QStringLiteral("uid"))
                                ? identifierValue(object.value(QStringLiteral("uid")))
                                : QVariant(QString(QLatin1String("")));
    const QVariant cookie = object.value(QStringLiteral("cookie"));
    if (isMap(cookie)) {
        const QVariant text = toMap(cookie).value(QStringLiteral("cookie"));
        if (isString(text))
            user->m_fields.cookie = text.toString();
    }
    return user;
}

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
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fields.totalSpace - m_fields.usedSpace;
}

QString AFUserInfo::userIDString() const
{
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
    if (isString(id))
        return !id.toString().isEmpty();
    return isNumber(id);
}

// ---- Derived values ----------------------------------------------------------------------------

QString AFUserInfo::toAutoLoginJSON() const
{
    const Fields f = snapshot();
    QString uid;
    if (isString(f.userID))
        uid = f.userID.toString();
    else if (isNumber(f.userID))
        uid = QString::number(f.userID.toLongLong());
    else if (f.userID.isValid() && !f.userID.isNull())
        uid = stringValue(f.userID);
    QJsonObject cookie;
    if (!f.cookie.isEmpty())
        cookie.insert(QStringLiteral("cookie"), f.cookie);
    QJsonObject root;
    root.insert(QStringLiteral("uid"), uid);
    root.insert(QStringLiteral("cookie"), cookie);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        return QStringLiteral("{}");
    return QString::fromUtf8(bytes);
}

QMap<QString, QString> AFUserInfo::loginCookiesDictionary() const
{
    QMap<QString, QString> result;
    const QString cookieString = cookie();
    if (cookieString.isEmpty())
        return result;
    // A value runs to the end of its piece: cookie values may hold "=" themselves (base64 padding).
    for (const QString &piece : cookieString.split(u';')) {
        const QString pair = piece.trimmed();
        const qsizetype equals = pair.indexOf(u'=');
        if (equals >= 0)
            result.insert(pair.left(equals), pair.mid(equals + 1));
    }
    return result;
}

bool AFUserInfo::isVIP() const
{
    const Fields f = snapshot();
    if (f.mark3 > 0 && !f.isExpired) {
        qCInfo(lcUserInfo).noquote()
            << QStringLiteral("[isVIP] mark3=%1, isExpired=%2, 判定为VIP").arg(f.mark3).arg(yesNo(f.isExpired));
        return true;
    }
    if (f.vipLevel == 0) {
        qCInfo(lcUserInfo).noquote() << QStringLiteral("[isVIP] vipLevel=None, mark3=%1, 判定为非VIP").arg(f.mark3);
        return false;
    }
    if (f.vipLevel != 3 && f.vipExpireDate.isValid()) {
        const bool vip = f.vipExpireDate > QDateTime::currentDateTimeUtc();
        qCInfo(lcUserInfo).noquote() << QStringLiteral("[isVIP] vipLevel=%1, 基于过期时间判定: %2")
                                            .arg(f.vipLevel)
                                            .arg(vip ? QStringLiteral("VIP") : QStringLiteral("非VIP"));
        return vip;
    }
    qCInfo(lcUserInfo).noquote() << QStringLiteral("[isVIP] vipLevel=%1, 无过期时间，判定为VIP").arg(f.vipLevel);
    return true;
}

QString AFUserInfo::vipStatusDescription() const
{
    switch (vipLevel()) {
    case 1:
        return QStringLiteral("月度VIP");
    case 2:
        return QStringLiteral("年度VIP");
    case 3:
        return QStringLiteral("终身VIP");
    default:
        return QStringLiteral("普通用户");
    }
}

QString AFUserInfo::memberLevelDescription() const
{
    const Fields f = snapshot();
    qCInfo(lcUserInfo).noquote() << QStringLiteral("[会员等级判断] vipLevelName=%1, mark3=%2, isExpired=%3, vipLevel=%4")
                                        .arg(nullable(f.vipLevelName))
                                        .arg(f.mark3)
                                        .arg(yesNo(f.isExpired))
                                        .arg(f.vipLevel);
    if (!f.vipLevelName.isEmpty() && !f.isExpired) {
        qCInfo(lcUserInfo).noquote() << QStringLiteral("[会员等级判断] 使用API返回的VIP名称: %1").arg(f.vipLevelName);
        return f.vipLevelName;
    }
    if (f.isExpired) {
        qCInfo(lcUserInfo).noquote() << QStringLiteral("[会员等级判断] 会员已过期，返回普通会员");
        return QStringLiteral("普通会员");
    }
    struct Mark {
        qint64 mark;
        const char *name;
    };
    static const Mark marks[] = {
        {1048575, "长期VIP"}, {10239, "超级VIP"}, {10235, "年费VIP特级版"}, {10231, "年费VIP高级版"},
        {1023, "年费VIP"},    {1, "月费VIP"},     {11, "体验VIP"},         {12, "尝鲜VIP"},
        {0, "原石用户"},
    };
    for (const Mark &mark : marks) {
        if (mark.mark == f.mark3) {
            const QString name = QString::fromUtf8(mark.name);
            qCInfo(lcUserInfo).noquote()
                << QStringLiteral("[会员等级判断] 识别为%1 (mark3=%2)").arg(name).arg(f.mark3);
            return name;
        }
    }
    if (f.vipLevel != 0) {
        qCInfo(lcUserInfo).noquote()
            << QStringLiteral("[会员等级判断] 未知mark3=%1，使用vipLevel=%2作为兜底").arg(f.mark3).arg(f.vipLevel);
        return vipStatusDescription();
    }
    qCInfo(lcUserInfo).noquote() << QStringLiteral("[会员等级判断] 未知会员类型(mark3=%1)，返回普通会员").arg(f.mark3);
    return QStringLiteral("普通会员");
}

bool AFUserInfo::isUserKeyValid() const
{
    return isUserKeyValid(QDateTime::currentSecsSinceEpoch());
}

bool AFUserInfo::isUserKeyValid(qint64 nowSeconds) const
{
    const Fields f = snapshot();
    if (f.userKey.isEmpty() || !(f.userKeyTimestamp > 0))
        return false;
    return double(nowSeconds) - f.userKeyTimestamp < 86400.0;
}

QString AFUserInfo::formatBytes(qint64 bytes)
{
    if (bytes <= 1023)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes <= 1048575)
        return QString::asprintf("%.1f KB", double(bytes) / 1024.0);
    if (bytes <= 1073741823)
        return QString::asprintf("%.1f MB", double(bytes) / 1048576.0);
    if (bytes <= 1099511627775LL)
        return QString::asprintf("%.1f GB", double(bytes) / 1073741824.0);
    return QString::asprintf("%.1f TB", double(bytes) / 1099511627776.0);
}

QString AFUserInfo::formattedTotalSpace() const
{
    return formatBytes(totalSpace());
}

QString AFUserInfo::formattedUsedSpace() const
{
    return formatBytes(usedSpace());
}

QString AFUserInfo::formattedAvailableSpace() const
{
    return formatBytes(availableSpace());
}

double AFUserInfo::spaceUsagePercentage() const
{
    const Fields f = snapshot();
    if (f.totalSpace == 0)
        return 0.0;
    return double(f.usedSpace) / double(f.totalSpace) * 100.0;
}

QVariantMap AFUserInfo::toDictionary() const
{
    const Fields f = snapshot();
    QVariantMap d;
    d.insert(QStringLiteral("user_id"), f.userID.isValid() && !f.userID.isNull() ? f.userID : QVariant(QString()));
    d.insert(QStringLiteral("user_name"), f.userName.isNull() ? QString(QLatin1String("")) : f.userName);
    if (!f.email.isNull())
        d.insert(QStringLiteral("email"), f.email);
    if (!f.mobile.isNull())
        d.insert(QStringLiteral("mobile"), f.mobile);
    if (!f.avatarURL.isNull())
        d.insert(QStringLiteral("face"), f.avatarURL);
    d.insert(QStringLiteral("vip"), vipTypeFromLevel(f.vipLevel));
    if (f.vipExpireDate.isValid())
        d.insert(QStringLiteral("vip_end_time"), double(f.vipExpireDate.toMSecsSinceEpoch()) / 1000.0);
    if (f.registerDate.isValid())
        d.insert(QStringLiteral("reg_time"), double(f.registerDate.toMSecsSinceEpoch()) / 1000.0);
    d.insert(QStringLiteral("space_total"), f.totalSpace);
    d.insert(QStringLiteral("space_used"), f.usedSpace);
    d.insert(QStringLiteral("file_count"), f.fileCount);
    d.insert(QStringLiteral("folder_count"), f.folderCount);
    d.insert(QStringLiteral("is_email_verified"), f.isEmailVerified);
    d.insert(QStringLiteral("is_mobile_verified"), f.isMobileVerified);
    d.insert(QStringLiteral("is_two_step"), f.isTwoStepEnabled);
    d.insert(QStringLiteral("mark"), f.mark3);
    d.insert(QStringLiteral("is_expire"), f.isExpired);
    if (!f.vipLevelName.isNull())
        d.insert(QStringLiteral("vip"), f.vipLevelName);
    if (!f.cookie.isNull())
        d.insert(QStringLiteral("cookie"), f.cookie);
    return d;
}

// ---- Archiving ---------------------------------------------------------------------------------

const QString &AFUserInfo::archiveClassName()
{
    static const QString name = QStringLiteral("AFUserInfo");
    return name;
}

QString AFUserInfo::className() const
{
    return archiveClassName();
}

void AFUserInfo::encodeWithCoder(platform::KeyedArchiver &coder) const
{
    const Fields f = snapshot();
    if (isString(f.userID))
        coder.encodeString(kUserID, f.userID.toString());
    else if (isNumber(f.userID))
        coder.encodeValue(kUserID, QVariant(f.userID.toLongLong()));
    else
        coder.encodeValue(kUserID, QVariant());
    coder.encodeString(kUserName, f.userName);
    coder.encodeString(kEmail, f.email);
    coder.encodeString(kMobile, f.mobile);
    coder.encodeString(kAvatarURL, f.avatarURL);
    coder.encodeInt64(kVipLevel, f.vipLevel);
    coder.encodeDate(kVipExpireDate, f.vipExpireDate);
    coder.encodeInt64(kTotalSpace, f.totalSpace);
    coder.encodeInt64(kUsedSpace, f.usedSpace);
    coder.encodeInt64(kFileCount, f.fileCount);
    coder.encodeInt64(kFolderCount, f.folderCount);
    coder.encodeDate(kRegisterDate, f.registerDate);
    coder.encodeDate(kLastLoginDate, f.lastLoginDate);
    coder.encodeString(kCookie, f.cookie);
    coder.encodeBool(kIsEmailVerified, f.isEmailVerified);
    coder.encodeBool(kIsMobileVerified, f.isMobileVerified);
    coder.encodeBool(kIsTwoStepEnabled, f.isTwoStepEnabled);
    coder.encodeInt64(kMark3, f.mark3);
    coder.encodeBool(kIsExpired, f.isExpired);
    coder.encodeString(kVipLevelName, f.vipLevelName);
}

std::shared_ptr<AFUserInfo> AFUserInfo::initWithCoder(platform::KeyedUnarchiver &coder)
{
    Fields f;
    const QVariant id = coder.decodeValue(kUserID, {QStringLiteral("NSString"), QStringLiteral("NSNumber")});
    if (isString(id) || isNumber(id)) {
        f.userID = identifierValue(id);
    } else if (!id.isNull() && id.isValid()) {
        coder.failWithError(platform::Error(platform::kCocoaErrorDomain, platform::kCoderReadCorruptError,
                                            QStringLiteral("userID is neither a string nor a number")));
        return nullptr;
    }
    f.userName = coder.decodeString(kUserName);
    f.email = coder.decodeString(kEmail);
    f.mobile = coder.decodeString(kMobile);
    f.avatarURL = coder.decodeString(kAvatarURL);
    f.vipLevel = coder.decodeInt64(kVipLevel);
    f.vipExpireDate = coder.decodeDate(kVipExpireDate);
    f.totalSpace = coder.decodeInt64(kTotalSpace);
    f.usedSpace = coder.decodeInt64(kUsedSpace);
    f.fileCount = coder.decodeInt64(kFileCount);
    f.folderCount = coder.decodeInt64(kFolderCount);
    f.registerDate = coder.decodeDate(kRegisterDate);
    f.lastLoginDate = coder.decodeDate(kLastLoginDate);
    f.cookie = coder.decodeString(kCookie);
    f.isEmailVerified = coder.decodeBool(kIsEmailVerified);
    f.isMobileVerified = coder.decodeBool(kIsMobileVerified);
    f.isTwoStepEnabled = coder.decodeBool(kIsTwoStepEnabled);
    f.mark3 = coder.decodeInt64(kMark3);
    f.isExpired = coder.decodeBool(kIsExpired);
    f.vipLevelName = coder.decodeString(kVipLevelName);
    if (coder.failed())
        return nullptr;
    // The upload key is never carried over by archiving.
    f.userKey = QString();
    f.userKeyTimestamp = 0;
    auto user = std::make_shared<AFUserInfo>();
    user->m_fields = std::move(f);
    return user;
}

void AFUserInfo::registerCodableClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerCodableClass(archiveClassName(), [](platform::KeyedUnarchiver &coder) -> platform::CodablePtr {
            return AFUserInfo::initWithCoder(coder);
        });
    });
}
