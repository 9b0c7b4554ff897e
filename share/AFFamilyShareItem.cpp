/*
 * Turns one entry of a family-share reply into a record and answers what the pages ask of it:
 * folder or file, whose share it is, how size and join time read. Replies go through
 * itemWithDictionary, which tries alternative keys and normalises the values with the helpers at
 * the top. The identifier setters normalise a QVariant in the same manner, so that shareUID can
 * later be compared as text with the signed-in user's identifier. The query methods compute from
 * the stored fields on each call, and isOthersShare also reads the current user from AFDataCenter.
 */
#include "share/AFFamilyShareItem.h"

#include "app/AFDataCenter.h"
#include "model/AFReplyValue.h"
#include "model/AFUserInfo.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFamilyShareItem, "halvern.share.family.item")

namespace {

// An identifier's text: a text as it is, a number's decimal text, anything else "".
QString identifierText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return AFReplyValue::stringValue(value);
    return QString(QLatin1String(""));
}

QString identifierText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString(QLatin1String(""));
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // A bool converts to QString, so without this test it could leave the conversion below as the
    // text "true" or "false".
    if (value.typeId() == QMetaType::Bool)
        return QString(QLatin1String(""));
    if (AFReplyValue::isNumber(value))
        return AFReplyValue::stringValue(value);
    // Any other value that has a text form (a byte array, say) gives that text.
    if (value.canConvert<QString>())
        return value.toString();
    return QString(QLatin1String(""));
}

// A number or numeric text; anything else 0.
qint64 integerOf(const QJsonValue &value)
{
    // The type test comes first so that a bool counts as 0: a JSON true does not become a count of
    // 1.
    return value.isDouble() || value.isString() ? AFReplyValue::integerValue(value) : 0;
}

double doubleOf(const QJsonValue &value)
{
    if (!value.isDouble() && !value.isString())
        return 0;
    // Text that yields no number ends as 0, which formattedJoinTime shows as "--".
    return AFReplyValue::doubleValue(value).value_or(0);
}

QString textOf(const QJsonValue &value) { return value.isString() ? value.toString() : QString(QLatin1String("")); }

// The value of the first present key, or nullopt when none is.
std::optional<QJsonValue> first(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    return AFReplyValue::firstPresent(object, keys);
}

} // namespace

std::shared_ptr<AFFamilyShareItem> AFFamilyShareItem::itemWithDictionary(const QJsonValue &value)
{
    auto item = std::make_shared<AFFamilyShareItem>();
    if (!value.isObject())
        return item;
    const QJsonObject o = value.toObject();
    const QString empty(QLatin1String(""));
    const auto id = [&](std::initializer_list<const char *> keys) {
        // Presence decides, not content: {"share_id": null, "sid": "7"} stops at "share_id" and
        // does not give "7".
        const auto found = first(o, keys);
        return found ? identifierText(*found) : empty;
    };
    const auto text = [&](std::initializer_list<const char *> keys) {
        const auto found = first(o, keys);
        return found ? textOf(*found) : empty;
    };
    const auto integer = [&](std::initializer_list<const char *> keys) {
        const auto found = first(o, keys);
        return found ? integerOf(*found) : 0;
    };
    item->m_shareID = id({"share_id", "shareId", "sid"});
    item->m_shareUID = id({"share_uid", "shareUid"});
    item->m_shareFID = id({"share_fid", "shareFid", "fid"});
    item->m_shareState = integer({"share_state", "shareState"});
    item->m_shareUserName = text({"share_user_name", "shareUserName", "user_name"});
    const auto join = first(o, {"join_time", "joinTime"});
    item->m_joinTime = join ? doubleOf(*join) : 0;
    item->m_fileName = text({"file_name", "fileName", "name"});
    item->m_pickCode = text({"pick_code", "pickCode"});
    item->m_fileType = text({"file_type", "fileType"});
    const auto type = first(o, {"share_type", "shareType"});
    // The && tests bind tighter than ?:, so the three of them must hold for 1; a missing key, the
    // number 1 or "Mine" gives 0.
    item->m_shareType = type && type->isString() && type->toString() == QLatin1String("mine") ? 1 : 0;
    item->m_fileCount = integer({"file_count", "fileCount"});
    item->m_totalSize = integer({"total_size", "totalSize"});
    return item;
}

void AFFamilyShareItem::setShareID(const QVariant &value) { m_shareID = identifierText(value); }
void AFFamilyShareItem::setShareUID(const QVariant &value) { m_shareUID = identifierText(value); }
void AFFamilyShareItem::setShareFID(const QVariant &value) { m_shareFID = identifierText(value); }

bool AFFamilyShareItem::isFolder() const
{
    const bool isTypeFolder = m_fileType == QLatin1String("folder");
    const bool hasFiles = m_fileCount > 0;
    // Goes into the log only. Since it needs hasFiles, it cannot be true for an entry that the
    // result calls a file.
    const bool noExtension = QFileInfo(m_fileName).suffix().isEmpty() && hasFiles;
    const bool result = isTypeFolder || hasFiles;
    qCDebug(lcFamilyShareItem).noquote()
        << QStringLiteral("isFolder判断 - fileType: %1, fileCount: %2, fileName: %3").arg(m_fileType).arg(m_fileCount).arg(m_fileName);
    qCDebug(lcFamilyShareItem).noquote() << QStringLiteral("  -> isFolder结果: %1 (isTypeFolder:%2, hasFiles:%3, noExtension:%4)")
                                                .arg(int(result))
                                                .arg(int(isTypeFolder))
                                                .arg(int(hasFiles))
                                                .arg(int(noExtension));
    return result;
}

bool AFFamilyShareItem::isOthersShare() const
{
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    if (!user || m_shareUID.isEmpty())
        return m_shareType == 0;
    if (!user->hasUserID())
        return m_shareType == 0;
    const QString userID = user->userIDString();
    // A text comparison, so "042" and "42" are different users. A match overrides shareType:
    // sharer "42" with user "42" is the user's own share even when shareType is 0.
    const bool isSameUser = m_shareUID == userID;
    qCDebug(lcFamilyShareItem).noquote() << QStringLiteral("isOthersShare判断 - shareUID: '%1'(%2), currentUserID: '%3'(%4), isSameUser: %5, shareType: %6")
                                                .arg(m_shareUID, QStringLiteral("QString"), userID,
                                                     QString::fromLatin1(user->userID().typeName()))
                                                .arg(int(isSameUser))
                                                .arg(m_shareType);
    return !isSameUser;
}

QString AFFamilyShareItem::formattedSize() const
{
    if (m_totalSize <= 0)
        return QStringLiteral("--");
    if (m_totalSize < 1024)
        return QStringLiteral("%1 B").arg(QString::number(double(m_totalSize), 'f', 0));
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    // Already divided once, so unit 0 is KB. 5368709120 bytes give 5242880 here, then 5120 and 5
    // in the loop, which ends at unit 2: "5.00 GB".
    double value = double(m_totalSize) / 1024;
    int unit = 0;
    // The limit of 3 keeps the index inside the four units; larger sizes stay in TB, however big
    // the number gets.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', 2), QLatin1String(units[unit]));
}

QString AFFamilyShareItem::formattedJoinTime() const
{
    if (m_joinTime <= 0)
        return QStringLiteral("--");
    // Multiplying before the cast keeps fractions of a second down to milliseconds. 90 becomes
    // 90000 ms, shown as "1970-01-01 00:01" where local time is UTC.
    return QDateTime::fromMSecsSinceEpoch(qint64(m_joinTime * 1000)).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
