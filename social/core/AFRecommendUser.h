#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// One user the recommended-follows panel lists. Rows are compared by identity (shared_ptr).
class AFRecommendUser {
public:
    enum RecommendType : qint64 { Author = 0, Hot = 1, Newcomer = 2 };

    const QString &userId() const { return m_userId; }
    void setUserId(const QString &value) { m_userId = value; }
    const QString &userName() const { return m_userName; }
    void setUserName(const QString &value) { m_userName = value; }
    const QString &avatarUrl() const { return m_avatarUrl; }
    void setAvatarUrl(const QString &value) { m_avatarUrl = value; }
    const QString &signature() const { return m_signature; }
    void setSignature(const QString &value) { m_signature = value; }
    qint64 fansCount() const { return m_fansCount; }
    void setFansCount(qint64 value) { m_fansCount = value; }
    qint64 likeCount() const { return m_likeCount; }
    void setLikeCount(qint64 value) { m_likeCount = value; }
    bool isFollowed() const { return m_isFollowed; }
    void setIsFollowed(bool value) { m_isFollowed = value; }
    qint64 recommendType() const { return m_recommendType; }
    void setRecommendType(qint64 value) { m_recommendType = value; }

private:
    QString m_userId;
    QString m_userName;
    QString m_avatarUrl;
    QString m_signature;
    qint64 m_fansCount = 0;
    qint64 m_likeCount = 0;
    bool m_isFollowed = false;
    qint64 m_recommendType = 0;
};

using AFRecommendUserPtr = std::shared_ptr<AFRecommendUser>;
using AFRecommendUserList = QList<AFRecommendUserPtr>;

// How the panel picks and orders its rows.
namespace AFRecommendSelection {

inline constexpr int kSampleUsers = 12;
inline constexpr qint64 kMaxRows = 10;
inline constexpr qint64 kHotUsers = 6;
inline constexpr qint64 kNewcomers = 3;
inline constexpr qint64 kNewcomerMaxFans = 999;

// A uniformly drawn integer from `low` to `high`, both included.
using RandomSource = std::function<qint64(qint64 low, qint64 high)>;
RandomSource systemRandomSource();

// The twelve sample users "1000" to "1011" with fixed names, fresh follower counts (0-9999) and
// like counts (0-49999) drawn from `random`, none followed.
AFRecommendUserList sampleUsers(const RandomSource &random);

// The first of `users` whose id equals `userId`, or null.
AFRecommendUserPtr findUserById(const QString &userId, const AFRecommendUserList &users);
// Users not followed and not in `excluding` (by identity), most likes first; equal counts keep
// the given order. At most `count`.
AFRecommendUserList hotUsers(const AFRecommendUserList &users, const AFRecommendUserList &excluding, qint64 count);
// The same among users with at most 999 followers.
AFRecommendUserList newTalentUsers(const AFRecommendUserList &users, const AFRecommendUserList &excluding, qint64 count);

// The rows: the current author first (when given, found and not followed), six hot users, up to
// three newcomers while fewer than ten, then hot users up to ten. Each row's recommendType is set.
AFRecommendUserList recommendations(const AFRecommendUserList &users, const QString &currentAuthorId);

// The info line: "[作者] " or "[新人] " (or nothing) and "%ld粉丝".
QString infoLine(const AFRecommendUser &user);

} // namespace AFRecommendSelection
