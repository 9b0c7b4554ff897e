#pragma once

#include "platform/keyed_archive.h"
#include "upload/AFUploadTarget.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// The progress of one file upload, kept on disk so that an interrupted upload continues where it
// stopped: the object store's multipart upload, the tags of the parts sent, the part plan and the
// identity of the local file (path, size, modification time, SHA-1).
//
// A record is plain data: no locks, one owner at a time (the upload operation, or the resume
// store's queue while it is written).
class AFUploadResumeData : public platform::Codable {
public:
    // Part sizes from 1 byte up to this limit (exclusive) are never planned; a record that holds
    // one is damaged.
    static constexpr qint64 kMinimumRecordedSegmentSize = 16 * 1024 * 1024;

    AFUploadResumeData();

    // ---- fields ----------------------------------------------------------------------------------
    QString uploadId;
    QStringList uploadedETags; // part i + 1 at index i
    qint64 currentSegment = 0;  // parts uploaded; the index of the next one
    qint64 transferredBytes = 0;
    QVariantMap ossParams;      // object-store parameters, never the temporary credentials
    QString fileSHA1;           // upper-case hex
    AFUploadTargetPtr uploadTarget;
    QString taskID;             // the task's, or "<folder task>_upload_child_<child>"
    QString fileName;
    QString localPath;
    qint64 totalSize = 0;
    qint64 segmentSize = 0;     // 0 or less: not recorded
    qint64 totalSegments = 0;
    QDateTime lastSaveTime;
    QDateTime fileModificationTime;

    // ---- checks --------------------------------------------------------------------------------
    bool isValidResumeData() const;
    // The record's path and size are these, a file exists there, and its modification time is
    // the recorded one (when one is recorded and the file's can be read).
    bool isCompatibleWithFile(const QString &path, qint64 size) const;
    double uploadProgress() const;
    QString description() const;

    // The parameters without the temporary credentials (AccessKeyId, AccessKeySecret,
    // SecurityToken), which never go into a record.
    static QVariantMap withoutCredentials(const QVariantMap &parameters);

    // ---- archive ---------------------------------------------------------------------------------
    static QString archiveClassName() { return QStringLiteral("AFUploadResumeData"); }
    QString className() const override { return archiveClassName(); }
    void encodeWithCoder(platform::KeyedArchiver &coder) const override;
    static std::shared_ptr<AFUploadResumeData> initWithCoder(platform::KeyedUnarchiver &coder);
    // Registers the record's decoder and that of its upload target (idempotent).
    static void registerCodableClass();
};

using AFUploadResumeDataPtr = std::shared_ptr<AFUploadResumeData>;
