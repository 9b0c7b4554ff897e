#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AFZadididLegend;
// Feed pages and cells share one record per post and change it in place after an accepted action.
using AFZadididLegendPtr = std::shared_ptr<AFZadididLegend>;

// One post ("legend") of the community. Built leniently from a post object of a reply: every
// object gives a record, every missing value its fallback, and the author comes from a nested
// "user" (or "user_info") object or from the post object itself. Numbers, numeric texts and
// booleans are read through the one reply-value reader.
//
// Only `location` and a hand-made record's `createTime` may be absent; every other text holds a
// value (possibly empty) and the lists are lists. Copying the record (copy constructor or copy())
// gives an independent record.
class AFZadididLegend {
public:
    AFZadididLegend() = default;
    // `parsedAt` is the creation time of a post object that carries none.
    explicit AFZadididLegend(const QJsonObject &dictionary, const QDateTime &parsedAt = QDateTime::currentDateTimeUtc());
    static AFZadididLegendPtr legendWithDictionary(const QJsonObject &dictionary);

    AFZadididLegendPtr copy() const;

    // What the views show for the post's time: the server's own text when it sent one, otherwise
    // the age against `now` ("刚刚", "%.0f分钟前", "%.0f小时前", "%.0f天前", half to even) and from
    // a week on the local date "yyyy-MM-dd". "" for a record without a creation time.
    QString formattedTimeString() const; // against the current time
    QString formattedTimeString(const QDateTime &now) const;

    // ---- properties ----
    const QString &legendId() const { return m_legendId; }
    void setLegendId(const QString &value) { m_legendId = value; }
    const QString &content() const { return m_content; }
    void setContent(const QString &value) { m_content = value; }
    const QString &userId() const { return m_userId; }
    void setUserId(const QString &value) { m_userId = value; }
    const QString &userName() const { return m_userName; }
    void setUserName(const QString &value) { m_userName = value; }
    const QString &userAvatar() const { return m_userAvatar; }
    void setUserAvatar(const QString &value) { m_userAvatar = value; }
    bool isVip() const { return m_isVip; }
    void setIsVip(bool value) { m_isVip = value; }
    const std::optional<QDateTime> &createTime() const { return m_createTime; }
    void setCreateTime(const std::optional<QDateTime> &value) { m_createTime = value; }
    const QString &formattedTime() const { return m_formattedTime; }
    void setFormattedTime(const QString &value) { m_formattedTime = value; }
    const QStringList &tags() const { return m_tags; }
    void setTags(const QStringList &value) { m_tags = value; }
    const QStringList &imageUrls() const { return m_imageUrls; }
    void setImageUrls(const QStringList &value) { m_imageUrls = value; }
    qint64 likeCount() const { return m_likeCount; }
    void setLikeCount(qint64 value) { m_likeCount = value; }
    qint64 commentCount() const { return m_commentCount; }
    void setCommentCount(qint64 value) { m_commentCount = value; }
    qint64 shareCount() const { return m_shareCount; }
    void setShareCount(qint64 value) { m_shareCount = value; }
    bool isLiked() const { return m_isLiked; }
    void setIsLiked(bool value) { m_isLiked = value; }
    bool isStarred() const { return m_isStarred; }
    void setIsStarred(bool value) { m_isStarred = value; }
    bool isFollowing() const { return m_isFollowing; }
    void setIsFollowing(bool value) { m_isFollowing = value; }
    qint64 mark3() const { return m_mark3; }
    void setMark3(qint64 value) { m_mark3 = value; }
    bool isManager() const { return m_isManager; }
    void setIsManager(bool value) { m_isManager = value; }
    bool isViolation() const { return m_isViolation; }
    void setIsViolation(bool value) { m_isViolation = value; }
    qint64 forbidTime() const { return m_forbidTime; }
    void setForbidTime(qint64 value) { m_forbidTime = value; }
    bool isEdit() const { return m_isEdit; }
    void setIsEdit(bool value) { m_isEdit = value; }
    qint64 editTime() const { return m_editTime; }
    void setEditTime(qint64 value) { m_editTime = value; }
    bool canEdit() const { return m_canEdit; }
    void setCanEdit(bool value) { m_canEdit = value; }
    bool isShare() const { return m_isShare; }
    void setIsShare(bool value) { m_isShare = value; }
    bool hasUnfinishedTask() const { return m_hasUnfinishedTask; }
    void setHasUnfinishedTask(bool value) { m_hasUnfinishedTask = value; }
    // The post's element objects as sent: "type" 0 a text run, 1 one picture address, 2 a list of
    // picture addresses, 6 a location object.
    const QJsonArray &elements() const { return m_elements; }
    void setElements(const QJsonArray &value) { m_elements = value; }
    const QString &listContent() const { return m_listContent; }
    void setListContent(const QString &value) { m_listContent = value; }
    const QString &subjects() const { return m_subjects; }
    void setSubjects(const QString &value) { m_subjects = value; }
    const QString &gender() const { return m_gender; }
    void setGender(const QString &value) { m_gender = value; }
    const std::optional<QString> &location() const { return m_location; }
    void setLocation(const std::optional<QString> &value) { m_location = value; }

private:
    QString m_legendId;
    QString m_content;
    QString m_userId;
    QString m_userName;
    QString m_userAvatar;
    bool m_isVip = false;
    std::optional<QDateTime> m_createTime;
    QString m_formattedTime;
    QStringList m_tags;
    QStringList m_imageUrls;
    qint64 m_likeCount = 0;
    qint64 m_commentCount = 0;
    qint64 m_shareCount = 0;
    bool m_isLiked = false;
    bool m_isStarred = false;
    bool m_isFollowing = false;
    qint64 m_mark3 = 0;
    bool m_isManager = false;
    bool m_isViolation = false;
    qint64 m_forbidTime = 0;
    bool m_isEdit = false;
    qint64 m_editTime = 0;
    bool m_canEdit = false;
    bool m_isShare = false;
    bool m_hasUnfinishedTask = false;
    QJsonArray m_elements;
    QString m_listContent;
    QString m_subjects;
    QString m_gender;
    std::optional<QString> m_location;
};
