// The values derived from the user record: the automatic-login JSON, the login cookies, the VIP
// and member-level descriptions, the upload key's validity, the space figures and the dictionary
// form.
#include "model/AFUserInfo.h"
#include "model/AFUserInfo_p.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

using namespace userinfo_detail;

// ---- Derived values ----------------------------------------------------------------------------

QString AFUserInfo::toAutoLoginJSON() const
{
    // The uid always goes out as text: the number 42 and the string "42" both give "uid":"42", and
    // an unset identifier gives an empty string.
    const Fields f = snapshot();
    QString uid;
    if (isString(f.userID))
        uid = f.userID.toString();
    else if (isNumber(f.userID))
        uid = QString::number(f.userID.toLongLong());
    else if (f.userID.isValid() && !f.userID.isNull())
        uid = stringValue(f.userID);
    // The cookie string sits one level down, as {"cookie":{"cookie":"UID=1"},"uid":"42"}. With no
    // cookie the outer key stays and holds an empty object.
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
        // Pieces after the first start with the space that follows each semicolon; untrimmed, it
        // would become part of the cookie name.
        const QString pair = piece.trimmed();
        // Splitting at the first "=" turns "KID=ab==" into KID and "ab==". A piece without "=",
        // such as the empty one after a trailing semicolon, is dropped, and a repeated name keeps
        // its last value.
        const qsizetype equals = pair.indexOf(u'=');
        if (equals >= 0)
            result.insert(pair.left(equals), pair.mid(equals + 1));
    }
    return result;
}

// The tests run in a fixed order and the first that applies decides: a positive mark that has not
// expired, then level 0, then the expiry date, and finally the level alone.
bool AFUserInfo::isVIP() const
{
    const Fields f = snapshot();
    // The expired flag only closes this shortcut; the level and the date then decide.
    if (f.mark3 > 0 && !f.isExpired) {
        qCInfo(lcUserInfo).noquote()
            << QStringLiteral("[isVIP] mark3=%1, isExpired=%2, 判定为VIP").arg(f.mark3).arg(yesNo(f.isExpired));
        return true;
    }
    if (f.vipLevel == 0) {
        qCInfo(lcUserInfo).noquote() << QStringLiteral("[isVIP] vipLevel=None, mark3=%1, 判定为非VIP").arg(f.mark3);
        return false;
    }
    // Level 3 skips the date test, so a stored expiry date has no effect on it.
    if (f.vipLevel != 3 && f.vipExpireDate.isValid()) {
        // An expiry equal to the current moment already counts as over.
        const bool vip = f.vipExpireDate > QDateTime::currentDateTimeUtc();
        qCInfo(lcUserInfo).noquote() << QStringLiteral("[isVIP] vipLevel=%1, 基于过期时间判定: %2")
                                            .arg(f.vipLevel)
                                            .arg(vip ? QStringLiteral("VIP") : QStringLiteral("非VIP"));
        return vip;
    }
    // Reached by level 3 with or without a date, and by other non-zero levels that have no valid
    // date.
    qCInfo(lcUserInfo).noquote() << QStringLiteral("[isVIP] vipLevel=%1, 无过期时间，判定为VIP").arg(f.vipLevel);
    return true;
}

QString AFUserInfo::vipStatusDescription() const
{
    // Looks at the level alone; the mark, the expired flag and the expiry date play no part.
    // memberLevelDescription() uses this text as its fallback.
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
    // A name supplied with the record wins over the mark table, but only while the membership has
    // not expired.
    if (!f.vipLevelName.isEmpty() && !f.isExpired) {
        qCInfo(lcUserInfo).noquote() << QStringLiteral("[会员等级判断] 使用API返回的VIP名称: %1").arg(f.vipLevelName);
        return f.vipLevelName;
    }
    // From here on the record is known not to be expired, so the table and the level fallback need
    // no further check.
    if (f.isExpired) {
        qCInfo(lcUserInfo).noquote() << QStringLiteral("[会员等级判断] 会员已过期，返回普通会员");
        return QStringLiteral("普通会员");
    }
    // Marks are matched by exact equality, not as bit masks or ranges, so the order of the rows
    // does not matter and a mark of 5 matches none of them. Zero has its own row, so a record with
    // mark 0 gets that name whatever its level.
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
            // The table holds plain char literals, so they must be UTF-8 bytes for the names to
            // come out right.
            const QString name = QString::fromUtf8(mark.name);
            qCInfo(lcUserInfo).noquote()
                << QStringLiteral("[会员等级判断] 识别为%1 (mark3=%2)").arg(name).arg(f.mark3);
            return name;
        }
    }
    // Reached only for marks outside the table: mark 5 with level 2 gives "年度VIP", while mark 5
    // with level 0 falls through to the ordinary member text.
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
    // Supplies the current Unix time in seconds, so the stored key timestamp must use seconds too.
    return isUserKeyValid(QDateTime::currentSecsSinceEpoch());
}

bool AFUserInfo::isUserKeyValid(qint64 nowSeconds) const
{
    const Fields f = snapshot();
    // Written as a negated comparison so that a NaN timestamp is rejected along with zero and
    // negative ones.
    if (f.userKey.isEmpty() || !(f.userKeyTimestamp > 0))
        return false;
    // A key lasts less than 86400 seconds, one day: stamped at 1000, it is valid at 87399 and no
    // longer at 87400.
    return double(nowSeconds) - f.userKeyTimestamp < 86400.0;
}

QString AFUserInfo::formatBytes(qint64 bytes)
{
    // Each limit is one below the next power of 1024, so 1023 gives "1023 B", 1024 gives "1.0 KB"
    // and 1536 gives "1.5 KB". Negative counts also end here and print as bytes.
    if (bytes <= 1023)
        return QStringLiteral("%1 B").arg(bytes);
    // Rounding happens after the unit is chosen, so 1048575 prints as "1024.0 KB" and not as "1.0
    // MB".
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
    // Both figures come from one copy, so the ratio never pairs an old used value with a new
    // total.
    const Fields f = snapshot();
    // Avoids dividing by zero when no total is known. Otherwise 50 of 200 gives 25.0; the result
    // is not capped, so 300 of 200 gives 150.0.
    if (f.totalSpace == 0)
        return 0.0;
    return double(f.usedSpace) / double(f.totalSpace) * 100.0;
}

// The upload key, its timestamp and the last login date have no entry here, so a record rebuilt
// from this dictionary would lack them.
QVariantMap AFUserInfo::toDictionary() const
{
    const Fields f = snapshot();
    QVariantMap d;
    d.insert(QStringLiteral("user_id"), f.userID.isValid() && !f.userID.isNull() ? f.userID : QVariant(QString()));
    // An unset name goes in as an empty, non-null string, so this key is present in every result.
    d.insert(QStringLiteral("user_name"), f.userName.isNull() ? QString(QLatin1String("")) : f.userName);
    // The test is for null, not for empty: an email set to "" keeps its entry, while one never set
    // is left out. The other optional strings follow the same rule.
    if (!f.email.isNull())
        d.insert(QStringLiteral("email"), f.email);
    if (!f.mobile.isNull())
        d.insert(QStringLiteral("mobile"), f.mobile);
    if (!f.avatarURL.isNull())
        d.insert(QStringLiteral("face"), f.avatarURL);
    d.insert(QStringLiteral("vip"), vipTypeFromLevel(f.vipLevel));
    // Dates go out as seconds with a fraction, so 1500 milliseconds after the epoch becomes 1.5;
    // an invalid date gets no entry.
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
