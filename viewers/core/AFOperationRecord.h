#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

#include <optional>

// One entry of the user's recent-operations history: a file that was viewed, watched, listened to
// or read, as one item of the life host's history reply gives it. The reply's loosely typed values
// are read once, when the record is built: integers from numbers or numeric texts, texts as given
// (a number sent for a text keeps its decimal text), a missing key its default.
struct AFOperationRecord {
    // What was done with the file.
    enum OperationType : qint64 { ImageViewed = 7, VideoWatched = 8, AudioListened = 9, DocumentRead = 10 };

    QString recordId;   // "id"
    QString fileId;     // "file_id"
    QString parentId;   // "parent_id": the folder that holds the file; "0" is the drive's root
    QString fileName;   // "file_name"
    QString parentName; // "parent_name"
    qint64 fileCategory = 0;
    qint64 fileType = 0;
    qint64 fileSize = 0; // bytes
    QString sha1;
    QString pickCode;
    QString ico; // the extension without the dot, as the service spells it ("jpg")
    qint64 operationType = 0; // "type": OperationType
    QString behaviorType;
    qint64 userId = 0;
    double createTime = 0;  // seconds since 1970-01-01 00:00 UTC
    QDateTime createDate;   // the instant of createTime (UTC)
    std::optional<QString> thumb;
    std::optional<QString> thumbL;
    std::optional<QString> dImg;
    std::optional<QString> muc;
    qint64 currentTime = 0; // play position
    bool playedEnd = false;
    double lastTime = 0;
    qint64 playLong = 0; // play length, in the unit of currentTime
    qint64 vdi = 0;

    AFOperationRecord();
    // Never fails: a missing key, or a value of a type without a reading, gives the default.
    static AFOperationRecord recordWithDictionary(const QJsonObject &item);
    // The instant `seconds` after 1970-01-01 00:00 UTC (held to the range the calendar covers).
    static QDateTime dateOf(double seconds);

    // createDate as "HH:mm" in the user's time zone (or the given one).
    QString formattedCreateTime() const;
    QString formattedCreateTime(const QTimeZone &zone) const;
    // The platform the history names in its summaries: always "Windows".
    QString devicePlatform() const;
    // The name of the application image for `ico` ("file_image", ..., "file_unknown"); matched
    // exactly, so "JPG" is not "jpg".
    QString fileIconName() const;
    // "1023 B", "1.0 KB", "1024.0 MB", "1.00 GB".
    QString formattedFileSize() const;
    // "浏览图片", "浏览视频", "浏览音频", "浏览文档", or "未知操作".
    QString operationDescription() const;
    bool isImageFile() const { return operationType == ImageViewed; }
    bool isMediaFile() const { return operationType == VideoWatched || operationType == AudioListened; }
    // currentTime / playLong, at most 1.0; 0.0 without a length.
    double playProgress() const;
};
