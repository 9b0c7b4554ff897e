#pragma once

#include "platform/keyed_archive.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

// The record of the signed-in user: identity, contact data, membership, space figures and the
// login cookie string ("UID=..; SEID=..; CID=..; KID=..; user_id=..;").
//
// A record is shared between threads (the global store publishes it as the current user, the
// request client reads its cookie on any thread, the upload engine sets its upload key later),
// so every accessor is guarded by the record's own lock; getters return copies.
//
// Archived with secure coding under the class name "AFUserInfo"; userKey and userKeyTimestamp
// are never archived.
class AFUserInfo : public platform::Codable {
public:
    AFUserInfo() = default;
    AFUserInfo(const AFUserInfo &other);
    AFUserInfo &operator=(const AFUserInfo &) = delete;

    // ---- Building ----
    // From the `data` object of a login or user-information reply.
    static std::shared_ptr<AFUserInfo> userInfoWithDictionary(const QVariantMap &dictionary);
    // From the automatic-login JSON; nullptr for empty text, malformed JSON or a non-object.
    static std::shared_ptr<AFUserInfo> userInfoWithAutoLoginJSON(const QString &json);
    std::shared_ptr<AFUserInfo> copy() const;

    // Membership type (1, 2, 99, other) <-> level (1, 2, 3, 0).
    static qint64 vipLevelFromType(qint64 type);
    static qint64 vipTypeFromLevel(qint64 level);

    // ---- Properties ----
    // The identifier as the service sent it: a QString or a qint64 (null when never set).
    QVariant userID() const;
    void setUserID(const QVariant &value);
    // The identifier's text: the string, or the number's decimal form; empty when unset.
    QString userIDString() const;
    // True when the identifier is present: a non-empty string, or a number.
    bool hasUserID() const;

    QString userName() const;
    void setUserName(const QString &value);
    QString userKey() const;
    void setUserKey(const QString &value);
    double userKeyTimestamp() const;
    void setUserKeyTimestamp(double value);
    QString email() const;
    void setEmail(const QString &value);
    QString mobile() const;
    void setMobile(const QString &value);
    QString avatarURL() const;
    void setAvatarURL(const QString &value);
    qint64 vipLevel() const;
    void setVipLevel(qint64 value);
    QDateTime vipExpireDate() const; // invalid when absent
    void setVipExpireDate(const QDateTime &value);
    qint64 totalSpace() const;
    void setTotalSpace(qint64 value);
    qint64 usedSpace() const;
    void setUsedSpace(qint64 value);
    qint64 availableSpace() const;
    qint64 fileCount() const;
    void setFileCount(qint64 value);
    qint64 folderCount() const;
    void setFolderCount(qint64 value);
    QDateTime registerDate() const;
    void setRegisterDate(const QDateTime &value);
    QDateTime lastLoginDate() const;
    void setLastLoginDate(const QDateTime &value);
    QString cookie() const;
    void setCookie(const QString &value);
    bool isEmailVerified() const;
    void setIsEmailVerified(bool value);
    bool isMobileVerified() const;
    void setIsMobileVerified(bool value);
    bool isTwoStepEnabled() const;
    void setIsTwoStepEnabled(bool value);
    qint64 mark3() const;
    void setMark3(qint64 value);
    bool isExpired() const;
    void setIsExpired(bool value);
    QString vipLevelName() const;
    void setVipLevelName(const QString &value);

    // ---- Derived ----
    QString toAutoLoginJSON() const;
    // Cookie names to values from the cookie string.
    QMap<QString, QString> loginCookiesDictionary() const;
    bool isVIP() const;
    QString memberLevelDescription() const;
    QString vipStatusDescription() const;
    bool isUserKeyValid() const;
    bool isUserKeyValid(qint64 nowSeconds) const;
    static QString formatBytes(qint64 bytes);
    QString formattedTotalSpace() const;
    QString formattedUsedSpace() const;
    QString formattedAvailableSpace() const;
    double spaceUsagePercentage() const;
    QVariantMap toDictionary() const;

    // ---- Archiving ----
    QString className() const override;
    void encodeWithCoder(platform::KeyedArchiver &coder) const override;
    static std::shared_ptr<AFUserInfo> initWithCoder(platform::KeyedUnarchiver &coder);
    static const QString &archiveClassName();
    // Registers the decoding factory (idempotent, thread-safe); decoders call it before use.
    static void registerCodableClass();

private:
    struct Fields {
        QVariant userID;
        QString userName;
        QString userKey;
        double userKeyTimestamp = 0;
        QString email;
        QString mobile;
        QString avatarURL;
        qint64 vipLevel = 0;
        QDateTime vipExpireDate;
        qint64 totalSpace = 0;
        qint64 usedSpace = 0;
        qint64 fileCount = 0;
        qint64 folderCount = 0;
        QDateTime registerDate;
        QDateTime lastLoginDate;
        QString cookie;
        bool isEmailVerified = false;
        bool isMobileVerified = false;
        bool isTwoStepEnabled = false;
        qint64 mark3 = 0;
        bool isExpired = false;
        QString vipLevelName;
    };
    Fields snapshot() const;

    mutable std::mutex m_mutex;
    Fields m_fields;
};

using AFUserInfoPtr = std::shared_ptr<AFUserInfo>;

Q_DECLARE_METATYPE(AFUserInfoPtr)
