// The user record's keyed archiving: its keys, encoding, decoding (the upload key is never carried
// over) and the class registration.
#include "model/AFUserInfo.h"
#include "model/AFUserInfo_p.h"

#include <mutex>

using namespace userinfo_detail;

namespace {

// Moves a user record into and out of a keyed archive. Encoding copies the fields once and writes
// one entry under each of these keys; decoding reads the same keys with the matching typed calls
// into a local set of fields, and builds a record only if the coder reports no failure. A key's
// text and value type therefore have to change on both sides together, and a renamed key no longer
// finds the entry in archives already written. Decoding by class name works only after the factory
// has been registered.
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
// ---- Archiving ---------------------------------------------------------------------------------

const QString &AFUserInfo::archiveClassName()
{
    static const QString name = QStringLiteral("AFUserInfo");
    return name;
}

// Gives the same string that registerCodableClass() registers, so the name of an instance and the
// name its factory is found under cannot drift apart.
QString AFUserInfo::className() const
{
    return archiveClassName();
}

void AFUserInfo::encodeWithCoder(platform::KeyedArchiver &coder) const
{
    // One copy serves the whole encoding, so a setter running on another thread cannot mix old and
    // new values between entries.
    const Fields f = snapshot();
    // The identifier keeps its kind: the string "42" is archived as a string, the number 42 as a
    // 64-bit integer. Anything else becomes a null value, which decoding accepts as an unset
    // identifier.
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

// Returns nullptr on failure, with the reason left on the coder; a half-filled record is never
// handed out.
std::shared_ptr<AFUserInfo> AFUserInfo::initWithCoder(platform::KeyedUnarchiver &coder)
{
    Fields f;
    // The two class names cover the string and number forms that encodeWithCoder() writes.
    const QVariant id = coder.decodeValue(kUserID, {QStringLiteral("NSString"), QStringLiteral("NSNumber")});
    if (isString(id) || isNumber(id)) {
        f.userID = identifierValue(id);
    } else if (!id.isNull() && id.isValid()) {
        // Only a value that is present but of another kind is an error. A null or invalid one
        // skips both branches and leaves the identifier unset, so a record without an identifier
        // still decodes.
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
    // The reads above are not checked one by one; this single test after the last of them covers
    // them all, so a newly added field must be read before it.
    if (coder.failed())
        return nullptr;
    // The upload key is never carried over by archiving.
    f.userKey = QString();
    // With an empty key and a zero timestamp, isUserKeyValid() is false until a new key is set on
    // the decoded record.
    f.userKeyTimestamp = 0;
    auto user = std::make_shared<AFUserInfo>();
    // Written without taking the lock, because no other thread can know this record before it is
    // returned.
    user->m_fields = std::move(f);
    return user;
}

void AFUserInfo::registerCodableClass()
{
    // Concurrent first callers wait here until the registration has finished, so each of them can
    // decode as soon as the call returns.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerCodableClass(archiveClassName(), [](platform::KeyedUnarchiver &coder) -> platform::CodablePtr {
            return AFUserInfo::initWithCoder(coder);
        });
    });
}
