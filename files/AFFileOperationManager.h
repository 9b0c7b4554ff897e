#pragma once

#include "model/AFFileNode.h"
#include "platform/cookie_store.h"
#include "platform/error.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QMap>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace platform {
class OperationQueue;
struct HTTPCookie;
}

// The application's one client of the drive's file API: listing, paging, search, file
// information, single and batch file operations, download addresses, folder structures and video
// play data. Every reply entry becomes an AFFileNode.
//
// Operations are called on the main thread, keep no state between requests and report exactly
// once: on the main thread, or at once on the caller's thread when an argument is refused. A null
// folder identifier means the root "0"; pages are 0-based.
//
// Listing:  user check → query (strictly escaped values) → GET with the login Cookie header →
//           main queue: client error | empty (1002) | parse error | not an object (empty, no
//           error) | errno (1002, or the natural-sort listing once for 20130827) | data → nodes
class AFFileOperationManager : public std::enable_shared_from_this<AFFileOperationManager> {
public:
    using ListCompletion = std::function<void(const AFFileNodeList &files, qint64 totalCount,
                                              const platform::OptionalError &error)>;
    using PathListCompletion = std::function<void(const AFFileNodeList &files, const AFFileNodeList &path,
                                                  qint64 totalCount, const platform::OptionalError &error)>;
    using SearchCompletion = std::function<void(const AFFileNodeList &files, const platform::OptionalError &error)>;
    using InfoCompletion = std::function<void(const QVariant &data, const platform::OptionalError &error)>;
    using FolderSizeCompletion = std::function<void(qint64 size, qint64 count, const platform::OptionalError &error)>;
    using BoolCompletion = std::function<void(bool success, const platform::OptionalError &error)>;

    static std::shared_ptr<AFFileOperationManager> sharedManager();

    AFFileOperationManager();
    ~AFFileOperationManager();
    AFFileOperationManager(const AFFileOperationManager &) = delete;
    AFFileOperationManager &operator=(const AFFileOperationManager &) = delete;

    // "com.halvern.fileOperation", at most 3 at a time; requests run through the request client.
    platform::OperationQueue *operationQueue() const;

    // ---- paging helpers --------------------------------------------------------------------
    // The page size to list with: the stored one (AFDataCenter), or 50 when it is 0 or less.
    static qint64 pageSize();
    static qint64 effectivePageSize(qint64 stored);
    // Pages needed for `count` entries (at least 1); a page size of 0 or less counts as 50.
    static qint64 totalPages(qint64 count, qint64 pageSize);

    // ---- listing and search ------------------------------------------------------------------
    // Filter type: 0 or less none, 100 starred files, any other value a service kind number.
    void getFileListInDirectory(const QString &directoryID, qint64 page, qint64 limit, const QString &sortField,
                                bool ascending, qint64 filterType, ListCompletion completion);
    void getFileListInDirectory(const QString &directoryID, qint64 page, qint64 limit, const QString &sortField,
                                bool ascending, ListCompletion completion);
    void getFileListInDirectory(const QString &directoryID, qint64 page, ListCompletion completion);
    // The folder navigation listing: nodes, breadcrumb and count; hidden mode adds "hidden=1".
    void getFileListWithPathInDirectory(const QString &directoryID, qint64 page, qint64 limit,
                                        const QString &sortField, bool ascending, PathListCompletion completion);
    void searchFilesWithKeyword(const QString &keyword, const QString &directoryID, qint64 page, qint64 limit,
                                ListCompletion completion);
    // The older search (first 100 results; the reply's error fields are not read).
    void searchFilesWithKeyword(const QString &keyword, const QString &directoryID, SearchCompletion completion);
    void getFileInfo(const AFFileNodePtr &file, InfoCompletion completion);
    void getFolderSize(const AFFileNodePtr &folder, FolderSizeCompletion completion);

