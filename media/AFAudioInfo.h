#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <memory>

class AFFileInfo;

// One line of parsed lyrics: seconds from the start of the track, or -1 for a line without a time
// tag (a "[ti:...]" header, plain text).
struct AFLyricLine {
    double time = -1;
    QString text;

    bool operator==(const AFLyricLine &other) const = default;
};

// One audio track: a cloud audio file named by its pick code, and what the service tells about it.
// Tracks are compared by identity (held by std::shared_ptr); the play address is cached in the
// object, so a track that has played once is replayed without asking for it again.
class AFAudioInfo {
public:
    AFAudioInfo() = default;
    // Copies the file's identifier, name, pick code, hash and size.
    explicit AFAudioInfo(const AFFileInfo &fileInfo);

    QString fileID() const { return m_fileID; }
    void setFileID(const QString &value) { m_fileID = value; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &value) { m_fileName = value; }
    QString pickCode() const { return m_pickCode; }
    void setPickCode(const QString &value) { m_pickCode = value; }
    QString sha1() const { return m_sha1; }
    void setSha1(const QString &value) { m_sha1 = value; }
    QString playURL() const { return m_playURL; }
    void setPlayURL(const QString &value) { m_playURL = value; }
    double duration() const { return m_duration; }
    void setDuration(double value) { m_duration = value; }
    qint64 fileSize() const { return m_fileSize; }
    void setFileSize(qint64 value) { m_fileSize = value; }
    QString album() const { return m_album; }
    void setAlbum(const QString &value) { m_album = value; }
    QString artist() const { return m_artist; }
    void setArtist(const QString &value) { m_artist = value; }
    QString title() const { return m_title; }
    void setTitle(const QString &value) { m_title = value; }
    QString coverImageURL() const { return m_coverImageURL; }
    void setCoverImageURL(const QString &value) { m_coverImageURL = value; }
    QImage coverImage() const { return m_coverImage; }
    void setCoverImage(const QImage &value) { m_coverImage = value; }
    QString lyricText() const { return m_lyricText; }
    void setLyricText(const QString &value) { m_lyricText = value; }
    QList<AFLyricLine> lyricLines() const { return m_lyricLines; }
    void setLyricLines(const QList<AFLyricLine> &value) { m_lyricLines = value; }

    // A play-address request for this object is in flight.
    bool isLoadingURL() const { return m_isLoadingURL; }
    void setIsLoadingURL(bool value) { m_isLoadingURL = value; }
    // The last play-address reply without an address said the file breaks the rules ("违规").
    bool isForbidden() const { return m_isForbidden; }
    void setIsForbidden(bool value) { m_isForbidden = value; }
    // A music-information request for this object is in flight.
    bool isLoadingInfo() const { return m_isLoadingInfo; }
    void setIsLoadingInfo(bool value) { m_isLoadingInfo = value; }

private:
    QString m_fileID;
    QString m_fileName;
    QString m_pickCode;
    QString m_sha1;
    QString m_playURL;
    double m_duration = 0;
    qint64 m_fileSize = 0;
    QString m_album;
    QString m_artist;
    QString m_title;
    QString m_coverImageURL;
    QImage m_coverImage;
    QString m_lyricText;
    QList<AFLyricLine> m_lyricLines;
    bool m_isLoadingURL = false;
    bool m_isForbidden = false;
    bool m_isLoadingInfo = false;
};

using AFAudioInfoPtr = std::shared_ptr<AFAudioInfo>;
