#pragma once

#include "platform/keyed_archive.h"
#include "upload/AFUploadResumeData.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>

// The progress of a folder upload: its child files and folders (as node dictionaries), their
// statuses and progress, the folder scheduler's target cache and the records of child files.
// The four maps sit behind the record's own lock, so a scheduler may change them while another
// thread reads them.
class AFFolderUploadResumeData : public platform::Codable {
public:
    using ChildRecords = QMap<QString, AFUploadResumeDataPtr>;

    AFFolderUploadResumeData();

    QString taskID;
    QString taskName;
    QString localPath;
    qint64 status = 0;
    QDateTime createTime;
    QDateTime lastSaveTime;
    qint64 completedChildCount = 0;
    qint64 failedChildCount = 0;
    qint64 activeChildCount = 0;
    QVariantList childFiles;       // node dictionaries
    QVariantList childDirectories; // node dictionaries
    // The file list is written in a file of its own (once per run of the folder, as an upload
    // never changes it): the record then carries only the list's length, "childFileCount", and
    // reads back with childFiles empty until the resume store puts the list in again. A record
    // without the count carries its list itself.
    bool childFilesKeptApart = false;
    // The length of the list kept apart (0 for a list inside): a record written without the list
    // in memory states it here.
    qint64 childFileCount = 0;

    QVariantMap childFileStatus() const;
    void setChildFileStatus(const QVariantMap &value);
    QVariantMap childFileProgress() const;
    void setChildFileProgress(const QVariantMap &value);
    QVariantMap targetCache() const;
    void setTargetCache(const QVariantMap &value);
    ChildRecords singleFileResumeData() const;
    void setSingleFileResumeData(const ChildRecords &value);

    bool isValidResumeData() const;
    // The recorded path, and a folder (not a file) there.
    bool isCompatibleWithFolder(const QString &path) const;
    qint64 totalFileCount() const { return childFiles.size(); }
    double folderUploadProgress() const;
    AFUploadResumeDataPtr resumeDataForFile(const QString &key) const;
    void setResumeDataForFile(const AFUploadResumeDataPtr &record, const QString &key);
    void removeResumeDataForFile(const QString &key);
    QString description() const;

    static QString archiveClassName() { return QStringLiteral("AFFolderUploadResumeData"); }
    QString className() const override { return archiveClassName(); }
    void encodeWithCoder(platform::KeyedArchiver &coder) const override;
    static std::shared_ptr<AFFolderUploadResumeData> initWithCoder(platform::KeyedUnarchiver &coder);
    static void registerCodableClass();

private:
    template <class T>
    T lockedRead(const T &field) const
    {
        std::lock_guard lock(m_mapsLock);
        return field;
    }
    template <class T>
    void lockedWrite(T &field, const T &value)
    {
        std::lock_guard lock(m_mapsLock);
        field = value;
    }

    mutable std::mutex m_mapsLock;
    QVariantMap m_childFileStatus;
    QVariantMap m_childFileProgress;
    QVariantMap m_targetCache;
    ChildRecords m_singleFileResumeData;
};

using AFFolderUploadResumeDataPtr = std::shared_ptr<AFFolderUploadResumeData>;
