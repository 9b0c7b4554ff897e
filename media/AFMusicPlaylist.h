#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// One listen list of the user, as the music-list reply gives it.
class AFMusicPlaylist {
public:
    AFMusicPlaylist() = default;
    // Reads one reply entry; lists of the reply's "category" are marked special by the caller.
    explicit AFMusicPlaylist(const QJsonObject &dictionary);

    QString topicId() const { return m_topicId; }
    void setTopicId(const QString &value) { m_topicId = value; }
    QString userId() const { return m_userId; }
    void setUserId(const QString &value) { m_userId = value; }
    QString topicName() const { return m_topicName; }
    void setTopicName(const QString &value) { m_topicName = value; }
    QString topicSort() const { return m_topicSort; }
    void setTopicSort(const QString &value) { m_topicSort = value; }
    std::optional<QString> pic() const { return m_pic; }
    void setPic(const std::optional<QString> &value) { m_pic = value; }
    qint64 musicCount() const { return m_musicCount; }
    void setMusicCount(qint64 value) { m_musicCount = value; }
    bool isSpecial() const { return m_isSpecial; }
    void setIsSpecial(bool value) { m_isSpecial = value; }

    // 1, -1 and 2 for the three built-in lists, 999 for another list sorted 999, else 0.
    qint64 playlistType() const;

private:
    QString m_topicId;
    QString m_userId;
    QString m_topicName;
    QString m_topicSort = QStringLiteral("0");
    std::optional<QString> m_pic;
    qint64 m_musicCount = 0;
    bool m_isSpecial = false;
};

using AFMusicPlaylistPtr = std::shared_ptr<AFMusicPlaylist>;
