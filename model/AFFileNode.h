#pragma once

#include "platform/error.h"
#include "platform/keyed_archive.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AFFileNode;
class AFFileInfo;
using AFFileNodePtr = std::shared_ptr<AFFileNode>;
using AFFileNodeList = QList<AFFileNodePtr>;
using AFFileInfoPtr = std::shared_ptr<AFFileInfo>;

// The smaller companion of a parsed record: what the viewers, the audio pages and the page router
// read, and the pinned-to-top flag. Plain value holder.
class AFFileInfo {
public:
    QString fileID() const { return m_fileID; }
    void setFileID(const QString &value) { m_fileID = value; }
    QString name() const { return m_name; }
    void setName(const QString &value) { m_name = value; }
    QString pickCode() const { return m_pickCode; }
    void setPickCode(const QString &value) { m_pickCode = value; }
    QString sha() const { return m_sha; }
    void setSha(const QString &value) { m_sha = value; }
    qint64 size() const { return m_size; }
    void setSize(qint64 value) { m_size = value; }
    // The extension (not the kind code).
    QString type() const { return m_type; }
    void setType(const QString &value) { m_type = value; }
    bool isDirectory() const { return m_isDirectory; }
    void setIsDirectory(bool value) { m_isDirectory = value; }
    QString parentID() const { return m_parentID; }
    void setParentID(const QString &value) { m_parentID = value; }
    QDateTime createdTime() const { return m_createdTime; }
    void setCreatedTime(const QDateTime &value) { m_createdTime = value; }
    QDateTime modifiedTime() const { return m_modifiedTime; }
    void setModifiedTime(const QDateTime &value) { m_modifiedTime = value; }
    bool isTop() const { return m_isTop; }
    void setIsTop(bool value) { m_isTop = value; }

private:
    QString m_fileID, m_name, m_pickCode, m_sha, m_type, m_parentID;
    qint64 m_size = 0;
    bool m_isDirectory = false;
    QDateTime m_createdTime, m_modifiedTime;
    bool m_isTop = false;
};

// The one record of a cloud file or folder, passed between every part of the application.
// Records are compared by identity (hold them by AFFileNodePtr and compare the pointers); there is
// no value equality. A new record has null strings, dates and lists, zero numbers and false flags.
//
// No locking: a record is built on the thread that parses the reply and shared afterwards; callers
// that change one record from several threads serialise their access. Reading is safe from any
// number of threads at once, the companion record included.
//
// A listing can hold a hundred thousand records, so a record keeps what a listing entry sets in
// itself and everything else (upload trees, sharing, the views' caches) in a block made on the
// first write of one of those fields; its companion record is made on first use.
//
// Archived with secure coding under the class name "AFFileNode"; decoding needs "AFFileNode" in
// the allowed classes (registerCodableClass() makes the class known to the decoder).
class AFFileNode : public platform::Codable, public std::enable_shared_from_this<AFFileNode> {
public:
    // Kind codes of `fileType`.
    enum Kind : qint64 {
        KindNone = 0,
        KindFolder = 1,
        KindImage = 2,
        KindVideo = 3,
        KindAudio = 4,
        KindDocument = 5,
        KindArchive = 6,
        KindApplication = 9,
        KindOther = 10,
    };

    AFFileNode();
    AFFileNode(QString fileID, QString parentID, QString fileName, bool isDirectory);
    ~AFFileNode() override;
    AFFileNode(const AFFileNode &) = delete;
    AFFileNode &operator=(const AFFileNode &) = delete;

    static AFFileNodePtr create(const QString &fileID, const QString &parentID, const QString &fileName,
                                bool isDirectory = false);

    // ---- parsing a service entry (never fails, never null) ------------------------------------
    // A key counts as present when the entry holds any value under it, null included.
    static AFFileNodePtr fileNodeWithDictionary(const QJsonObject &entry);
    static AFFileNodePtr fileNodeWithDictionary(const QVariantMap &entry);
    // The records of every object of a reply's entry array, in order; other values are skipped.
    // Texts that repeat across entries (the parent folder, extensions) are shared by the records.
    static AFFileNodeList fileNodesWithArray(const QJsonArray &entries);
    // Where a reply keeps its entry array: its "data", or the "list" of its "data" object.
    enum class ReplyArray { Data, DataList };
    // The same records read straight from the bytes of a reply that QJsonDocument accepted, whose
    // array at `where` is that array (`entryCount` long): much less work than reading the parsed
    // array. Nullopt when the bytes hold something that this reader leaves to the parsed document
    // (a byte-order mark, "data" named twice, numbers it does not read exactly as the document
    // does); the caller then reads the parsed array.
    static std::optional<AFFileNodeList> fileNodesWithReply(QByteArrayView reply, qsizetype entryCount,
                                                            ReplyArray where = ReplyArray::Data);
    // The compact dictionary form ("fid", "pid", "n", "s", ...). A folder carries "dir" true and
    // "fc" 0, so that it reads back as a folder.
    QVariantMap toDictionary() const;