    // ---- single-file operations --------------------------------------------------------------
    // After a success the file cache of AFDataCenter follows and AFFileListDidUpdateNotification
    // names each changed folder. A refusal reports failure without an error (folder creation:
    // 1011 with the service's text).
    void renameFile(const AFFileNodePtr &file, const QString &newName, BoolCompletion completion);
    void createFolderWithName(const QString &name, const QString &parentID, BoolCompletion completion);
    void copyFile(const AFFileNodePtr &file, const QString &targetDirectoryID, BoolCompletion completion);
    void moveFile(const AFFileNodePtr &file, const QString &targetDirectoryID, BoolCompletion completion);
    void deleteFile(const AFFileNodePtr &file, BoolCompletion completion);
    void deleteFilePermanently(const AFFileNodePtr &file, BoolCompletion completion);

    // ---- batch operations (effects only after the service accepted; progress (n, n) once) ----
    using Progress = std::function<void(qint64 completed, qint64 total)>;
    void copyFiles(const AFFileNodeList &files, const QString &targetDirectoryID, Progress progress,
                   BoolCompletion completion);
    void moveFiles(const AFFileNodeList &files, const QString &targetDirectoryID, Progress progress,
                   BoolCompletion completion);
    void deleteFiles(const AFFileNodeList &files, Progress progress, BoolCompletion completion);
    void setStarred(bool starred, const AFFileNodePtr &file, BoolCompletion completion);
    void setLabels(const QList<qint64> &labelIDs, const AFFileNodePtr &file, BoolCompletion completion);
    // One star request for several files ("ids" joined by "," with a trailing ","); no record is
    // changed. The file-state cache sends its star changes with it.
    void setStarredForFileIDs(bool starred, const QStringList &fileIDs, BoolCompletion completion);

    // ---- download address and folder structure --------------------------------------------
    using DownloadURLCompletion =
        std::function<void(const QString &fileID, const QString &downloadURL, const QList<platform::HTTPCookie> &cookies,
                           const QVariant &fileName, const platform::OptionalError &error)>;
    using FolderStructureCompletion =
        std::function<void(const AFFileNodeList &files, const AFFileNodeList &directories, qint64 totalSize,
                           const QString &rootFolderID, const platform::OptionalError &error)>;
    using PageStageCompletion =
        std::function<void(const AFFileNodeList &nodes, const QString &rootFolderID, const platform::OptionalError &error)>;
    // Without the M codec (libecvexo) this fails with AFFileOperationError -5 before any request.
    void getFileDownloadURL(const AFFileNodePtr &file, DownloadURLCompletion completion);
    void getFolderCompleteStructure(const QString &pickCode, FolderStructureCompletion completion);
    void loadAllDirectoriesWithPickCode(const QString &pickCode, const QMap<QString, QString> &headers,
                                        PageStageCompletion completion);
    void loadAllFilesWithPickCode(const QString &pickCode, const QMap<QString, QString> &headers,
                                  PageStageCompletion completion);
    // One page of "directories" or "files"; nullopt with *error set on failure.
    static std::optional<AFFileNodeList> parseFolderPageResponseData(const QByteArray &data, const QString &dataType,
                                                                     qint64 page, bool *hasNextPage,
                                                                     QString *rootFolderID, platform::OptionalError *error);
    static std::optional<AFFileNodeList> parseFolderResponseData(const QByteArray &data, const QString &dataType,
                                                                 platform::OptionalError *error);
    // A paged stage ends with error 1002 on a page that promises more pages but is empty, or holds
    // exactly the records of the page before, or past this many pages.
    static constexpr qint64 kMaxFolderPages = 200; // a million records at 5000 a page
    // No folder listing, one reply or a whole paged walk, is taken past this many entries: a host
    // that sends millions would otherwise hold gigabytes of records. Past it the listing fails with
    // 1002 "文件列表超过200000项，已停止读取".
    static constexpr qsizetype kMaxListingEntries = 200000;
    static platform::OptionalError listingCeilingError(qsizetype entries);
    // The total size of the files of a list (directories left out), saturating instead of
    // overflowing on sizes no real folder has.
    static qint64 totalFileSize(const AFFileNodeList &files);

