#pragma once

#include "platform/keyed_archive.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class AFOfflineTask;
using AFOfflineTaskPtr = std::shared_ptr<AFOfflineTask>;
using AFOfflineTaskList = QList<AFOfflineTaskPtr>;

// One cloud download: a link or torrent that the service fetches into a folder of the drive.
// Built from an entry of the service's task lists, or by the client when an add is accepted.
// Shared by identity (a delete removes the very record it was given).
class AFOfflineTask : public platform::Codable {
public:
    // `type`
    enum Type : qint64 { TypeLink = 0, TypeTorrent = 1, TypeMagnet = 2, TypeED2K = 3 };
    // `status`
    enum Status : qint64 { StatusWaiting = 0, StatusDownloading = 1, StatusFinished = 2, StatusDeleted = 99,
                           StatusFailed = -1 };

    // An entry of a task list: "hash", "name", "url", "info_hash", "type", "status", "wp_path_id",
    // "size" (the total), "file_size" (downloaded so far), "file_list", "percent_done",
    // "rate_download", "peers", "left_time", "add_time" and "complete_time" (seconds since 1970,
    // fractions kept), "errcode" (kept as sent), "error_msg".
    static AFOfflineTaskPtr taskWithDictionary(const QVariantMap &dictionary);
    // The same entry read straight from a parsed reply.
    static AFOfflineTaskPtr taskWithJSONObject(const QJsonObject &dictionary);
    // The same keys back: texts only when set, the numbers always, the rest only when present.
    QVariantMap toDictionary() const;

    // ---- keyed archiving ---------------------------------------------------------------------
    QString className() const override { return archiveClassName(); }
    void encodeWithCoder(platform::KeyedArchiver &coder) const override;
    static QString archiveClassName() { return QStringLiteral("AFOfflineTask"); }
    // The classes an archived task (or list of tasks) may hold; registers the class on first use.
    static QStringList archiveClasses();
    static AFOfflineTaskPtr initWithCoder(platform::KeyedUnarchiver &coder);

    // ---- display texts -----------------------------------------------------------------------
    // "1023.0 B", "1.5 KB", ... up to TB, one decimal.
    static QString formatBytes(qint64 bytes);
    QString formattedSize() const;
    QString formattedSpeed() const;    // "--" at 0, else "<bytes>/s"
    QString formattedLeftTime() const; // "--", "59秒", "1分0秒", "1小时1分"
    QString statusDescription() const;

    // ---- fields (a null text is an absent one) -----------------------------------------------
    QString taskID() const { return m_taskID; }
    void setTaskID(const QString &value) { m_taskID = value; }
    QString name() const { return m_name; }
    void setName(const QString &value) { m_name = value; }
    QString url() const { return m_url; }
    void setUrl(const QString &value) { m_url = value; }
    QString infoHash() const { return m_infoHash; }
    void setInfoHash(const QString &value) { m_infoHash = value; }
    qint64 type() const { return m_type; }
    void setType(qint64 value) { m_type = value; }
    qint64 status() const { return m_status; }
    void setStatus(qint64 value) { m_status = value; }
    QString saveDirectoryID() const { return m_saveDirectoryID; }
    void setSaveDirectoryID(const QString &value) { m_saveDirectoryID = value; }
    qint64 fileSize() const { return m_fileSize; }
    void setFileSize(qint64 value) { m_fileSize = value; }
    qint64 downloadedSize() const { return m_downloadedSize; }
    void setDownloadedSize(qint64 value) { m_downloadedSize = value; }
    QVariant fileList() const { return m_fileList; }
    void setFileList(const QVariant &value) { m_fileList = value; }
    qint64 percentDone() const { return m_percentDone; }
    void setPercentDone(qint64 value) { m_percentDone = value; }
    qint64 downloadSpeed() const { return m_downloadSpeed; }
    void setDownloadSpeed(qint64 value) { m_downloadSpeed = value; }
    qint64 peers() const { return m_peers; }
    void setPeers(qint64 value) { m_peers = value; }
    qint64 leftTime() const { return m_leftTime; }
    void setLeftTime(qint64 value) { m_leftTime = value; }
    QDateTime createTime() const { return m_createTime; }
    void setCreateTime(const QDateTime &value) { m_createTime = value; }
    QDateTime completeTime() const { return m_completeTime; }
    void setCompleteTime(const QDateTime &value) { m_completeTime = value; }
    // As the service sent it: a number stays a number, a text a text; null when absent.
    QVariant errorCode() const { return m_errorCode; }
    void setErrorCode(const QVariant &value) { m_errorCode = value; }
    QString errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const QString &value) { m_errorMessage = value; }

private:
    QString m_taskID;
    QString m_name;
    QString m_url;
    QString m_infoHash;
    qint64 m_type = TypeLink;
    qint64 m_status = StatusWaiting;
    QString m_saveDirectoryID;
    qint64 m_fileSize = 0;
    qint64 m_downloadedSize = 0;
    QVariant m_fileList;
    qint64 m_percentDone = 0;
    qint64 m_downloadSpeed = 0;
    qint64 m_peers = 0;
    qint64 m_leftTime = 0;
    QDateTime m_createTime;
    QDateTime m_completeTime;
    QVariant m_errorCode;
    QString m_errorMessage;
};