    // ---- copying -------------------------------------------------------------------------------
    // The identity, names, times, addresses, labels value, path and the plain numbers and flags;
    // everything else (share data, label names, remarks, rating, tree and upload fields, companion
    // record, icon) is empty in the copy.
    AFFileNodePtr copy() const;

    // ---- size text ("%lld B", "%.1f KB", ...; "%ld 项" for a folder), C number format ---------
    QString formattedFileSize() const;

    // ---- trees ---------------------------------------------------------------------------------
    // `parent` is set only for a record held by an AFFileNodePtr.
    void addChild(const AFFileNodePtr &child);
    void removeChild(const AFFileNodePtr &child);
    // Depth-first pre-order from this record; setting *stop ends the walk at once.
    void enumerateAllNodesWithBlock(const std::function<void(const AFFileNodePtr &node, bool *stop)> &block);
    bool containsFile(const AFFileNodePtr &file);
    AFFileNodeList allFileNodes();
    qint64 pendingFileCount();
    // Files (nodeType 0) except names starting with "." and "desktop.ini" / "Thumbs.db" (exact).
    qint64 totalFileCount();
    qint64 completedFileCount();

    // ---- kinds (model/AFFileKinds.cpp) --------------------------------------------------------
    static qint64 fileTypeForExtension(const QString &extension);
    static QString extensionFromFileName(const QString &fileName);
    static bool isTableFile(const QString &extension);
    static bool isDocumentFile(const QString &extension);
    static bool isPptFile(const QString &extension);
    static bool isTextFile(const QString &extension);
    static bool isCodeFile(const QString &extension);
    static bool isPdfFile(const QString &extension);

    bool isImage() const { return m_fileType == KindImage; }
    bool isVideo() const { return m_fileType == KindVideo; }
    bool isAudio() const { return m_fileType == KindAudio; }
    bool isDocument() const { return m_fileType == KindDocument; }
    bool isArchive() const { return m_fileType == KindArchive; }
    QString iconName() const;
    bool isSupportedPreview() const;

    // ---- signed picture addresses on the thumbnail host (model/AFFileKinds.cpp) ----------------
    // Null without a SHA-1 of at least five characters.
    QString generateImageURLWithSize(qint64 size) const;
    // The signed address when the record has a usable SHA-1, else the service's address.
    QString generateThumbnailURL() const;
    QString generatePreviewImageURL() const;
    QString generateOriginalImageURL() const;
    // The same with the expiry time given (seconds since 1970), for callers that sign in bulk.
    QString generateImageURLWithSize(qint64 size, double now) const;