    // ---- hidden mode ---------------------------------------------------------------------------
    // The account's hidden-mode settings: the security flag ("valid_type", "0" when the user has
    // no security key) and whether hidden mode is on ("show" 1). No user: 1003; an empty body or
    // "data" not an object: 1012; "state" false: 1013 with the reply's "error" or "获取用户设置失败".
    using UserSettingCompletion =
        std::function<void(const QString &validType, qint64 show, const platform::OptionalError &error)>;
    using TokenCompletion = std::function<void(const QString &token, const platform::OptionalError &error)>;
    void getUserSetting(UserSettingCompletion completion);
    // Checks the security key (sent as its MD5 only); a token for switching hidden mode on. An empty
    // key: 1004; a refusal: 1003 with the reply's "message" or "安全密钥验证失败".
    void verifySecurityPassword(const QString &securityKey, TokenCompletion completion);
    // Switches hidden mode; switching it on needs the token of a checked key. No user: 1010;
    // a refusal: 1011 with the reply's "message" or "切换隐藏模式失败".
    void switchHiddenMode(bool show, const QString &token, BoolCompletion completion);
    // The hidden-mode fields of the same settings: "hide_flag" as the service sends it ("0" when
    // absent) and "file_show_mode". No user: 1010; "state" false: 1013 as for getUserSetting.
    using HiddenModeSettingCompletion =
        std::function<void(const QVariant &hideFlag, qint64 fileShowMode, const platform::OptionalError &error)>;
    void getUserHiddenModeSettingWithCompletion(HiddenModeSettingCompletion completion);
    // The account host's check of a token: whether a password is needed ("need_passwd") when
    // "state" is true and "en" is 1, else 1011 "获取隐藏模式状态失败". A null token: 1004.
    using NeedsPasswordCompletion = std::function<void(bool needsPassword, const platform::OptionalError &error)>;
    void checkHiddenModeStatusWithToken(const QString &token, NeedsPasswordCompletion completion);
    // Hides (or shows again) items: "fid" is the identifiers joined by ",". An empty list: 1004;
    // no user: 1003; a refusal: 1011 with the reply's "message" or "切换文件隐藏状态失败".
    void switchFileHiddenStatus(const QStringList &fileIDs, bool hidden, BoolCompletion completion);
    // The strict escaper: every character but A-Z a-z 0-9 - . _ ~ as %XX over its UTF-8 bytes.
    static QString urlEncode(const QString &text);

    // ---- video play data ---------------------------------------------------------------------
    // Result keys: "playData", "pickcode" and, for a shared video, "shareID".
    using VideoCompletion = std::function<void(const QVariantMap &result, const platform::OptionalError &error)>;
    void getVideoPlayURL(const QString &pickCode, const QString &shareID, VideoCompletion completion);
    void getVideoPlayURL(const QString &pickCode, VideoCompletion completion);
    // The own-drive body: one multipart part "data" holding the M-encoded text.
    static QByteArray videoMultipartBody(const QString &boundary, const QByteArray &encoded);

    // ---- reply parsing (public for benchmarks and the other models) --------------------------
    // Every object of the array as a record, in order; other values are skipped.
    static AFFileNodeList fileNodesFromArray(const QJsonArray &data);
    // The records of a listing reply whose parsed "data" is `data`: read from the reply's bytes
    // where that reader can, else from `data`; the same records either way.
    static AFFileNodeList fileNodesFromReply(const QByteArray &reply, const QJsonArray &data,
                                             AFFileNode::ReplyArray where = AFFileNode::ReplyArray::Data);
    // A breadcrumb array as folder records ("0" named 文件 becomes 根目录).
    static AFFileNodeList breadcrumbFromArray(const QJsonArray &path);

    static void postFileListDidUpdate(const QString &directoryID);

private:
    struct PageWalk; // what a paged stage has collected so far
    void loadPage(const QString &pickCode, const QMap<QString, QString> &headers, const QString &dataType, qint64 page,
                  std::shared_ptr<PageWalk> walk, PageStageCompletion completion);
    static void requestNatSortList(const QString &directoryID, qint64 page, qint64 limit, const QString &sortField,
                            bool ascending, const QString &cookieHeader, PathListCompletion completion);

    std::shared_ptr<platform::OperationQueue> m_operationQueue;
};