    // ---- accessors -----------------------------------------------------------------------------
    QString fileID() const { return m_fileID; }
    void setFileID(const QString &value);
    QString parentID() const { return m_parentID; }
    void setParentID(const QString &value);
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &value);
    qint64 fileSize() const { return m_fileSize; }
    void setFileSize(qint64 value);
    qint64 fileType() const { return m_fileType; }
    void setFileType(qint64 value) { m_fileType = value; }
    bool isDirectory() const { return m_isDirectory; }
    void setIsDirectory(bool value);
    QString fileExtension() const { return m_fileExtension; }
    void setFileExtension(const QString &value);
    QString sha1() const { return m_sha1; }
    void setSha1(const QString &value);
    QString pickCode() const { return m_pickCode; }
    void setPickCode(const QString &value);
    QDateTime createTime() const { return m_createTime; }
    void setCreateTime(const QDateTime &value);
    QDateTime modifyTime() const { return m_modifyTime; }
    void setModifyTime(const QDateTime &value);
    QString thumbnailURL() const { return m_thumbnailURL; }
    void setThumbnailURL(const QString &value) { m_thumbnailURL = value; }
    QString downloadURL() const { return m_downloadURL; }
    void setDownloadURL(const QString &value) { m_downloadURL = value; }
    bool isStarred() const { return m_isStarred; }
    void setIsStarred(bool value) { m_isStarred = value; }
    bool isHidden() const { return m_isHidden; }
    void setIsHidden(bool value) { m_isHidden = value; }
    qint64 fvs() const { return m_fvs; }
    void setFvs(qint64 value) { m_fvs = value; }
    QString shareID() const;
    void setShareID(const QString &value);
    bool isOthersShare() const;
    void setIsOthersShare(bool value);
    // The reply's "labels" value as it came (a null QVariant when absent).
    QVariant labelIDs() const { return m_labelIDs; }
    void setLabelIDs(const QVariant &value) { m_labelIDs = value; }
    // The label entries of "fl" (nullopt when absent).
    std::optional<QVariantList> labelNames() const;
    void setLabelNames(const std::optional<QVariantList> &value);
    QString remarks() const;
    void setRemarks(const QString &value);
    bool hasRemarks() const { return m_hasRemarks; }
    void setHasRemarks(bool value) { m_hasRemarks = value; }
    QString path() const;
    void setPath(const QString &value);
    qint64 childCount() const { return m_childCount; }
    void setChildCount(qint64 value) { m_childCount = value; }
    bool canPlay() const { return m_canPlay; }
    void setCanPlay(bool value) { m_canPlay = value; }
    qint64 duration() const { return m_duration; }
    void setDuration(qint64 value) { m_duration = value; }
    qint64 videoType() const { return m_videoType; }
    void setVideoType(qint64 value) { m_videoType = value; }
    qint64 imageWidth() const { return m_imageWidth; }
    void setImageWidth(qint64 value) { m_imageWidth = value; }
    qint64 imageHeight() const { return m_imageHeight; }
    void setImageHeight(qint64 value) { m_imageHeight = value; }
    qint64 rating() const { return m_rating; }
    void setRating(qint64 value) { m_rating = value; }
    // Upload trees.
    qint64 nodeType() const;
    void setNodeType(qint64 value);
    QString localPath() const;
    void setLocalPath(const QString &value);
    QString remotePath() const;
    void setRemotePath(const QString &value);
    qint64 uploadStatus() const;
    void setUploadStatus(qint64 value);
    double uploadProgress() const;
    void setUploadProgress(double value);
    platform::OptionalError uploadError() const;
    void setUploadError(const platform::OptionalError &value);
    qint64 topUploadFlag() const;
    void setTopUploadFlag(qint64 value);
    QString cachedTarget() const;
    void setCachedTarget(const QString &value);
    QString cachedNewPath() const;
    void setCachedNewPath(const QString &value);
    // Null when the record has no child list.
    const std::optional<AFFileNodeList> &children() const;
    void setChildren(const std::optional<AFFileNodeList> &value);
    AFFileNodePtr parent() const;
    void setParent(const AFFileNodePtr &value);
    AFFileInfoPtr fileInfo() const;
    void setFileInfo(const AFFileInfoPtr &value);
    // The browser's cached icon (a QImage or QPixmap in a QVariant; the engine does not look in).
    QVariant cachedIcon() const;
    void setCachedIcon(const QVariant &value);

    // ---- platform::Codable --------------------------------------------------------------------
    QString className() const override;
    void encodeWithCoder(platform::KeyedArchiver &coder) const override;
    static std::shared_ptr<AFFileNode> initWithCoder(platform::KeyedUnarchiver &coder);
    static bool supportsSecureCoding() { return true; }

    static const QString &archiveClassName();
    // What encodeWithCoder would write for this record and the records below it, taken now: the
    // snapshot encodes to the same archive later, whatever changes meanwhile. Records met twice
    // (through `taken`) give one snapshot, so that the archive still stores them once.
    using ArchiveSnapshots = QHash<const AFFileNode *, platform::CodablePtr>;
    platform::CodablePtr archiveSnapshot(ArchiveSnapshots &taken) const;
    // The snapshots of a list's records, as the archive's list value; no value without a list.
    static QVariant archiveSnapshots(const std::optional<AFFileNodeList> &list, ArchiveSnapshots &taken);
    // Registers the decoding factory (idempotent, thread-safe).
    static void registerCodableClass();

private:
    AFFileNodePtr shared_from_this_or_alias();
    void walk(const AFFileNodePtr &self, const std::function<void(const AFFileNodePtr &, bool *)> &block, bool *stop);

    friend class AFFileEntryParser;
    struct Extra;
    Extra &extra();
    // Makes the companion record from the values the parser gave, once.
    void makeFileInfo() const;

    QString m_fileID;
    QString m_parentID;
    QString m_fileName;
    QString m_fileExtension;
    QString m_sha1;
    QString m_pickCode;
    QString m_thumbnailURL;
    QString m_downloadURL;
    QDateTime m_createTime;
    QDateTime m_modifyTime;
    qint64 m_fileSize = 0;
    qint64 m_fileType = 0;
    qint64 m_fvs = 0;
    qint64 m_childCount = 0;
    qint64 m_duration = 0;
    qint64 m_videoType = 0;
    qint64 m_imageWidth = 0;
    qint64 m_imageHeight = 0;
    qint64 m_rating = 0;
    bool m_isDirectory = false;
    bool m_isStarred = false;
    bool m_isHidden = false;
    bool m_hasRemarks = false;
    bool m_canPlay = false;
    // The parsed pinned-to-top flag, for the companion record made on first use.
    bool m_parsedIsTop = false;
    // Set by the parser until the companion record is made: by fileInfo(), or before the first
    // change of a value that the companion copies, so that it keeps the parsed values.
    mutable std::atomic<bool> m_fileInfoPending{false};
    QVariant m_labelIDs;
    // The label entries as the reply's array (shared with the reply, read on demand), or the
    // reply's text of that array when the record was read from the reply's bytes; a list that a
    // caller sets is kept with the rarely set fields instead.
    std::optional<QJsonArray> m_parsedLabelNames;
    QByteArray m_parsedLabelNamesJson;
    mutable AFFileInfoPtr m_fileInfo;
    std::unique_ptr<Extra> m_extra;
};

Q_DECLARE_METATYPE(AFFileNodePtr)
